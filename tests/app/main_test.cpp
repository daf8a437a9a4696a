// tavrick-gui as a process: its command line, the database choice and the fatal start-up line.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <regex>
#include <sstream>

#include <xcb/xcb.h>

#include "app/command_line.h"
#include "journal/store.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace tavrick::app {
namespace {

struct outcome {
    int status = -1;
    std::string output;  // standard output and error
};

// Waits until the path exists, a minute at most (a start-up under load takes seconds, not a minute).
bool appears(const std::string& path) {
    struct stat st {};
    for (int waited = 0; waited < 60000; waited += 20) {
        if (stat(path.c_str(), &st) == 0) return true;
        usleep(20000);
    }
    return false;
}

// Runs the program. The app quits by itself only through the user, so a started app is stopped once
// stopOnce exists (the test only needs it to have opened the database).
outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& stopOnce = "") {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(TAVRICK_GUI_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    if (!stopOnce.empty()) {
        (void)appears(stopOnce);
        kill(pid, SIGTERM);
    }
    outcome o;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) o.output.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return o;
}

TEST(CommandLine, ParsesTheOneOption) {
    struct tc {
        std::vector<std::string> args;
        std::string db, error;
        bool help = false;
    };
    const tc cases[] = {
        {{}, "", ""},
        {{"-db", "a.db"}, "a.db", ""},
        {{"-db=a.db"}, "a.db", ""},
        {{"--db", "a.db"}, "a.db", ""},
        {{"--db=a.db", "ignored", "-x"}, "a.db", ""},
        {{"-db", ""}, "", ""},
        {{"later", "-db", "x"}, "", ""},
        {{"--", "-db", "x"}, "", ""},
        {{"-h"}, "", "", true},
        {{"-help"}, "", "", true},
        {{"--help"}, "", "", true},
        {{"-x"}, "", "flag provided but not defined: -x"},
        {{"-db"}, "", "flag needs an argument: -db"},
    };
    for (const tc& c : cases) {
        auto got = parseCommandLine(c.args);
        EXPECT_EQ(got.db, c.db);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.help, c.help);
    }
}

TEST(CommandLine, TheCaptureAndBackgroundSwitches) {
    struct tc {
        std::vector<std::string> args;
        bool capture, background;
        std::string db, error;
    };
    const tc cases[] = {
        {{"--capture"}, true, false, "", ""},
        {{"-capture", "-db", "a.db"}, true, false, "a.db", ""},
        {{"--db=a.db", "--background"}, false, true, "a.db", ""},
        {{"--capture=false", "--background=true"}, false, true, "", ""},
        {{"--capture=maybe"}, false, false, "", "invalid boolean value \"maybe\" for -capture"},
        {{"a.db", "--capture"}, false, false, "", ""},  // options end at the first other argument
    };
    for (const tc& c : cases) {
        auto got = parseCommandLine(c.args);
        EXPECT_EQ(got.capture, c.capture) << c.args.front();
        EXPECT_EQ(got.background, c.background) << c.args.front();
        EXPECT_EQ(got.db, c.db);
        EXPECT_EQ(got.error, c.error);
    }
    EXPECT_NE(usage("tavrick-gui").find("-capture"), std::string::npos);
}

// The capture command and the login start run in the desktop's session, which need not have
// TAVRICK_DB: they name the database unless it is the built-in file.
TEST(CommandLine, StartsByCommandNameTheDatabaseUnlessItIsTheBuiltInOne) {
    test::TempDir dir;
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
    const std::string builtIn = dir.file("config/quorvane/log.db");
    const std::string other = dir.file("work/log.db");
    struct tc {
        const char* name;
        const char* env;  // TAVRICK_DB, unset when null
        std::string opened;
        std::vector<std::string> want;
    };
    const tc cases[] = {
        {"the built-in file", nullptr, builtIn, {}},
        {"another file by -db", nullptr, other, {"-db", other}},
        {"TAVRICK_DB's file", other.c_str(), other, {"-db", other}},
        {"TAVRICK_DB naming the built-in file", builtIn.c_str(), builtIn, {}},
        {"-db beside TAVRICK_DB", builtIn.c_str(), other, {"-db", other}},
    };
    for (const tc& c : cases) {
        test::ScopedEnv db("TAVRICK_DB", c.env);
        EXPECT_EQ(startArgs(c.opened), c.want) << c.name;
    }
    test::ScopedEnv unset("TAVRICK_DB", nullptr);
    EXPECT_EQ(*journal::DefaultPath(), builtIn) << "the journal's own default";
}

TEST(EntryPoint, HelpAndUnknownOptions) {
    auto help = run({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("-db"), std::string::npos);
    EXPECT_NE(help.output.find("SQLite database path"), std::string::npos);

    auto bad = run({"-verbose"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("-verbose"), std::string::npos);
    EXPECT_NE(bad.output.find("SQLite database path"), std::string::npos);
}

TEST(EntryPoint, FatalLineOnAnUnopenablePath) {
    test::TempDir dir;
    const std::string blocked = dir.file("blocked");
    test::writeFile(blocked, "a file, not a folder");
    auto o = run({"-db", blocked + "/sub/log.db"});
    EXPECT_EQ(o.status, 1);
    const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \S.*\n$)");
    EXPECT_TRUE(std::regex_match(o.output, line)) << o.output;
}

TEST(EntryPoint, DbOptionBeatsTheEnvironment) {
    test::TempDir dir;
    const std::string fromFlag = dir.file("flag/log.db");
    const std::string fromEnv = dir.file("env/log.db");
    auto o = run({"-db", fromFlag}, {"TAVRICK_DB=" + fromEnv, "QT_QPA_PLATFORM=offscreen"}, fromFlag);
    struct stat st {};
    EXPECT_EQ(stat(fromFlag.c_str(), &st), 0) << o.output;
    EXPECT_NE(stat(fromEnv.c_str(), &st), 0);

    // Without -db the environment's path is used.
    run({}, {"TAVRICK_DB=" + fromEnv, "QT_QPA_PLATFORM=offscreen"}, fromEnv);
    EXPECT_EQ(stat(fromEnv.c_str(), &st), 0);
}

// A second start on the same database hands over to the running one and ends at once.
TEST(EntryPoint, SecondStartBringsTheRunningOneForward) {
    test::TempDir dir;
    const std::string db = dir.file("log.db");
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path()};
    pid_t first = fork();
    if (first == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(TAVRICK_GUI_BINARY, TAVRICK_GUI_BINARY, "-db", db.c_str(), nullptr);
        _exit(127);
    }
    // Wait until the first one listens (in its private folder of the runtime folder), a minute at most.
    std::string socketPath;
    for (int i = 0; i < 3000 && socketPath.empty(); ++i) {
        for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
            if (f.path().extension() == ".sock") socketPath = f.path();
        if (socketPath.empty()) usleep(20000);
    }
    if (socketPath.empty()) kill(first, SIGTERM);
    ASSERT_FALSE(socketPath.empty());
    auto second = run({"-db", dir.path() + "/./log.db"}, env);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first one still runs";
    // The running one answers a hand-over (rather than leaving the second start to its answer's time-out,
    // which would still end it with 0): what the second start reads, read here.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(fd, "show\n", 5), 5);
    std::string answer;
    char buf[16];
    pollfd p{fd, POLLIN, 0};
    while (answer.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(answer, "ok\n");
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
}

// tavrick-gui on an X server of the test's own, with or without a tray host (trayer), watched
// through xdotool as a user sees it: which of its windows show.
class OnADisplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.up()) << "Xvfb did not start"; }
    void TearDown() override {
        for (pid_t p : apps) test::stop(p);
    }
    std::vector<std::string> env() const {
        std::vector<std::string> e = {x.env(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir.path(),
                                      "XDG_SESSION_TYPE=x11"};
#ifdef TAVRICK_SANITIZED
        // Qt's xcb platform reads the keymap through libxkbcommon-x11, which copies the server's names
        // with strndup within their length from buffers that hold no closing NUL: valid, but the
        // strict string check reads on to a NUL, reports an overflow and ends the app before its
        // window shows. The check stays on for everything else.
        const char* asan = std::getenv("ASAN_OPTIONS");
        e.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                    "strict_string_checks=0");
#endif
        return e;
    }
    pid_t start(std::vector<std::string> args) {
        args.insert(args.begin(), TAVRICK_GUI_BINARY);
        args.insert(args.end(), {"-db", db});
        apps.push_back(test::spawn(args, env()));
        return apps.back();
    }
    // Whether a window of the process whose title matches shows, waiting up to a minute for it. The
    // panel's title is "Quick capture — Tavrick" on X11 (Qt adds the application's name), the main
    // window's "Tavrick".
    bool shows(pid_t pid, const std::string& titleRegex, int waitMs = 60000) {
        for (int waited = 0;; waited += 100) {
            // Top-level windows only: the tray icon is a window too, inside the tray host's.
            if (x.xdo({"search", "--all", "--maxdepth", "1", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                       titleRegex}) == 0)
                return true;
            if (waited >= waitMs) return false;
            usleep(100000);
        }
    }
    bool socketListens() {
        for (int i = 0; i < 3000; ++i) {
            for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
                if (f.path().extension() == ".sock") return true;
            usleep(20000);
        }
        return false;
    }
    // Runs trayer and waits until it owns the tray selection.
    bool trayHost() {
        x.client({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
        xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
        bool owned = false;
        for (int i = 0; i < 3000 && !owned; ++i) {  // a minute at most
            auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 19, "_NET_SYSTEM_TRAY_S0"), nullptr);
            auto* owner = atom ? xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)
                               : nullptr;
            owned = owner && owner->owner != XCB_NONE;
            free(atom);
            free(owner);
            if (!owned) usleep(20000);
        }
        xcb_disconnect(c);
        return owned;
    }

    // xdotool's standard output, its lines.
    std::vector<std::string> xdoLines(std::vector<std::string> args) const {
        int fds[2];
        if (pipe(fds) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            static std::string display;
            display = x.env();
            putenv(display.data());
            args.insert(args.begin(), "xdotool");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        std::vector<std::string> lines;
        std::stringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        return lines;
    }
    // The process's visible windows: top-level ones, or all (the tray icon sits in the host's window).
    std::vector<std::string> windows(pid_t pid, bool topLevel) const {
        std::vector<std::string> args{"search", "--onlyvisible"};
        if (topLevel) args.insert(args.end(), {"--maxdepth", "1"});
        args.insert(args.end(), {"--pid", std::to_string(pid)});
        return xdoLines(args);
    }
    // Waits up to a minute for a visible window of the process that is not among before.
    std::string newWindow(pid_t pid, bool topLevel, const std::vector<std::string>& before) const {
        for (int waited = 0; waited < 60000; waited += 50) {
            for (const auto& w : windows(pid, topLevel))
                if (std::find(before.begin(), before.end(), w) == before.end()) return w;
            usleep(50000);
        }
        return {};
    }
    // The process's exit status once it ends, a minute at most; -1 when it runs on.
    int exitStatus(pid_t pid) {
        for (int waited = 0; waited < 60000; waited += 20) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                apps.erase(std::find(apps.begin(), apps.end(), pid));
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(20000);
        }
        return -1;
    }

    test::TempDir dir;
    std::string db = dir.file("log.db");
    test::Xvfb x;
    std::vector<pid_t> apps;
};

// Quit from the tray icon's menu ends the app normally, with or without its window: the menu's
// Quit removes the icon, whose click opened the menu.
TEST_F(OnADisplay, QuitFromTheTrayMenuEndsTheApp) {
    ASSERT_TRUE(trayHost());
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "with the window" : "in the tray only");
        const pid_t app = start(window ? std::vector<std::string>{} : std::vector<std::string>{"--background"});
        if (window) {
            ASSERT_TRUE(shows(app, "^Tavrick$"));
        }
        const std::string icon = newWindow(app, false, windows(app, true));
        ASSERT_FALSE(icon.empty()) << "no tray icon";
        const auto before = windows(app, true);
        ASSERT_EQ(x.xdo({"mousemove", "--window", icon, "4", "4", "click", "3"}), 0);
        const std::string menu = newWindow(app, true, before);
        ASSERT_FALSE(menu.empty()) << "no tray menu";
        // Quit is the menu's last item.
        int mx = 0, my = 0, mw = 0, mh = 0;
        for (const auto& l : xdoLines({"getwindowgeometry", "--shell", menu})) {
            if (l.rfind("X=", 0) == 0) mx = std::stoi(l.substr(2));
            if (l.rfind("Y=", 0) == 0) my = std::stoi(l.substr(2));
            if (l.rfind("WIDTH=", 0) == 0) mw = std::stoi(l.substr(6));
            if (l.rfind("HEIGHT=", 0) == 0) mh = std::stoi(l.substr(7));
        }
        ASSERT_GT(mh, 40);
        ASSERT_EQ(x.xdo({"mousemove", std::to_string(mx + mw / 2), std::to_string(my + mh - 10), "click", "1"}), 0);
        EXPECT_EQ(exitStatus(app), 0);
    }
}

TEST_F(OnADisplay, CaptureWithNoneRunningStartsWithThePanel) {
    const pid_t app = start({"--capture"});
    EXPECT_TRUE(shows(app, "^Quick capture"));
    EXPECT_TRUE(shows(app, "^Tavrick$")) << "no tray: the window comes too, or nothing would be left to reach";
}

TEST_F(OnADisplay, BackgroundWithATrayShowsNoWindowAndCaptureReachesIt) {
    ASSERT_TRUE(trayHost());
    const pid_t first = start({"--background"});
    ASSERT_TRUE(socketListens());
    // The capture command as a desktop's custom shortcut runs it: handed over, no second instance.
    auto second = run({"--capture", "-db", db}, env());
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(shows(first, "^Quick capture"));
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first one still runs";
    EXPECT_FALSE(shows(first, "^Tavrick$", 0)) << "started in the tray, without the window";
}

TEST_F(OnADisplay, BackgroundWithoutATrayShowsTheWindow) {
    const pid_t app = start({"--background"});
    // Once it has waited its bound (30 s) for a tray host.
    EXPECT_TRUE(shows(app, "^Tavrick$", 120000));
}

// Started at login before the tray host: the icon comes when the host does, and no window.
TEST_F(OnADisplay, BackgroundWaitsForATrayHostThatComesLater) {
    const pid_t app = start({"--background"});
    ASSERT_TRUE(socketListens());
    ASSERT_TRUE(trayHost());
    EXPECT_FALSE(newWindow(app, false, {}).empty()) << "no tray icon";
    EXPECT_FALSE(shows(app, "^Tavrick$", 0));
    EXPECT_EQ(waitpid(app, nullptr, WNOHANG), 0) << "it still runs";
}

}  // namespace
}  // namespace tavrick::app
