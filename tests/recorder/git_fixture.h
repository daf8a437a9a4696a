// Real repositories in a temporary folder, driven by real git commands, with the recorder's hooks:
// git and the recorder see a private HOME (no global git config of the user), a private state
// folder, fixed identities and author times that advance one minute per commit.
#pragma once

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/timefmt.h"
#include "fixture.h"

namespace tavrick::test {

class GitTest : public RecorderTest {
  protected:
    static constexpr const char* kMe = "me@example.com";
    // Author times count up a minute a commit from 30 days ago, inside import's default window.
    const long long firstTime = std::chrono::duration_cast<std::chrono::minutes>(
                                    std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(24 * 30))
                                    .count() * 60;

    void SetUp() override {
        std::filesystem::create_directories(tmp.file("home"));
        repo = tmp.file("repo");
        ASSERT_EQ(git({"init", "-q", "-b", "main", repo}, tmp.path()).status, 0);
        gitOK({"config", "user.email", kMe});
        gitOK({"config", "user.name", "Me"});
        repo = real(repo);
    }

    std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> extra = {}) {
        std::map<std::string, std::optional<std::string>> e{
            {"HOME", tmp.file("home")},
            {"XDG_CONFIG_HOME", tmp.file("home/.config")},
            {"XDG_STATE_HOME", tmp.file("state")},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_AUTHOR_NAME", std::nullopt},
            {"GIT_AUTHOR_EMAIL", std::nullopt},
            {"GIT_COMMITTER_NAME", "Committer"},
            {"GIT_COMMITTER_EMAIL", "committer@example.com"},
            {"TAVRICK_TIMEZONE", "UTC"},
            {"TAVRICK_DB", std::nullopt},
            {"GIT_EDITOR", "true"},
            {"EMAIL", std::nullopt},
        };
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }

    ProcessResult git(const std::vector<std::string>& args, const std::string& cwd = "",
                      std::map<std::string, std::optional<std::string>> extra = {}, const std::string& input = "") {
        std::vector<std::string> argv{"/usr/bin/git"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, {.env = env(std::move(extra)), .cwd = cwd.empty() ? repo : cwd, .input = input});
    }

    std::string gitOK(const std::vector<std::string>& args, const std::string& cwd = "",
                      std::map<std::string, std::optional<std::string>> extra = {}) {
        auto r = git(args, cwd, std::move(extra));
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << ": " << r.err;
        return r.out;
    }

    // The recorder run in the repository, with the fixture's database and environment.
    ProcessResult rec(std::vector<std::string> args, const std::string& cwd = "",
                      std::map<std::string, std::optional<std::string>> extra = {}) {
        args.insert(args.begin(), {"-db", db});
        return tavrick(args, {.env = env(std::move(extra)), .cwd = cwd.empty() ? repo : cwd});
    }

    // A commit changing one file, with the next author time; returns its hash.
    std::string commit(const std::string& message, const std::string& cwd = "",
                       std::map<std::string, std::optional<std::string>> extra = {}) {
        std::string dir = cwd.empty() ? repo : cwd;
        std::string file = "f" + std::to_string(++files_) + ".txt";
        writeFile(dir + "/" + file, message + "\n");
        gitOK({"add", file}, dir);
        extra.try_emplace("GIT_AUTHOR_DATE", "@" + std::to_string(nextTime()) + " +0100");
        extra.try_emplace("GIT_AUTHOR_EMAIL", kMe);
        extra.try_emplace("GIT_AUTHOR_NAME", "Me");
        gitOK({"commit", "-q", "-m", message}, dir, extra);
        return head(dir);
    }

    long long nextTime() { return timeOf(++commits_); }
    // The author time of the n-th commit made with commit(), in the entries' text form.
    long long timeOf(int n) const { return firstTime + 60LL * n; }
    std::string entryTime(int n) const {
        return core::formatEntryInstant(core::TimePoint(std::chrono::seconds(timeOf(n))));
    }

    std::string head(const std::string& cwd = "") {
        std::string h = gitOK({"rev-parse", "HEAD"}, cwd);
        return h.substr(0, h.find('\n'));
    }

    void install() {
        auto r = rec({"git", "install"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Waits until every hook worker started so far has finished: each holds the lock shared.
    void waitHooks() {
        std::string path = tmp.file("state/tavrick/git-hook.lock");
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;  // no hook ran yet
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "hook workers still running after 60 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
    }

    // The commit entries, oldest first.
    std::vector<journal::Entry> commitEntries() {
        if (!std::filesystem::exists(db)) return {};
        auto all = entries(db);
        std::vector<journal::Entry> out;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->Kind == "commit") out.push_back(*it);
        }
        return out;
    }

    static std::vector<std::string> summaries(const std::vector<journal::Entry>& es) {
        std::vector<std::string> out;
        for (const auto& e : es) out.push_back(e.Summary);
        return out;
    }

    std::string hookLog() { return readFile(tmp.file("state/tavrick/git-hook.log")); }

    std::string repo;

  private:
    int files_ = 0;
    int commits_ = 0;
};

}  // namespace tavrick::test
