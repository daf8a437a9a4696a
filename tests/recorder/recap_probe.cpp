// tavrick recap with its ChatGPT settings pointed at a test's fake server (TAVRICK_TEST_OPENAI, the
// server's base URL): the command's own code, in a process of its own.
#include <cstdlib>
#include <string>
#include <vector>

#include "recorder/commands.h"
#include "recorder/report_commands.h"

int main(int argc, char** argv) {
    tavrick::chatgpt::Config cfg;
    if (const char* base = std::getenv("TAVRICK_TEST_OPENAI")) {
        cfg.issuer = base;
        cfg.api = std::string(base) + "/v1";
    }
    // Written like the real command line: "recap" first; ends as tavrick-recap does.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "recap") args.erase(args.begin());
    return tavrick::recorder::flushedStatus(tavrick::recorder::runRecap(args, "", cfg));
}
