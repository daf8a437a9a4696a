// The recorder's report and data commands: tavrick recap, backup and export. They need the ChatGPT
// connection, which the entry-writing commands do not, so they live in a library of their own.
#pragma once

#include <string>
#include <vector>

#include "chatgpt/client.h"

namespace tavrick::recorder {

// Interrupted by Ctrl-C (SIGINT) or SIGTERM: what was printed stays, nothing is saved.
inline constexpr int kExitInterrupted = 130;

// cfg: the ChatGPT service settings (the build's by default; tests point them at a fake server).
int runRecap(const std::vector<std::string>& args, const std::string& dbOption, const chatgpt::Config& cfg = {});
int runBackup(const std::vector<std::string>& args, const std::string& dbOption);
int runExport(const std::vector<std::string>& args, const std::string& dbOption);

extern const char* const kRecapUsage;
extern const char* const kBackupUsage;
extern const char* const kExportUsage;

}  // namespace tavrick::recorder
