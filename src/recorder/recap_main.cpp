// tavrick-recap: what tavrick recap runs, with the ChatGPT connection's libraries that the other
// commands do not load. Called by tavrick only: argv[1] is the -db given to it ("" when none), the
// rest are the command's words.
#include <string>
#include <vector>

#include "recorder/commands.h"
#include "recorder/report_commands.h"

int main(int argc, char** argv) {
    if (argc < 2) return tavrick::recorder::fail(tavrick::recorder::kExitUsage, "tavrick-recap is run by tavrick recap");
    std::vector<std::string> args(argv + 2, argv + argc);
    return tavrick::recorder::flushedStatus(tavrick::recorder::runRecap(args, argv[1]));
}
