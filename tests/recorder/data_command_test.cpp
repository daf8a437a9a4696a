// tavrick backup and export as scripts meet them: standard output, a signal midway, and what a run
// that was killed leaves for the next one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "fixture.h"
#include "support/recorder_conn.h"

namespace tavrick::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DataCommandTest : public RecorderTest {
protected:
    void SetUp() override {
        fs::create_directory(out);
        fs::create_directory(logs);
        ASSERT_EQ(tavrick({"-db", db, "add", "--at", "2025-03-04T10:00:00Z", "--timezone", "UTC", "Shipped"}).status, 0);
    }

    // Enough rows that writing the copy takes far longer than stopping the program: 3,000 entries with
    // 20 KB of details each (some 60 MB).
    void growJournal() {
        RecorderConn raw(db);
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                 "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
                 "SELECT printf('BIG%05d',i),printf('2025-01-01T00:00:%02d.000000000Z',i%60),'UTC','','[]','note',"
                 "'entry '||i,hex(randomblob(10000)),'',NULL FROM n");
    }

    // The command writing into out, stopped (SIGSTOP) as soon as the first bytes reach its hidden copy.
    std::unique_ptr<StartedProcess> stoppedMidway(const std::string& command, const std::string& name) {
        int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, out.c_str(), IN_MODIFY), 0);
        ProcessOptions opts;
        for (const char* var : {"TAVRICK_DB", "TAVRICK_TIMEZONE"}) opts.env[var] = std::nullopt;
        auto p = std::make_unique<StartedProcess>(std::vector<std::string>{TAVRICK_BIN, "-db", db, command, out + "/" + name},
                                                  opts, logs);
        bool written = false;
        const auto limit = std::chrono::steady_clock::now() + 60s;  // a hang ends here, not at the suite's limit
        while (!written && std::chrono::steady_clock::now() < limit) {
            pollfd pfd{watch, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            alignas(inotify_event) char buf[4096];
            ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                if (ev->len && ev->name[0] == '.') written = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        ::close(watch);
        EXPECT_TRUE(written) << command << " never wrote its copy";
        ::kill(p->pid(), SIGSTOP);
        int ws = 0;
        EXPECT_EQ(::waitpid(p->pid(), &ws, WUNTRACED), p->pid());
        EXPECT_TRUE(WIFSTOPPED(ws)) << command << " ended before it could be stopped: grow the journal";
        return p;
    }

    std::set<std::string> outFiles() { return tree(out); }

    std::string out = tmp.file("out");
    std::string logs = tmp.file("logs");
};

TEST_F(DataCommandTest, ExportToStandardOutputWritesTheDocumentAndNoFile) {
    auto r = tavrick({"-db", db, "export", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto store = journal::Store::Open(db);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(r.out, journal::exportDocument(*(*store)->ExportData()));
    EXPECT_FALSE(fs::exists(tmp.file("-")));
    // "./-" is a file of that name, as anywhere else.
    r = tavrick({"-db", db, "export", "./-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tmp.file("-") + "\n");
}

TEST_F(DataCommandTest, ASignalMidwayLeavesNeitherAPartialFileNorItsHiddenCopy) {
    growJournal();
    for (const char* command : {"backup", "export"}) {
        for (int sig : {SIGINT, SIGTERM}) {
            const std::string label = std::string(command) + " " + ::strsignal(sig);
            auto p = stoppedMidway(command, "copy");
            ASSERT_FALSE(outFiles().empty()) << label;  // the hidden copy, part written (and SQLite's journal)
            ::kill(p->pid(), sig);
            ::kill(p->pid(), SIGCONT);
            auto r = p->finish();
            EXPECT_EQ(r.status, 130) << label << ": " << r.err;
            EXPECT_EQ(r.err, "tavrick: interrupted; nothing written\n") << label;
            EXPECT_EQ(r.out, "") << label;
            EXPECT_EQ(outFiles(), std::set<std::string>{}) << label;
        }
    }
}

TEST_F(DataCommandTest, TheNextRunRemovesWhatAKilledOneLeft) {
    growJournal();
    for (const char* command : {"backup", "export"}) {
        auto p = stoppedMidway(command, "killed");
        ::kill(p->pid(), SIGKILL);
        EXPECT_EQ(p->finish().status, 128 + SIGKILL);
        // The hidden copy, and for a backup the journal SQLite keeps beside it.
        auto left = outFiles();
        ASSERT_FALSE(left.empty()) << command;
        for (const auto& name : left) {
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.killed\.tavrick-[A-Za-z0-9]{6}(-journal)?)"))) << name;
        }

        // Beside it: a copy another run is still writing (it holds its lock), copies that are not ours to
        // remove, and a user's file that only looks alike.
        struct Other {
            std::string name;
            mode_t mode;
            bool locked;
        } others[] = {
            {".busy.db.tavrick-AbC123", 0600, true},
            {".busy.db.tavrick-AbC123-journal", 0600, false},
            {".shared.db.tavrick-AbC123", 0644, false},
            {".notes.tavrick-AbC12", 0600, false},
            {"visible.tavrick-AbC123", 0600, false},
        };
        std::vector<int> held;
        for (const auto& o : others) {
            int fd = ::open((out + "/" + o.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, o.mode);
            ASSERT_GE(fd, 0) << o.name;
            ::fchmod(fd, o.mode);
            if (o.locked) {
                ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            }
            held.push_back(fd);
        }
        auto r = tavrick({"-db", db, command, out + "/next"});
        ASSERT_EQ(r.status, 0) << command << ": " << r.err;
        std::set<std::string> want{"next"};
        for (const auto& o : others) want.insert(o.name);
        EXPECT_EQ(outFiles(), want) << command;
        for (int fd : held) ::close(fd);
        for (const auto& name : outFiles()) fs::remove(out + "/" + name);
    }
}

}  // namespace
}  // namespace tavrick::test
