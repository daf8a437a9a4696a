// The entry point's command line: -db in the usual single/double dash and "=value" or
// next-argument forms, and the switches --capture and --background.
#pragma once

#include <string>
#include <vector>

namespace tavrick::app {

struct commandLine {
    std::string db;
    bool capture = false;     // open the quick-capture panel (of the running instance, if any)
    bool background = false;  // start in the tray without showing the main window
    bool help = false;
    std::string error;  // set when the line is refused (status 2)
};

commandLine parseCommandLine(const std::vector<std::string>& args);
std::string usage(const std::string& program);

// What a later start by command (the capture command, the login start) adds so that it opens the
// database opened now: -db and its path, unless that is the built-in default file. TAVRICK_DB is no
// default here: the desktop session that runs those commands need not have it.
std::vector<std::string> startArgs(const std::string& opened);

// The fatal line's prefix: local "YYYY/MM/DD HH:MM:SS ".
std::string logPrefix();

}  // namespace tavrick::app
