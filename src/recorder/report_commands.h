// tavrick recap, which needs the ChatGPT connection: it lives in a library and a program of its own
// (see kRecapProgramName).
#pragma once

#include <string>
#include <vector>

#include "chatgpt/client.h"

namespace tavrick::recorder {

// cfg: the ChatGPT service settings (the build's by default; tests point them at a fake server).
int runRecap(const std::vector<std::string>& args, const std::string& dbOption, const chatgpt::Config& cfg = {});

}  // namespace tavrick::recorder
