// The single-instance socket: a private folder, a live instance never displaced, and answers
// believed only from the same user.
#include "gui/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalServer>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "gui/qt_env.h"
#include "support/temp_dir.h"

namespace tavrick::gui {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink is judged by its own mode and not by its target's. The mask drops the
// file type and keeps the permission, setuid, setgid and sticky bits, so a match with 0700 also
// rules out the special bits. If lstat fails, the zeroed struct gives 0 and the test carries on
// with the failure recorded.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        fs::create_directory(dir.file("run"));
        // The mode create_directory gives depends on the umask; replacing it makes the folder
        // exactly 0700.
        fs::permissions(dir.file("run"), fs::perms::owner_all, fs::perm_options::replace);
    }
    // Forwards from another thread while this one runs the event loop, as a second start would.
    bool forwardAnswered() {
        std::atomic<bool> done{false}, answered{false};
        std::thread second([&] {
            answered = forwardToRunning(key);
            done = true;
        });
        // The instance answers from this thread's event loop, so joining straight away would hold
        // up the very answer the second thread waits for. The join comes after the wait, and also
        // makes it certain that the thread has finished with the locals it captured.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
        second.join();
        test::settle();
        return answered;
    }

    // Must stay first: members are initialised in declaration order, and both the environment
    // value and the key are built from this folder.
    test::TempDir dir;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.file("run").c_str()};
    std::string key = dir.file("journal.db");
};

TEST_F(SingleInstance, SocketsLiveInAPrivateFolderOfTheUser) {
    EXPECT_EQ(instanceFolder(), dir.file("run/tavrick"));
    // SetUp made only "run", so the folder checked here was created by the call above.
    EXPECT_EQ(modeOf(dir.file("run/tavrick")), 0700u);
    EXPECT_EQ(fs::path(instanceSocket(key)).parent_path(), dir.file("run/tavrick"));
    EXPECT_NE(instanceSocket(key), instanceSocket(dir.file("other.db")));

    // Without a runtime folder: a folder of the user's own in the temporary folder, never /tmp itself.
    test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr), tmp("TMPDIR", dir.path().c_str());
    const std::string mine = dir.file("tavrick-" + std::to_string(geteuid()));
    EXPECT_EQ(instanceFolder(), mine);
    EXPECT_EQ(modeOf(mine), 0700u);
    EXPECT_EQ(fs::path(instanceSocket(key)).parent_path(), mine);
    ::chmod(mine.c_str(), 0755);
    EXPECT_EQ(instanceFolder(), mine);
    EXPECT_EQ(modeOf(mine), 0700u) << "a folder of ours left open is closed again";

    // Something else in its place: no socket at all, and the program still starts.
    fs::remove(mine);
    fs::create_directory(dir.file("elsewhere"));
    // The link leads to a real directory of this same user, so only a check of the link itself can
    // turn it down.
    fs::create_directory_symlink(dir.file("elsewhere"), mine);
    EXPECT_EQ(instanceFolder(), "");
    EXPECT_EQ(instanceSocket(key), "");
    EXPECT_FALSE(forwardToRunning(key));
    EXPECT_EQ(listenForReopen(key, [] {}), nullptr);
    // Removes the link and not its target, which frees the name for a plain file.
    fs::remove(mine);
    test::writeFile(mine, "x");
    EXPECT_EQ(instanceFolder(), "");
}

TEST_F(SingleInstance, AFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr), tmp("TMPDIR", dir.path().c_str());
    const std::string mine = dir.file("tavrick-0");
    fs::create_directory(mine);
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
    EXPECT_EQ(instanceFolder(), "");
    EXPECT_FALSE(forwardToRunning(key)) << "nobody can keep the program from starting";
}

TEST_F(SingleInstance, ForwardsToTheRunningInstance) {
    EXPECT_FALSE(forwardToRunning(key)) << "nothing runs yet";
    int reopened = 0;
    auto first = listenForReopen(key, [&] { ++reopened; });
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(forwardAnswered());
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstance, ASlowInstanceKeepsItsSocket) {
    int first = 0, second = 0;
    auto live = listenForReopen(key, [&] { ++first; });
    ASSERT_NE(live, nullptr);
    // This thread runs no event loop now, so the instance cannot answer: it is busy, but alive.
    EXPECT_TRUE(forwardToRunning(key, 200));
    // The refusal must also leave the first listener working, which the forward further down
    // proves.
    EXPECT_EQ(listenForReopen(key, [&] { ++second; }), nullptr) << "a live instance's socket is not taken";
    (void)QTest::qWaitFor([&] { return first > 0; }, 10000);
    EXPECT_EQ(first, 1) << "the request waited for the instance to be free";
    EXPECT_TRUE(forwardAnswered());
    // One from the request that waited, one from the forward just answered.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST_F(SingleInstance, ADeadInstancesSocketIsReplaced) {
    // A socket file nobody listens on any more, as a crashed instance leaves it.
    const std::string path = instanceSocket(key);
    // Bound but never listened on; closing the descriptor leaves the file behind, because only an
    // unlink removes it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The struct is zeroed and one byte is held back, so the path always ends in a null.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));

    EXPECT_FALSE(forwardToRunning(key));
    int reopened = 0;
    auto server = listenForReopen(key, [&] { ++reopened; });
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(forwardAnswered());
    EXPECT_EQ(reopened, 1);
}

TEST(PeerCredentials, TheKernelSaysWhoIsAtTheOtherEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(peerIsUs(pair[0]));
    EXPECT_TRUE(peerIsUs(pair[1]));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(peerIsUs(pipeFds[0])) << "not a socket";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(SingleInstance, AnAnswerFromAnotherUserIsNotBelieved) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // A listener that answers "ok" to everything, running as nobody. Only system calls in the child.
    const std::string path = instanceSocket(key);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Tells the parent when the child is listening. The parent closes its own write end, so if the
    // child exits early the read returns 0 instead of blocking, and the assertion fails.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Bound while still root, since the socket's folder is open to its owner alone.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        // The group goes first, because after setuid the process may no longer change it.
        // Listening comes last: on Linux a connecting client sees the credentials the listener had
        // when it called listen, so an earlier call would show root.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) ::_exit(4);
            (void)!::write(c, "ok\n", 3);
            ::close(c);
        }
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);

    // An EXPECT, so the child is still killed and reaped when this fails.
    EXPECT_FALSE(forwardToRunning(key, 500)) << "the answer came from another user";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace tavrick::gui
