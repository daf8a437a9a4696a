// Accounts, the credential transaction and the real Secret Service.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "build_config.h"
#include "fixtures.h"

namespace tavrick::chatgpt {
namespace {

using namespace testing;
using namespace std::chrono_literals;

mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(Client, NewResolvesTheConfigurationFolder) {
    test::TempDir tmp;
    // The argument wins over the environment.
    {
        test::ScopedEnv env("TAVRICK_CONFIG_DIR", tmp.file("from-env").c_str());
        auto c = newClient(tmp.file("a/./b/../c"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->dir(), tmp.file("a/c"));
        EXPECT_EQ(modeOf(c->dir()), 0700u);
        EXPECT_EQ(modeOf(tmp.file("a")), 0700u);
    }
    // A relative TAVRICK_CONFIG_DIR is made absolute against the working folder and cleaned, without
    // resolving symbolic links.
    {
        ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.file("link").c_str()), 0);
        char cwd[4096];
        ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
        ASSERT_EQ(::chdir(tmp.file("link").c_str()), 0);
        test::ScopedEnv env("TAVRICK_CONFIG_DIR", "./x/../cfg/");
        auto c = newClient("");
        ASSERT_EQ(::chdir(cwd), 0);
        ASSERT_TRUE(c);
        // getcwd resolves the link the shell would have kept; what matters is no "." or "..".
        EXPECT_EQ(c->dir().substr(c->dir().size() - 4), "/cfg");
        EXPECT_EQ(c->dir().find("/./"), std::string::npos);
        EXPECT_EQ(c->dir().find(".."), std::string::npos);
        EXPECT_EQ(c->dir()[0], '/');
    }
    // Neither: the per-user folder with "Tavrick".
    {
        test::ScopedEnv env("TAVRICK_CONFIG_DIR", nullptr);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", tmp.file("xdg").c_str());
        auto c = newClient("");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->dir(), tmp.file("xdg/Tavrick"));
    }
    // A folder that cannot be created fails New with the file-system error.
    {
        test::writeFile(tmp.file("plain"), "x");
        auto c = Client::New(tmp.file("plain/sub"));
        ASSERT_FALSE(c.ok());
        EXPECT_NE(c.error().message().find("plain"), std::string::npos);
    }
}

TEST(Client, ServiceNameIsDerivedFromTheFolder) {
    test::TempDir tmp;
    auto c = newClient(tmp.path());
    ASSERT_TRUE(c);
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(c->dir().data()), c->dir().size(), d);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(c->service(), std::string(build::kAppID) + ".chatgpt." + hex);
}

// Real Secret Service: two folders keep two items and two lock files.
TEST(SecretService, TwoFoldersTwoItemsTwoLocks) {
    test::TempDir tmp;
    auto a = newClient(tmp.file("one"));
    auto b = newClient(tmp.file("two"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->service(), b->service());

    // Nothing stored yet: empty list, no active account, no welcome, and nothing created.
    auto none = a->Profiles(bg());
    ASSERT_TRUE(none.ok()) << message(none);
    EXPECT_TRUE(none->profiles.empty());
    EXPECT_EQ(none->active, "");
    EXPECT_FALSE(none->welcome);
    EXPECT_EQ(platformVault(a->service())->Load().value(), "");

    state one;
    one.Accounts.push_back(signedIn("AAAAAA1", 3600s));
    one.Active = "AAAAAA1";
    seed(*a, one);
    state two;
    two.Accounts.push_back(signedIn("BBBBBB2", 3600s));
    seed(*b, two);

    EXPECT_EQ(stored(*a).Accounts.at(0).ID, "AAAAAA1");
    EXPECT_EQ(stored(*b).Accounts.at(0).ID, "BBBBBB2");
    EXPECT_EQ(platformVault(a->service())->Load().value(), encodeState(stored(*a)));
    EXPECT_EQ(modeOf(tmp.file("one/oauth.lock")), 0600u);
    EXPECT_EQ(modeOf(tmp.file("two/oauth.lock")), 0600u);

    // A second client on the same folder reads the same item.
    auto a2 = newClient(tmp.file("one"));
    auto list = a2->Profiles(bg());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->profiles.size(), 1u);
    EXPECT_EQ(list->profiles[0].Email, "AAAAAA1@example.com");
    EXPECT_EQ(list->active, "AAAAAA1");
    EXPECT_TRUE(list->welcome);
}

TEST(SecretService, MalformedDocumentIsReportedAndKept) {
    test::TempDir tmp;
    auto c = newClient(tmp.path());
    auto vault = platformVault(c->service());
    ASSERT_TRUE(vault->Save("{not json").ok());
    bool ran = false;
    auto s = c->locked(bg(), [&](state&) {
        ran = true;
        return core::ok();
    });
    EXPECT_EQ(message(s), "invalid credential storage");
    EXPECT_FALSE(ran);
    EXPECT_EQ(message(c->Profiles(bg())), "invalid credential storage");
    EXPECT_EQ(message(c->Acknowledge(bg())), "invalid credential storage");
    EXPECT_EQ(vault->Load().value(), "{not json");
}

TEST(Accounts, ProfilesSelectAcknowledge) {
    test::TempDir tmp;
    auto c = newClient(tmp.path());
    state doc;
    doc.HostID = "urn:uuid:h";
    doc.Accounts.push_back(signedIn("LISTED1", 3600s));
    credential unfinished;  // an interrupted sign-in: no subject
    unfinished.ID = "UNFIN22";
    unfinished.PlanEnabled = true;
    doc.Accounts.push_back(unfinished);
    doc.Accounts.push_back(signedIn("LISTED3", 3600s));
    doc.Accounts[2].PlanEnabled = false;
    doc.Active = "UNFIN22";
    seed(*c, doc);

    auto list = c->Profiles(bg());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->profiles.size(), 2u);
    EXPECT_EQ(list->profiles[0].ID, "LISTED1");
    EXPECT_EQ(list->profiles[1].ID, "LISTED3");
    EXPECT_EQ(list->active, "UNFIN22");
    EXPECT_TRUE(list->welcome);  // computed for the active account even though it is not listed

    EXPECT_EQ(message(c->Select(bg(), "UNFIN22")), "account not found");
    EXPECT_EQ(message(c->Select(bg(), "NOPE")), "account not found");
    EXPECT_EQ(message(c->Select(bg(), "")), "account not found");

    ASSERT_TRUE(c->Select(bg(), "LISTED3").ok());
    list = c->Profiles(bg());
    EXPECT_EQ(list->active, "LISTED3");
    EXPECT_FALSE(list->welcome);  // no plan, no notice

    ASSERT_TRUE(c->Select(bg(), "LISTED1").ok());
    EXPECT_TRUE(c->Profiles(bg())->welcome);
    ASSERT_TRUE(c->Acknowledge(bg()).ok());
    EXPECT_FALSE(c->Profiles(bg())->welcome);
    EXPECT_TRUE(stored(*c).Accounts[0].Welcomed);
    EXPECT_FALSE(stored(*c).Accounts[2].Welcomed);
}

TEST(Accounts, AcknowledgeWithoutActiveAccountRewritesUnchanged) {
    test::TempDir tmp;
    auto vault = std::make_shared<MemoryVault>();
    Config cfg;
    cfg.vault = vault;
    auto c = newClient(tmp.path(), cfg);
    state doc;
    doc.HostID = "urn:uuid:h";
    doc.Accounts.push_back(signedIn("LISTED1", 3600s));
    seed(*c, doc);
    std::string before = vault->text;
    int saves = vault->saves;
    ASSERT_TRUE(c->Acknowledge(bg()).ok());
    EXPECT_EQ(vault->saves, saves + 1);
    EXPECT_EQ(vault->text, before);
}

TEST(Locked, StoreFailures) {
    test::TempDir tmp;
    auto vault = std::make_shared<MemoryVault>();
    Config cfg;
    cfg.vault = vault;
    auto c = newClient(tmp.path(), cfg);
    state doc;
    doc.Accounts.push_back(signedIn("LISTED1", 3600s));
    doc.Accounts.push_back(signedIn("LISTED2", 3600s));
    doc.Active = "LISTED1";
    seed(*c, doc);

    // A failing save: the fixed message; the cache follows the document as the operation left it.
    vault->failSave = true;
    EXPECT_EQ(message(c->Select(bg(), "LISTED2")), "could not save credentials");
    EXPECT_EQ(c->Profiles(bg())->active, "LISTED2");
    vault->failSave = false;
    EXPECT_EQ(decodeState(vault->text)->Active, "LISTED1");

    // An unreadable store never falls back to anything, and the cache stays as it was.
    vault->failLoad = true;
    EXPECT_EQ(message(c->Select(bg(), "LISTED1")), "credential storage unavailable: store locked");
    EXPECT_EQ(c->Profiles(bg())->active, "LISTED2");
}

TEST(Locked, WaitsForAnotherHolderAndEndsWithTheContext) {
    test::TempDir tmp;
    auto c = newClient(tmp.path());
    state doc;
    doc.Accounts.push_back(signedIn("LISTED1", 3600s));
    doc.Active = "LISTED1";
    seed(*c, doc);
    ASSERT_EQ(c->Profiles(bg())->active, "LISTED1");

    // A second process holds the lock until its pipe is closed.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::string lockPath = tmp.file("oauth.lock");
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(release[1]);  // or the read below would never see the parent close its end
        ::close(ready[0]);
        int fd = ::open(lockPath.c_str(), O_RDWR);
        char b = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &b, 1);
        (void)!::read(release[0], &b, 1);  // returns once the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');

    // Change the stored document behind the client's back; a blocked operation must not see it.
    state changed = doc;
    changed.Active = "";
    ASSERT_TRUE(platformVault(c->service())->Save(encodeState(changed)).ok());

    auto [ctx, cancel] = core::Context::withCancel(bg());
    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(150ms);
        cancel();
    });
    bool ran = false;
    auto s = c->locked(ctx, [&](state&) {
        ran = true;
        return core::ok();
    });
    canceller.join();
    EXPECT_EQ(message(s), "context canceled");
    EXPECT_FALSE(ran);
    EXPECT_EQ(c->Profiles(bg())->active, "LISTED1");  // cache untouched

    auto [timed, cancelTimed] = core::Context::withTimeout(bg(), 100ms);
    EXPECT_EQ(message(c->Select(timed, "LISTED1")), "context deadline exceeded");

    // Released: the waiting operation proceeds within a poll interval.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        ::close(release[1]);
        ::waitpid(holder, nullptr, 0);
    });
    auto [ctx2, cancel2] = core::Context::withTimeout(bg(), 5s);
    EXPECT_TRUE(c->Select(ctx2, "LISTED1").ok());
    releaser.join();
    ::close(ready[0]);
    EXPECT_EQ(c->Profiles(bg())->active, "LISTED1");
}

// Whether another process could take the lock on path right now.
bool lockableElsewhere(const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(path.c_str(), O_RDWR);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Locked, TheLockBelongsToTheProcess) {
    // Two clients on one folder in one process: the second acquisition succeeds without waiting, and the lock
    // stays held against other processes until the last holder lets go.
    test::TempDir tmp;
    auto vault = std::make_shared<MemoryVault>();
    Config cfg;
    cfg.vault = vault;
    auto a = newClient(tmp.path(), cfg);
    auto b = newClient(tmp.path(), cfg);
    const std::string lockPath = tmp.file("oauth.lock");
    bool inner = false;
    auto s = a->locked(bg(), [&](state&) {
        EXPECT_FALSE(lockableElsewhere(lockPath));
        auto [quick, cancel] = core::Context::withTimeout(bg(), 20s);  // a wait for ourselves never ends
        EXPECT_EQ(message(b->locked(quick, [&](state&) {
                      inner = true;
                      return core::ok();
                  })),
                  "OK");
        EXPECT_FALSE(lockableElsewhere(lockPath));  // still held by a
        return core::ok();
    });
    EXPECT_EQ(message(s), "OK");
    EXPECT_TRUE(inner);
    EXPECT_TRUE(lockableElsewhere(lockPath));

    // The same the other way round, from two threads: b finishes while a still holds the lock.
    std::mutex m;
    std::condition_variable cv;
    bool aInside = false, bDone = false;
    std::thread holder([&] {
        ASSERT_TRUE(a->locked(bg(), [&](state&) {
                         std::unique_lock lock(m);
                         aInside = true;
                         cv.notify_all();
                         cv.wait_for(lock, 5s, [&] { return bDone; });
                         return core::ok();
                     }).ok());
    });
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, 5s, [&] { return aInside; });
    }
    auto [quick, cancel] = core::Context::withTimeout(bg(), 20s);  // a wait for ourselves never ends
    EXPECT_EQ(message(b->Profiles(quick)), "OK");
    EXPECT_FALSE(lockableElsewhere(lockPath));
    {
        std::lock_guard lock(m);
        bDone = true;
        cv.notify_all();
    }
    holder.join();
    EXPECT_TRUE(lockableElsewhere(lockPath));
}

TEST(Locked, LockFileErrorIsReturned) {
    test::TempDir tmp;
    auto c = newClient(tmp.file("cfg"));
    ASSERT_EQ(::mkdir(tmp.file("cfg/oauth.lock").c_str(), 0700), 0);  // cannot be opened for writing
    auto s = c->locked(bg(), [](state&) { return core::ok(); });
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message().find("oauth.lock"), std::string::npos) << s.error().message();
}

}  // namespace
}  // namespace tavrick::chatgpt
