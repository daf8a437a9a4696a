// The recorder's subcommands and what they share: exit statuses, error output, the database path.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "recorder/options.h"

namespace tavrick::recorder {

inline constexpr int kExitOK = 0;
inline constexpr int kExitDatabase = 1;
inline constexpr int kExitUsage = 2;
// Stopped by Ctrl-C (SIGINT) or SIGTERM: recap keeps what it printed and saves nothing; backup and
// export leave no file.
inline constexpr int kExitInterrupted = 130;

// Writes "tavrick: <message>" to standard error and returns status.
int fail(int status, const std::string& message);
// A program's exit status once standard output is flushed: 1 when writing it failed.
int flushedStatus(int status);

// The database path as the app resolves it: a non-empty -db, else TAVRICK_DB, else the default file.
core::Result<std::string> databasePath(const std::string& dbOption);

// For the commands that only read the journal (list, recap, backup, export): a path that names no
// file is refused, never created, so a mistyped -db or TAVRICK_DB leaves nothing behind. Only add,
// the git hooks and import, and the app create a journal.
core::Status journalExists(const std::string& path);

// Each takes the words after its name; dbOption is a -db given before the command ("" when none).
int runAdd(const std::vector<std::string>& args, const std::string& dbOption);
int runList(const std::vector<std::string>& args, const std::string& dbOption);
int runGitCommand(const std::vector<std::string>& args, const std::string& dbOption);
int runBackup(const std::vector<std::string>& args, const std::string& dbOption);
int runExport(const std::vector<std::string>& args, const std::string& dbOption);
int runSync(const std::vector<std::string>& args, const std::string& dbOption);

// This program's own path, so that what it installs or starts is this build's; "tavrick" when the
// system cannot say.
std::string selfPath();
// A program installed with the recorder: beside it (a build) or in its libexec folder (an
// install); "" when missing.
std::string companionProgram(const std::string& name);

// What runs tavrick recap: a program of its own, so that the commands that only write and read the
// journal (and every git hook) do not load the ChatGPT connection's libraries at each start.
inline constexpr const char* kRecapProgramName = "tavrick-recap";

extern const char* const kMainUsage;
extern const char* const kAddUsage;
extern const char* const kListUsage;
extern const char* const kGitUsage;
extern const char* const kRecapUsage;
extern const char* const kBackupUsage;
extern const char* const kExportUsage;
extern const char* const kSyncUsage;

}  // namespace tavrick::recorder
