// The entry point's command line: the one option -db, in the usual single/double dash and
// "=value" or next-argument forms.
#pragma once

#include <string>
#include <vector>

namespace tavrick::app {

struct commandLine {
    std::string db;
    bool help = false;
    std::string error;  // set when the line is refused (status 2)
};

commandLine parseCommandLine(const std::vector<std::string>& args);
std::string usage(const std::string& program);

// The fatal line's prefix: local "YYYY/MM/DD HH:MM:SS ".
std::string logPrefix();

}  // namespace tavrick::app
