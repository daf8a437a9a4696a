/*
 * Turns the argument list into a commandLine value and, in startArgs, goes the other way: it gives
 * the arguments that reopen a database. Parsing is one pass that ends at the first error or help
 * request, and reports both through the result's fields instead of printing or exiting. main acts
 * on those fields and takes the usage text and log prefix from here for its own output.
 */
#include "app/command_line.h"

#include <ctime>

#include "core/files.h"
#include "core/user_dirs.h"

namespace tavrick::app {

// Options end at the first argument that is not one, or after "--"; later arguments are ignored.
commandLine parseCommandLine(const std::vector<std::string>& args) {
    commandLine out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "--") break;
        std::string name = a.substr(a[1] == '-' ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            out.error = "bad flag syntax: " + a;
            return out;
        }
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so -db=a=b gives the path a=b, and -db= gives an empty path,
        // which main treats as not given.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name == "h" || name == "help") {
            out.help = true;
            return out;
        }
        if (name == "capture" || name == "background") {
            // A switch takes a value only after '=': in "-capture false" the switch is on and
            // "false" ends the options.
            bool on = true;
            if (hasValue) {
                if (value == "true" || value == "1") {
                    on = true;
                } else if (value == "false" || value == "0") {
                    on = false;
                } else {
                    out.error = "invalid boolean value \"" + value + "\" for -" + name;
                    return out;
                }
            }
            (name == "capture" ? out.capture : out.background) = on;
            continue;
        }
        if (name != "db") {
            out.error = "flag provided but not defined: -" + name;
            return out;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                out.error = "flag needs an argument: -db";
                return out;
            }
            // Taken whatever it looks like, so "-db -capture" names a file called -capture; the
            // increment keeps the loop from reading it again as an option.
            value = args[++i];
        }
        out.db = value;
    }
    return out;
}

std::string usage(const std::string& program) {
    return "Usage of " + program + ":\n  -background\n    \tstart in the tray without showing the window\n"
           "  -capture\n    \topen the quick-capture panel\n  -db string\n    \tSQLite database path\n";
}

std::vector<std::string> startArgs(const std::string& opened) {
    // The journal's location when TAVRICK_DB is not set (journal::DefaultPath).
    if (auto dir = core::userConfigDir()) {
        auto builtIn = core::absolutePath(*dir + "/quorvane/log.db");
        if (builtIn && *builtIn == core::cleanPath(opened)) return {};
    }
    return {"-db", opened};
}

std::string logPrefix() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    return stamp;
}

}  // namespace tavrick::app
