// tavrick: the command-line recorder that writes journal entries into the app's database.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "core/text.h"
#include "journal/store.h"
#include "recorder/commands.h"

namespace tavrick::recorder {

namespace {

// An empty name stands for the main usage text, which run asks for on -h and --help. An unknown
// name is a usage error.
int help(const std::string& command) {
    if (command.empty()) {
        std::cout << kMainUsage;
    } else if (command == "add") {
        std::cout << kAddUsage;
    } else if (command == "list") {
        std::cout << kListUsage;
    } else if (command == "git") {
        std::cout << kGitUsage;
    } else if (command == "sync") {
        std::cout << kSyncUsage;
    } else if (command == "recap" || command == "backup" || command == "export") {
        std::cout << (command == "recap" ? kRecapUsage : command == "backup" ? kBackupUsage : kExportUsage);
    } else {
        return fail(kExitUsage, "unknown command " + core::quote(command) + " (commands: add, list, git, recap, backup, export, sync)");
    }
    return kExitOK;
}

// tavrick recap runs in its own program (argv: the -db given, maybe "", then the command's words).
int runRecapProgram(const std::vector<std::string>& args, const std::string& db) {
    std::string program = companionProgram(kRecapProgramName);
    if (program.empty()) {
        return fail(kExitDatabase, std::string("the report program ") + kRecapProgramName +
                                       " is missing beside tavrick and in its libexec/tavrick folder");
    }
    // db is passed even when it is empty, so that the command's own words start at the same place
    // in argv.
    std::vector<std::string> words{program, db};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete; adding to it later could move the strings
    // and leave argv pointing at freed memory.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // execv replaces this process without flushing its streams, so text still in the buffer would
    // be lost.
    std::cout.flush();
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return; errno still tells why.
    return fail(kExitDatabase, "run " + program + ": " + std::strerror(errno));
}

// Reads the leading options up to the first word that is not one, then hands the remaining words
// and db to that command. For "-db j.db list --json", i stops at 2, the command is "list" and rest
// holds "--json".
int run(const std::vector<std::string>& args) {
    // Options before the command: -db and help. The command's own words follow it.
    std::string db;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or an empty word is no option, so it ends the loop and is then taken as the
        // command.
        if (arg.size() < 2 || arg[0] != '-') break;
        // One dash or two are both removed, so -db and --db read the same.
        std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
        // Help and version answer at once; whatever follows them on the command line is not looked
        // at.
        if (body == "h" || body == "help") return help("");
        if (body == "version") {
            std::cout << "tavrick " << build::kVersion << '\n';
            return kExitOK;
        }
        if (body == "db") {
            if (i + 1 >= args.size()) return fail(kExitUsage, "option --db needs a value");
            // The step of i moves past the value, so it is not taken for the command.
            db = args[++i];
        } else if (body.rfind("db=", 0) == 0) {
            db = body.substr(3);
        } else {
            return fail(kExitUsage, "unknown option " + core::quote(arg) + " (see tavrick --help)");
        }
    }
    if (i >= args.size()) return fail(kExitUsage, "missing command: add, list, git, recap, backup, export or sync (see tavrick --help)");
    const std::string& command = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (command == "add") return runAdd(rest, db);
    if (command == "list") return runList(rest, db);
    if (command == "git") return runGitCommand(rest, db);
    if (command == "recap") return runRecapProgram(rest, db);
    if (command == "backup") return runBackup(rest, db);
    if (command == "export") return runExport(rest, db);
    if (command == "sync") return runSync(rest, db);
    if (command == "help") return help(rest.empty() ? "" : rest.front());
    return fail(kExitUsage, "unknown command " + core::quote(command) + " (commands: add, list, git, recap, backup, export, sync)");
}

}  // namespace
}  // namespace tavrick::recorder

int main(int argc, char** argv) {
    // argv[0] is the program's own name and is left out.
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrick::recorder::flushedStatus(tavrick::recorder::run(args));
}
