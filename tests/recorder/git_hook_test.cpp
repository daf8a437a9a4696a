// Commits recorded by the installed hooks as the user makes them, and the hooks' own care: other
// hooks keep running, versioned hook folders are left alone, a busy database blocks nothing.
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "git_fixture.h"

namespace tavrick::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each commit here differs in one respect that decides whether it is recorded: made before
// install, own address, someone else's address, second address, merge, side branch. The calls to
// commit() count up, base 1, feat 2, other 3, work 4, side 5, which fixes the author times the
// entries are compared with.
TEST_F(GitTest, TheHookRecordsEachOfTheUsersCommitsOnce) {
    std::string base = commit("chore: start");  // before install: left to import
    install();
    gitOK({"config", "--add", "tavrick.email", "Me@Work.example"});
    std::string feat = commit("feat(API)!: add the orders endpoint\n\nPaginated.\nWith tests.");
    std::string other = commit("fix: someone else's", "", {{"GIT_AUTHOR_EMAIL", "other@example.com"}});
    std::string work = commit("docs(readme, api): from the work address", "", {{"GIT_AUTHOR_EMAIL", "me@work.EXAMPLE"}});
    // A merge commit concluded by git commit runs post-commit too: it is not recorded.
    gitOK({"checkout", "-q", "-b", "side", base});
    std::string side = commit("side work");
    gitOK({"checkout", "-q", "main"});
    gitOK({"merge", "-q", "--no-ff", "--no-commit", "side"});
    // The merge carries the user's own address, so being a merge is the one thing that can keep it
    // out of the journal.
    gitOK({"commit", "-q", "-m", "Merge side"}, "", {{"GIT_AUTHOR_EMAIL", kMe}});
    // The workers outlive the git commands that started them, so the journal may be read only
    // after this wait.
    waitHooks();

    auto got = commitEntries();
    // Three remain, feat, work and side: base came before install, other has a foreign address and
    // the merge is skipped.
    ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(summaries(got));
    // The whole entry is compared, with the generated ID copied from the result because it can't
    // be predicted. The scope API becomes the lower-case tag api, while the summary keeps the
    // subject as written. The message splits at the blank line into Summary and Details.
    journal::Entry want{.Tags = {"api"},
                        .ID = got[0].ID,
                        .OccurredAt = entryTime(2),  // the author time
                        .Timezone = "UTC",
                        .Project = repo,
                        .Kind = "commit",
                        .Summary = "feat(API)!: add the orders endpoint",
                        .Details = "Paginated.\nWith tests.",
                        .SourceRef = "git:" + feat,
                        .EventKey = "git:" + feat};
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1].SourceRef, "git:" + work);
    // Tags come back sorted, not in the order of the subject, which names readme first.
    EXPECT_EQ(got[1].Tags, (std::vector<std::string>{"api", "readme"}));
    EXPECT_EQ(got[2].SourceRef, "git:" + side);
    // Workers write here when they can't record a commit, so an empty log shows that the skipped
    // commits were passed over without an error.
    EXPECT_EQ(hookLog(), "");

    auto status = rec({"git", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("capture: on\nhooks: " + repo + "/.git/hooks\n"));
    EXPECT_THAT(status.out, HasSubstr("journal: 3 commits recorded"));
    (void)other;
}

TEST_F(GitTest, HooksAlreadyThereKeepRunningAndUninstallGivesThemBackExactly) {
    fs::create_directories(repo + "/.git/hooks");
    // A post-commit hook that ends with "exit 0" (the block must run before it), and a post-rewrite
    // hook that reads the pairs git gives it.
    const std::string postCommit = "#!/bin/sh\necho committed >> \"$HOME/post-commit.out\"\nexit 0\n";
    // The bash shebang and the comment line must survive the round trip, and cat shows whether the
    // hook still gets git's standard input.
    const std::string postRewrite = "#!/usr/bin/env bash\n# keep\ncat >> \"$HOME/post-rewrite.out\"\n";
    writeFile(repo + "/.git/hooks/post-commit", postCommit);
    writeFile(repo + "/.git/hooks/post-rewrite", postRewrite);
    // The unusual mode 0750 would reveal an install or uninstall that writes the file anew with
    // default permissions.
    fs::permissions(repo + "/.git/hooks/post-commit", fs::perms(0750));
    fs::permissions(repo + "/.git/hooks/post-rewrite", fs::perms(0755));

    install();
    // Taken after the first install, so that the second can be shown to add no further block.
    std::string once = readFile(repo + "/.git/hooks/post-commit");
    auto again = rec({"git", "install"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("already installed"));
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-commit"), once) << "installing twice changes nothing";
    EXPECT_EQ(fs::status(repo + "/.git/hooks/post-commit").permissions(), fs::perms(0750));

    std::string a = commit("first");
    // An amend makes git run post-commit again and then post-rewrite, so both of the user's hooks
    // and both installed blocks take part.
    gitOK({"commit", "-q", "--amend", "-m", "first, amended"});
    std::string amended = head();
    waitHooks();
    EXPECT_EQ(readFile(tmp.file("home/post-commit.out")), "committed\ncommitted\n");
    // Git passes the pair as "old new" on standard input. The user's hook must receive it
    // complete, although the installed block shares the same script and the same input.
    EXPECT_EQ(readFile(tmp.file("home/post-rewrite.out")), a + " " + amended + "\n");
    // The amend moved the existing entry to the new commit. Without the rewrite there would be two
    // entries, "first" and "first, amended".
    ASSERT_EQ(commitEntries().size(), 1u);
    EXPECT_EQ(commitEntries()[0].Summary, "first, amended");

    auto un = rec({"git", "uninstall"});
    ASSERT_EQ(un.status, 0) << un.err;
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-commit"), postCommit);
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-rewrite"), postRewrite);
    EXPECT_EQ(fs::status(repo + "/.git/hooks/post-commit").permissions(), fs::perms(0750));
    // The user's hook adds its third line while the journal stays at one entry, so uninstall took
    // out the recorder and nothing else.
    commit("after uninstall");
    waitHooks();
    EXPECT_EQ(readFile(tmp.file("home/post-commit.out")), "committed\ncommitted\ncommitted\n");
    EXPECT_EQ(commitEntries().size(), 1u);

    // Files that install created are removed again; a hook in another language is refused untouched.
    fs::remove(repo + "/.git/hooks/post-commit");
    // With post-commit deleted, install has to create that file itself, while post-rewrite still
    // holds the user's script. Uninstall must later treat the two differently.
    install();
    ASSERT_TRUE(fs::exists(repo + "/.git/hooks/post-commit"));
    // Installed again with another command (another journal, or tavrick moved): still install's file.
    auto changed = rec({"git", "install", "--db", tmp.file("other.db")});
    ASSERT_EQ(changed.status, 0) << changed.err;
    // Both hooks are reported as installed and not as already installed, because the command in
    // them now names another journal.
    EXPECT_EQ(changed.out, "installed " + repo + "/.git/hooks/post-commit\ninstalled " + repo +
                               "/.git/hooks/post-rewrite\n");
    EXPECT_THAT(readFile(repo + "/.git/hooks/post-commit"), HasSubstr(tmp.file("other.db")));
    // This uninstall runs with the fixture's journal although the hooks name other.db, so the
    // block is recognised whatever command it contains.
    ASSERT_EQ(rec({"git", "uninstall"}).status, 0);
    EXPECT_FALSE(fs::exists(repo + "/.git/hooks/post-commit"));
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-rewrite"), postRewrite);
    const std::string python = "#!/usr/bin/env python3\nprint('hi')\n";
    writeFile(repo + "/.git/hooks/post-commit", python);
    fs::permissions(repo + "/.git/hooks/post-commit", fs::perms(0755));
    auto refused = rec({"git", "install"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("not a shell script"));
    EXPECT_THAT(refused.err, HasSubstr("git hook \"${0##*/}\" \"$@\""));
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-commit"), python);
    // The post-rewrite script alone would have been acceptable. It stays unchanged because the
    // refusal of post-commit comes before the first write.
    EXPECT_EQ(readFile(repo + "/.git/hooks/post-rewrite"), postRewrite) << "nothing written when one is refused";
}

TEST_F(GitTest, AHooksPathInTheWorkTreeIsRefusedWithTheLineForTheHookManager) {
    fs::create_directories(repo + "/.husky");
    writeFile(repo + "/.husky/pre-commit", "#!/bin/sh\nnpm test\n");
    // Committed together with the next commit's file, so that the folder is tracked and the later
    // git status can show that install left the work tree unchanged.
    gitOK({"add", ".husky"});
    commit("chore: husky");
    gitOK({"config", "core.hooksPath", ".husky"});

    auto r = rec({"git", "install"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("core.hooksPath points to " + repo + "/.husky inside the work tree"));
    // The line quotes the launcher, tavrick and the journal path separately. Its output is
    // discarded and "|| :" makes it succeed, so a recorder that fails can't fail the hook.
    EXPECT_THAT(r.err, HasSubstr("\n    '" + std::string(TAVRICK_HOOK_BIN) + "' '" + std::string(TAVRICK_BIN) + "' -db '" + db +
                                 "' git hook \"${0##*/}\" \"$@\" >/dev/null 2>&1 || :\n"));
    // Together with the count below, this shows that pre-commit is still the folder's sole file.
    EXPECT_EQ(fs::directory_iterator(repo + "/.husky")->path().filename(), "pre-commit");
    EXPECT_EQ(std::distance(fs::directory_iterator(repo + "/.husky"), fs::directory_iterator()), 1);
    EXPECT_EQ(gitOK({"status", "--porcelain"}), "");
    // Git ignores .git/hooks while core.hooksPath is set, so a hook written there would never run;
    // install must not fall back to it.
    EXPECT_FALSE(fs::exists(repo + "/.git/hooks/post-commit"));

    // The printed line works when the hook manager runs it.
    std::string line = r.err.substr(r.err.find("\n    ") + 5);
    line = line.substr(0, line.find('\n'));
    writeFile(repo + "/.husky/post-commit", "#!/bin/sh\n" + line + "\n");
    fs::permissions(repo + "/.husky/post-commit", fs::perms(0755));
    std::string c = commit("feat: through the hook manager");
    waitHooks();
    ASSERT_EQ(commitEntries().size(), 1u);
    EXPECT_EQ(commitEntries()[0].SourceRef, "git:" + c);

    // An older install's line runs tavrick without the launcher: it takes the facts and detaches itself.
    std::string direct = line.substr(line.find("' '") + 2);
    // The same text goes into both files, as the hook's name is taken from the script's own file
    // name when it runs.
    for (const char* hook : {"post-commit", "post-rewrite"}) {
        writeFile(repo + "/.husky/" + hook, "#!/bin/sh\n" + direct + "\n");
        fs::permissions(repo + "/.husky/" + hook, fs::perms(0755));
    }
    std::string second = commit("feat: tavrick run directly");
    // Waiting before the amend makes sure that the commit is in the journal first, so what follows
    // tests the move alone and not the order of two workers.
    waitHooks();
    gitOK({"commit", "-q", "--amend", "-m", "feat: tavrick run directly, amended"});
    std::string amended = head();
    waitHooks();
    auto entries = commitEntries();
    ASSERT_EQ(entries.size(), 2u);
    // The entry's two git fields part here: SourceRef follows the amend to the new hash, while
    // EventKey keeps the hash under which the work was first recorded.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const journal::Entry& e) {
        return e.SourceRef == "git:" + amended && e.EventKey == "git:" + second;
    })) << "the amend moved the entry of the commit made before it";

    // A hooks folder outside the work tree is where git runs hooks: install writes there.
    gitOK({"config", "core.hooksPath", tmp.file("shared-hooks")});
    // The folder does not exist yet, so install has to create it. The note about core.hooksPath is
    // still printed, though the install succeeds.
    auto shared = rec({"git", "install"});
    ASSERT_EQ(shared.status, 0) << shared.err;
    EXPECT_TRUE(fs::exists(tmp.file("shared-hooks/post-commit")));
    EXPECT_THAT(shared.out, HasSubstr("core.hooksPath is set"));
}

TEST_F(GitTest, WorktreesEmptyRepositoriesAndDetachedHeads) {
    // The repository has no commit, so HEAD names a branch that does not exist yet. Status and
    // import must both take that as zero commits and not as an error.
    auto empty = rec({"git", "status"});
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_THAT(empty.out, HasSubstr("capture: off"));
    EXPECT_THAT(empty.out, HasSubstr("journal: 0 commits recorded"));
    auto nothing = rec({"git", "import"});
    ASSERT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, repo + ": recorded 0 commits, skipped 0 already in the journal\n");
    install();

    std::string root = commit("the first commit");  // a root commit, in a repository that was empty
    gitOK({"worktree", "add", "-q", tmp.file("wt2"), "-b", "wt2"});
    // The second worktree has its own folder but shares the hooks in the main repository's .git,
    // so no install is needed there.
    std::string inWorktree = commit("in the second worktree", tmp.file("wt2"));
    gitOK({"checkout", "-q", "--detach"});
    std::string detached = commit("on a detached head");
    waitHooks();

    auto got = commitEntries();
    ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(summaries(got));
    EXPECT_EQ(got[0].SourceRef, "git:" + root);
    EXPECT_EQ(got[1].SourceRef, "git:" + inWorktree);
    EXPECT_EQ(got[2].SourceRef, "git:" + detached);
    // Entries are filed under the main work tree's path wherever the commit was made; otherwise
    // one repository would be split over several projects.
    for (const auto& e : got) EXPECT_EQ(e.Project, repo) << "worktrees share the project";

    auto status = rec({"git", "status"}, tmp.file("wt2"));
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("repository: " + real(tmp.file("wt2")) + "\nproject: " + repo));
    EXPECT_THAT(status.out, HasSubstr("capture: on\nhooks: " + repo + "/.git/hooks\n"));
    EXPECT_THAT(status.out, HasSubstr("journal: 3 commits"));
    auto imported = rec({"git", "import", "--all-branches"}, tmp.file("wt2"));
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Two are skipped and not three: main holds the root commit and wt2 adds its own, but the
    // commit on the detached head belongs to no branch, so --all-branches does not reach it.
    EXPECT_THAT(imported.out, HasSubstr("recorded 0 commits, skipped 2"));
}

// Holds the database's write lock, as another writer would.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write and leave the hooks' workers free to go ahead. The journal should exist already, since
    // sqlite3_open would otherwise create an empty file.
    explicit WriteLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLock() { release(); }
    // May be called early and again by the destructor: db_ is null after the first call, so the
    // second does nothing. The rollback leaves the journal as it was.
    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// The hooks' workers of one repository run side by side: held up together (here by another writer),
// they may wake in any order. An amend's rewrite applied before the commit it rewrites was recorded
// would record both commits.
TEST_F(GitTest, HookEventsApplyInTheOrderGitRanThemWhateverOrderTheirWorkersRun) {
    install();
    // Creates the journal with its tables before the first WriteLock, which opens the file through
    // SQLite alone.
    ASSERT_TRUE(journal::Store::Open(db).ok());
    // A wrong order depends on how the workers happen to wake, so a single round could pass by
    // luck; twenty make it likely to show.
    for (std::size_t round = 1; round <= 20; ++round) {
        std::string name = "round " + std::to_string(round);
        {
            // While this is held, one commit and two amends start five hook events: post-commit
            // three times and post-rewrite twice. The scope must end before waitHooks, or the
            // workers would wait for a lock that this thread still holds.
            WriteLock lock(db);
            commit(name);
            gitOK({"commit", "-q", "--amend", "-m", name + ", amended"});
            // The extra file makes the second amend change the content and not just the message,
            // so the entry can't be matched by an unchanged diff.
            writeFile(repo + "/late" + std::to_string(round) + ".txt", "late\n");
            gitOK({"add", "."});
            gitOK({"commit", "-q", "--amend", "-m", name + ", amended twice"});
        }
        waitHooks();
        auto got = commitEntries();
        // One entry per round, so after round 3 there are three. An event applied too early would
        // leave an additional entry for a commit that has been amended away.
        ASSERT_EQ(got.size(), round) << name << ": " << ::testing::PrintToString(summaries(got));
        // An amend keeps the author time, so this round's entry is still the latest and comes
        // last.
        EXPECT_EQ(got.back().Summary, name + ", amended twice");
        EXPECT_EQ(got.back().SourceRef, "git:" + head());
    }
    EXPECT_EQ(hookLog(), "");
}

TEST_F(GitTest, ALockedDatabaseNeitherBlocksACommitNorLosesIt) {
    install();
    // The tables must exist before the lock is taken, so that the worker fails on the lock and on
    // nothing else.
    ASSERT_TRUE(journal::Store::Open(db).ok());
    WriteLock lock(db);

    // Held past the hook's busy time-out (5 s): the commit returns at once, the worker gives up and
    // logs it. A synchronous hook would hold the commit for those 5 s.
    auto start = std::chrono::steady_clock::now();
    std::string lost = commit("made while the journal was locked");
    auto took = std::chrono::steady_clock::now() - start;
    // The limit of 2.5 s lies between a commit that returns at once and one held for the 5 s
    // time-out, with room for a slow machine.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    waitHooks();
    EXPECT_THAT(hookLog(), HasSubstr("post-commit " + repo + " " + lost + ": database is locked"));
    EXPECT_THAT(hookLog(), HasSubstr("tavrick git import will record it"));

    // Released within the time-out: the worker waits and records.
    std::string waited = commit("made just before the lock ended");
    // Gives the worker time to start and meet the lock, yet stays far below its 5 s, so that it
    // has to wait and then succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.release();
    waitHooks();
    // The journal holds just the second commit; the first was given up and is left for the import
    // below.
    ASSERT_EQ(commitEntries().size(), 1u);
    EXPECT_EQ(commitEntries()[0].SourceRef, "git:" + waited);

    // Kept to prove later that the import moved this entry, and did not delete it and record a new
    // one.
    std::string waitedID = commitEntries()[0].ID;

    // An amend while the journal is locked: the rewrite is kept for import, which moves the entry.
    WriteLock again(db);
    writeFile(repo + "/late.txt", "late\n");
    gitOK({"add", "late.txt"});
    gitOK({"commit", "-q", "--amend", "-m", "made just before the lock ended, amended"});
    std::string amended = head();
    waitHooks();
    EXPECT_THAT(hookLog(), HasSubstr("post-rewrite " + repo + " amend of 1 commit: database is locked; "
                                     "tavrick git import will apply it"));
    // Import has to write, so the lock must be gone before it starts.
    again.release();

    auto imported = rec({"git", "import"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The missed rewrite is applied first and moves one entry to the amended commit. The scan then
    // records the lost commit and skips the amended one, as its entry is already there. In the
    // opposite order the amended commit could be recorded a second time.
    EXPECT_EQ(imported.out, repo + ": applied rewrites the hooks had missed: 1 moved, 0 removed, 0 recorded\n" + repo +
                                ": recorded 1 commit, skipped 1 already in the journal\n");
    auto got = commitEntries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].SourceRef, "git:" + lost);
    EXPECT_EQ(got[1].ID, waitedID);
    EXPECT_EQ(got[1].SourceRef, "git:" + amended);
    EXPECT_EQ(got[1].Summary, "made just before the lock ended, amended");

    auto twice = rec({"git", "import"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    // The kept rewrite was used up by the first import, so it is not applied or reported again.
    EXPECT_EQ(twice.out, repo + ": recorded 0 commits, skipped 2 already in the journal\n");
}

}  // namespace
}  // namespace tavrick::test
