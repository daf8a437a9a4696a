// tavrick recap, backup and export as processes: against the fake OpenAI server and the real Secret
// Service of the session (run under scripts/with-session), on real databases.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "chatgpt/fixtures.h"
#include "fixture.h"
#include "core/clock.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/recap_outline.h"
#include "journal/recap_span.h"

namespace tavrick::test {
namespace {

using namespace std::chrono_literals;

class RecapCommandTest : public RecorderTest {
protected:
    void SetUp() override {
        // The recorder processes read the system clock: two items today, one long ago.
        auto add = [&](const std::vector<std::string>& args) {
            auto r = tavrick(args, envFor());
            ASSERT_EQ(r.status, 0) << r.err;
        };
        add({"-db", db, "add", "--kind", "release", "--tag", "api", "--project", tmp.path(), "Shipped v2"});
        add({"-db", db, "add", "--kind", "blocker", "CI runner down"});
        add({"-db", db, "add", "--at", "2020-01-01T10:00:00Z", "Long ago"});
    }

    ProcessOptions envFor(bool withServer = false) {
        ProcessOptions o;
        o.env["TAVRICK_TIMEZONE"] = "UTC";
        o.env["TAVRICK_CONFIG_DIR"] = configDir;
        o.env["LC_ALL"] = "C.UTF-8";  // Monday weeks, whatever the machine's locale
        if (withServer) o.env["TAVRICK_TEST_OPENAI"] = server.base();
        return o;
    }

    // A connected account in the real secret store, as the app's sign-in leaves it.
    void connect() {
        auto client = chatgpt::testing::newClient(configDir, chatgpt::testing::configFor(server));
        ASSERT_NE(client, nullptr);
        chatgpt::state doc;
        doc.Accounts.push_back(chatgpt::testing::signedIn("ACCOUNT1", 3600s));
        doc.Active = "ACCOUNT1";
        chatgpt::testing::seed(*client, doc);
    }

    ProcessResult probe(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--db", db});
        args.insert(args.begin(), TAVRICK_RECAP_PROBE);
        return runProcess(args, envFor(true));
    }

    std::vector<journal::Recap> saved() {
        auto store = journal::Store::Open(db);
        EXPECT_TRUE(store.ok());
        return store ? *(*store)->Recaps() : std::vector<journal::Recap>{};
    }

    FakeOpenAI server;
    std::string configDir = tmp.file("config");
};

TEST_F(RecapCommandTest, StreamsTheReportAndSendsWhatListSourcesShows) {
    connect();
    server.on("POST", "/v1/responses", [](const httplib::Request&, httplib::Response& res) {
        FakeOpenAI::stream(res, {FakeOpenAI::delta("# Today\n"), FakeOpenAI::delta("- shipped"), FakeOpenAI::completed()},
                           20ms);
    });
    auto r = probe({"recap", "--language", "zh-Hant"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "# Today\n- shipped\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(saved().empty());  // nothing kept without --save

    auto seen = server.requests("/v1/responses");
    ASSERT_EQ(seen.size(), 1u);
    auto body = nlohmann::json::parse(seen[0].body);
    EXPECT_TRUE(body["instructions"].get<std::string>().starts_with(
        "Write a concise factual daily work report in Traditional Chinese"));
    auto listed = tavrick({"-db", db, "recap", "--list-sources", "--json", "--language", "zh-Hant"}, envFor());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, body["input"][0]["content"].get<std::string>() + "\n");
    EXPECT_NE(listed.out.find("Shipped v2"), std::string::npos);
    EXPECT_EQ(listed.out.find("Long ago"), std::string::npos);

    // The lines for people carry the ids --exclude takes; an excluded source is not sent.
    auto lines = tavrick({"-db", db, "recap", "--list-sources"}, envFor());
    ASSERT_EQ(lines.status, 0);
    std::string blockerID = lines.out.substr(lines.out.find('\n') + 1, 26);
    EXPECT_NE(lines.out.find(blockerID + "  blocker  CI runner down"), std::string::npos) << lines.out;
    r = probe({"recap", "--exclude", blockerID});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server.requests("/v1/responses").back().body.find("CI runner down"), std::string::npos);
}

TEST_F(RecapCommandTest, SaveStoresTheWeekWithItsSourcesInTheHistory) {
    connect();
    auto r = probe({"recap", "--week", "--save", "--model", "gpt-deep"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, world\n");
    auto all = saved();
    ASSERT_EQ(all.size(), 1u);
    const auto& rec = all[0];
    EXPECT_NE(r.err.find("saved recap " + rec.ID), std::string::npos) << r.err;
    EXPECT_EQ(rec.Markdown, "Hello, world");
    EXPECT_EQ(rec.Model, "gpt-deep");
    EXPECT_EQ(rec.Timezone, "UTC");
    EXPECT_EQ(rec.Language, "en");
    ASSERT_TRUE(rec.isRange());
    EXPECT_EQ(journal::spanDays(*core::parseDate(rec.FirstDate), *core::parseDate(rec.Date)), 7);
    auto body = nlohmann::json::parse(server.requests("/v1/responses").back().body);
    EXPECT_EQ(body["input"][0]["content"].get<std::string>().substr(0, 13), R"({"FirstDate":)");
    ASSERT_EQ(rec.Sources.size(), 2u);
    EXPECT_EQ(rec.Sources[0].Title, "Shipped v2");
    EXPECT_EQ(rec.Sources[1].Title, "CI runner down");
}

// Starts the probe, waits for the first delta on its output, sends SIGINT, and collects the rest.
struct Interrupted {
    int status = -1;
    std::string out, err;
    std::chrono::milliseconds afterSignal{0};
};

Interrupted interruptMidStream(const std::vector<std::string>& argv, const ProcessOptions& opts, const std::string& first) {
    int out[2], err[2];
    Interrupted r;
    if (::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const auto& [name, value] : opts.env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    bool signalled = false;
    std::chrono::steady_clock::time_point sentAt;
    const auto limit = std::chrono::steady_clock::now() + 60s;  // far beyond a normal run's second
    int fds[2] = {out[0], err[0]};
    while ((fds[0] >= 0 || fds[1] >= 0) && std::chrono::steady_clock::now() < limit) {
        pollfd p[2];
        int n = 0;
        for (int fd : fds) {
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        }
        if (::poll(p, n, 100) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!p[i].revents) continue;
            char buf[4096];
            ssize_t got = ::read(p[i].fd, buf, sizeof buf);
            bool isOut = p[i].fd == out[0];
            if (got > 0) {
                (isOut ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else {
                ::close(p[i].fd);
                (isOut ? fds[0] : fds[1]) = -1;
            }
        }
        if (!signalled && r.out.find(first) != std::string::npos) {
            ::kill(pid, SIGINT);
            signalled = true;
            sentAt = std::chrono::steady_clock::now();
        }
    }
    if (fds[0] >= 0 || fds[1] >= 0) ::kill(pid, SIGKILL);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (signalled) r.afterSignal = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sentAt);
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    return r;
}

TEST_F(RecapCommandTest, CtrlCMidStreamKeepsWhatArrivedSavesNothingAndExits130) {
    connect();
    // The stream sends its first delta and then holds until the client goes away (or the test ends).
    std::atomic<bool> release{false};
    server.on("POST", "/v1/responses", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
            std::string first = FakeOpenAI::delta("First part");
            if (!sink.write(first.data(), first.size())) return false;
            while (!release.load()) {
                if (!sink.is_writable()) return false;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        });
    });
    auto r = interruptMidStream({TAVRICK_RECAP_PROBE, "recap", "--db", db, "--save"}, envFor(true), "First part");
    release = true;
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.out, "First part\n");
    EXPECT_EQ(r.err, "tavrick: interrupted; nothing saved\n");
    EXPECT_TRUE(saved().empty());
    // It stops as soon as it is told, not when the server lets go (bounded far from the usual tens of ms).
    EXPECT_LT(r.afterSignal, 20s);
}

TEST_F(RecapCommandTest, WithoutAnAccountItSaysHowToConnectUnlessOutline) {
    const std::string hint =
        "tavrick: no ChatGPT account is connected: open the Tavrick app, go to Settings > ChatGPT and sign in "
        "(or write a draft without one: tavrick recap --outline)\n";
    auto r = probe({"recap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, hint);
    EXPECT_EQ(r.out, "");
    // Signed out (the account stays, its tokens are gone): the same hint.
    auto client = chatgpt::testing::newClient(configDir, chatgpt::testing::configFor(server));
    chatgpt::state doc;
    auto gone = chatgpt::testing::signedIn("ACCOUNT1", 3600s);
    gone.AccessToken.clear();
    doc.Accounts.push_back(gone);
    doc.Active = "ACCOUNT1";
    chatgpt::testing::seed(*client, doc);
    r = probe({"recap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, hint);
    EXPECT_TRUE(server.requests("/v1/responses").empty());

    // The outline needs no account and no network: the real program, saved to the history.
    r = tavrick({"-db", db, "recap", "--outline", "--save", "--language", "zh-Hans"}, envFor());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string today = r.out.substr(r.out.find(' ', 2) + 1, 10);
    EXPECT_EQ(r.out, "# 工作报告 " + today + "\n\n## 已完成\n\n- Shipped v2 (" + journal::projectName(real(tmp.path())) +
                         ") #api\n\n## 阻碍\n\n- CI runner down\n");
    auto all = saved();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Model, journal::kOutlineModel);
    EXPECT_EQ(all[0].Markdown, r.out);
    EXPECT_EQ(all[0].Language, "zh-Hans");
}

TEST_F(RecapCommandTest, BadInputAndEmptySpans) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--date", "2026-3-1"}, 2, "date must be YYYY-MM-DD, got \"2026-3-1\""},
        {{"--date", "2026-03-01", "--week"}, 2, "choose one of --date, --week, or --since with --until"},
        {{"--since", "2026-03-01"}, 2, "--since and --until go together"},
        {{"--since", "2026-03-02", "--until", "2026-03-01"}, 2, "the first day must not be after the last"},
        {{"--week", "2026-02-30"}, 2, "date must be YYYY-MM-DD, got \"2026-02-30\""},
        {{"--language", "fr"}, 2, "--language must be en, zh-Hans or zh-Hant, got \"fr\""},
        {{"--timezone", "Mars/Base"}, 2, "invalid timezone \"Mars/Base\": unknown time zone Mars/Base"},
        {{"--exclude", "NOPE"}, 2, "--exclude \"NOPE\" is not one of the sources (see --list-sources)"},
        {{"--json"}, 2, "--json goes with --list-sources"},
        {{"stray"}, 2, "recap takes no arguments, got \"stray\""},
        // --week's day is a word of --week alone: no option of another name sets it.
        {{"--week-day", "2020-01-02", "--list-sources"}, 2, "unknown option \"--week-day\" (see tavrick recap --help)"},
        {{"--week", "--week-day=2020-01-02"}, 2, "unknown option \"--week-day=2020-01-02\" (see tavrick recap --help)"},
        // A day of the right form in a year the journal's times cannot hold says so.
        {{"--date", "9999-12-31"}, 2, "date \"9999-12-31\" is out of range: years 1678 to 2261"},
        {{"--date", "1677-12-31"}, 2, "date \"1677-12-31\" is out of range: years 1678 to 2261"},
        {{"--since", "2026-01-01", "--until", "9999-01-01"}, 2, "date \"9999-01-01\" is out of range: years 1678 to 2261"},
        {{"--week", "2261-12-31"}, 2, "the week of 2261-12-31 reaches outside the years 1678 to 2261"},
        {{"--date", "9999-13-01"}, 2, "date must be YYYY-MM-DD, got \"9999-13-01\""},
        {{"--date", "2026-01-01", "--outline"}, 1, "no sources for 2026-01-01 (UTC)"},
        {{"--week=2019-01-02", "--outline"}, 1, "no sources for 2018-12-31..2019-01-06 (UTC)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-db", db, "recap"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tavrick(args, envFor());
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, "tavrick: " + c.err + "\n");
    }
    // --week takes its day as the next word or after "=": the 2020 entry is in that week.
    auto r = tavrick({"-db", db, "recap", "--week", "2020-01-02", "--list-sources"}, envFor());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("note  Long ago"), std::string::npos);
    EXPECT_EQ(tavrick({"-db", db, "recap", "--since", "2019-12-31", "--until", "2020-01-01", "--list-sources"}, envFor()).out,
              r.out);

    // The command runs in a program installed beside tavrick: a tavrick without it says so, and its
    // other commands still work.
    const std::string alone = tmp.file("alone");
    std::filesystem::create_directory(alone);
    std::filesystem::copy_file(TAVRICK_BIN, alone + "/tavrick");
    r = runProcess({alone + "/tavrick", "-db", db, "recap", "--outline"}, envFor());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrick: the report program tavrick-recap is missing beside tavrick and in its libexec/tavrick folder\n");
    EXPECT_EQ(runProcess({alone + "/tavrick", "-db", db, "list"}, envFor()).status, 0);
}

TEST_F(RecapCommandTest, TodayIsTheDayOfTheTimezoneGivenNotOfTheJournalsZone) {
    // -12:00 and +14:00 are 26 hours apart, so their dates differ at every instant: a "today" read in
    // the zone of the environment instead of the one given names another day (the day cases catch it
    // at any time, the week cases near a week's edge). A journal with nothing recent says which days
    // it looked at.
    const std::string quiet = tmp.file("quiet.db");
    ASSERT_EQ(tavrick({"-db", quiet, "add", "--at", "2020-01-01T00:00:00Z", "long ago"}).status, 0);
    auto today = [](const std::string& zone) { return journal::Location(zone)->local(core::now()).date; };
    struct Case {
        std::string given, environment;
        bool week;
    } cases[] = {{"+14:00", "-12:00", false}, {"-12:00", "+14:00", false}, {"+14:00", "-12:00", true},
                 {"-12:00", "+14:00", true}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"-db", quiet, "recap", "--outline", "--timezone", c.given};
        if (c.week) args.push_back("--week");
        const auto before = today(c.given);
        auto r = tavrick(args, {.env = {{"TAVRICK_TIMEZONE", c.environment}}});
        const auto after = today(c.given);
        const std::string label = c.given + (c.week ? " week" : " day");
        EXPECT_EQ(r.status, 1) << label;
        // "tavrick: no sources for DAY (ZONE)" or "... FIRST..LAST (ZONE)": the span holds today there.
        const std::string head = "tavrick: no sources for ", tail = " (" + c.given + ")\n";
        ASSERT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << label << ": " << r.err;
        const std::string span = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
        const std::string first = span.substr(0, 10), last = span.substr(span.size() - 10);
        EXPECT_EQ(span.size(), c.week ? 22u : 10u) << label << ": " << span;
        bool holds = false;
        for (const auto& d : {before, after}) holds = holds || (first <= core::formatDate(d) && core::formatDate(d) <= last);
        EXPECT_TRUE(holds) << label << ": " << span << " lacks " << core::formatDate(before);
    }
}

// The environment of a cron job: its few variables (and the test's own) and nothing of the session.
ProcessOptions cronLike(ProcessOptions o) {
    const std::set<std::string> keep{"HOME", "LOGNAME", "USER", "TMPDIR"};
    for (char** e = environ; *e; ++e) {
        std::string name(*e, std::strchr(*e, '=') - *e);
        if (!keep.count(name) && !o.env.count(name)) o.env[name] = std::nullopt;
    }
    o.env["PATH"] = "/usr/bin:/bin";
    o.env["SHELL"] = "/bin/sh";
    return o;
}

TEST_F(RecapCommandTest, OutsideTheDesktopSessionItSaysWhyAndWhatItNeeds) {
    connect();
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr) << "run under scripts/with-session";
    // As cron starts it: no session bus, nothing for the keyring to be found by.
    const std::string runtime = tmp.file("runtime");
    std::filesystem::create_directory(runtime);
    ProcessOptions alone = cronLike(envFor(true));
    alone.env["XDG_RUNTIME_DIR"] = runtime;
    auto r = runProcess({TAVRICK_RECAP_PROBE, "recap", "--db", db}, alone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "tavrick: credential storage unavailable: ";
    const std::string hint =
        " (the account connected in the app is kept in your desktop session's keyring, reached over its session "
        "bus: log in to the desktop, and outside it set DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$(id -u)/bus "
        "as man tavrick shows for cron; or write a draft without one: tavrick recap --outline)\n";
    ASSERT_TRUE(r.err.starts_with(prefix)) << r.err;
    ASSERT_TRUE(r.err.ends_with(hint)) << r.err;
    // The store's own reason stands between them.
    EXPECT_GT(r.err.size(), prefix.size() + hint.size()) << r.err;
    EXPECT_TRUE(server.requests("/v1/responses").empty());

    // The crontab line of the manual: the same job with the session's bus named writes the report.
    ProcessOptions named = cronLike(envFor(true));
    named.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    r = runProcess({"/bin/sh", "-c", "\"$0\" recap --db \"$1\" --save | cat", TAVRICK_RECAP_PROBE, db}, named);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, world\n");
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(RecapCommandTest, SaveOutlivesAReaderThatStoppedEarly) {
    // Standard output is a pipe whose reader is gone (recap --save | post-to-chat, and the poster failed).
    // With --save the report is still made and saved, and the failed output is reported; without it the
    // command stops. Both exit 1.
    connect();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool save;
    } cases[] = {
        {"outline --save", {TAVRICK_BIN, "-db", db, "recap", "--outline", "--save"}, true},
        {"outline", {TAVRICK_BIN, "-db", db, "recap", "--outline"}, false},
        {"ChatGPT --save", {TAVRICK_RECAP_PROBE, "recap", "--db", db, "--save"}, true},
        {"ChatGPT", {TAVRICK_RECAP_PROBE, "recap", "--db", db}, false},
    };
    const std::string logs = tmp.file("logs");
    std::filesystem::create_directory(logs);
    for (const auto& c : cases) {
        const std::size_t before = saved().size();
        StartedProcess p(c.argv, envFor(true), logs, /*closedOutput=*/true);
        auto r = p.finish();
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.ends_with("tavrick: write standard output failed\n")) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("tavrick: saved recap ") != std::string::npos, c.save) << c.name << ": " << r.err;
        EXPECT_EQ(saved().size(), before + (c.save ? 1 : 0)) << c.name;
    }
    auto all = saved();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const journal::Recap& x) { return x.Markdown == "Hello, world"; }));
}

// A week starts where the app's Week starts: on the locale's first day, or on the day --week-start
// names. 2019-01-02 is a Wednesday; the empty week names its days in the message.
TEST_F(RecapCommandTest, AWeekStartsOnTheLocalesFirstDayOrTheNamedOne) {
    struct Case {
        const char* lcAll;  // null: unset
        const char* lang;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"C.UTF-8", nullptr, {}, 1, "no sources for 2018-12-31..2019-01-06 (UTC)"},
        {"en_US.UTF-8", nullptr, {}, 1, "no sources for 2018-12-30..2019-01-05 (UTC)"},
        {"zh_TW.UTF-8", nullptr, {}, 1, "no sources for 2018-12-30..2019-01-05 (UTC)"},
        {"zh_CN.UTF-8", nullptr, {}, 1, "no sources for 2018-12-31..2019-01-06 (UTC)"},
        {nullptr, "ar_EG.UTF-8", {}, 1, "no sources for 2018-12-29..2019-01-04 (UTC)"},
        {"en_US.UTF-8", nullptr, {"--week-start", "monday"}, 1, "no sources for 2018-12-31..2019-01-06 (UTC)"},
        {"C.UTF-8", nullptr, {"--week-start", "Sun"}, 1, "no sources for 2018-12-30..2019-01-05 (UTC)"},
        {"C.UTF-8", nullptr, {"--week-start", "funday"}, 2,
         "--week-start must be a day of the week (monday ... sunday), got \"funday\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-db", db, "recap", "--week=2019-01-02", "--outline"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessOptions env = envFor();
        env.env["LC_ALL"] = c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt;
        env.env["LC_TIME"] = std::nullopt;
        env.env["LANG"] = c.lang ? std::optional<std::string>(c.lang) : std::nullopt;
        auto r = tavrick(args, env);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, "tavrick: " + c.err + "\n");
    }
    auto r = tavrick({"-db", db, "recap", "--date", "2019-01-02", "--week-start", "monday"}, envFor());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavrick: --week-start goes with --week\n");
}

TEST_F(RecapCommandTest, BackupAndExportWriteNewOwnerOnlyFiles) {
    for (const char* command : {"backup", "export"}) {
        const std::string path = tmp.file(std::string("out-") + command);
        auto r = tavrick({"-db", db, command, path}, envFor());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, path + "\n");
        EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << command;

        const std::string before = readFile(path);
        r = tavrick({"-db", db, command, path}, envFor());
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.err, "tavrick: \"" + path + "\" exists; " + command + " writes a new file only\n");
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(tavrick({"-db", db, command}, envFor()).status, 2);
    }
    auto store = journal::Store::Open(db);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(readFile(tmp.file("out-export")), journal::exportDocument(*(*store)->ExportData()));
    auto copy = journal::Store::Open(tmp.file("out-backup"));
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ((*copy)->List({.Limit = 10})->size(), 3u);
}

}  // namespace
}  // namespace tavrick::test
