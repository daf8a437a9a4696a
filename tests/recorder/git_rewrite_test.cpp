// History rewrites keep one entry for one piece of work: amend, interactive rebase (reword, squash,
// fixup) and cherry-pick, each made by real git commands with the hooks installed.
#include <gmock/gmock.h>

#include <set>

#include "git_fixture.h"
#include "recorder/git_run.h"

namespace tavrick::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The entries' ids in order, and their keys, so a test can see that an entry is the same one.
std::vector<std::string> ids(const std::vector<journal::Entry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.ID);
    return out;
}

TEST_F(GitTest, AnAmendedCommitKeepsItsEntryWhichFollowsTheNewCommit) {
    install();
    commit("first");
    std::string second = commit("feat(api): second\n\nold body");
    waitHooks();
    auto before = commitEntries();
    ASSERT_EQ(before.size(), 2u);

    gitOK({"commit", "-q", "--amend", "-m", "fix(ui): second, reworded\n\nnew body"});
    std::string reworded = head();
    waitHooks();
    // A content change gives the commit a new patch id as well.
    writeFile(repo + "/late.txt", "late\n");
    gitOK({"add", "late.txt"});
    gitOK({"commit", "-q", "--amend", "--no-edit"});
    std::string changed = head();
    waitHooks();

    auto after = commitEntries();
    ASSERT_EQ(after.size(), 2u) << ::testing::PrintToString(summaries(after));
    EXPECT_EQ(ids(after), ids(before));
    EXPECT_EQ(after[0], before[0]);
    journal::Entry want = before[1];
    want.Summary = "fix(ui): second, reworded";
    want.Details = "new body";
    want.Tags = {"ui"};
    want.SourceRef = "git:" + changed;
    EXPECT_EQ(after[1], want);
    EXPECT_EQ(after[1].EventKey, "git:" + second) << "the key stays that of the first recording";
    EXPECT_NE(reworded, changed);
    EXPECT_EQ(hookLog(), "");
}

TEST_F(GitTest, AnInteractiveRebaseWithRewordSquashAndFixupLeavesOneEntryPerResultingCommit) {
    std::string base = commit("base");
    install();
    commit("A");
    commit("B\n\nbody of B");
    commit("C");
    commit("D");
    commit("E");
    waitHooks();
    auto before = commitEntries();
    ASSERT_EQ(summaries(before), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

    // Reword A; squash C into B (the combined message is kept); fold D into B as a fixup.
    writeFile(tmp.file("editor.sh"),
              "#!/bin/sh\ncase \"$(head -n 1 \"$1\")\" in '#'*) ;; *) sed -i '1s/$/, reworded/' \"$1\" ;; esac\n");
    fs::permissions(tmp.file("editor.sh"), fs::perms(0755));
    auto r = git({"rebase", "-q", "-i", base}, "",
                 {{"GIT_SEQUENCE_EDITOR", "sed -i -e '1s/^pick/reword/' -e '3s/^pick/squash/' -e '4s/^pick/fixup/'"},
                  {"GIT_EDITOR", tmp.file("editor.sh")}});
    ASSERT_EQ(r.status, 0) << r.err;
    waitHooks();

    std::vector<std::string> now;
    for (const auto& line : recorder::lines(gitOK({"log", "--reverse", "--format=%H", base + "..HEAD"}))) now.push_back(line);
    ASSERT_EQ(now.size(), 3u);
    auto after = commitEntries();
    ASSERT_EQ(summaries(after), (std::vector<std::string>{"A, reworded", "B", "E"}));
    EXPECT_EQ(after[1].Details, "body of B\n\nC");
    // The same entries (ids and keys) as before, now naming the rewritten commits.
    EXPECT_EQ(ids(after), (std::vector<std::string>{before[0].ID, before[1].ID, before[4].ID}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].SourceRef, "git:" + now[i]) << i;
        EXPECT_EQ(after[i].EventKey, before[i == 2 ? 4 : i].EventKey) << i;
        EXPECT_EQ(after[i].OccurredAt, before[i == 2 ? 4 : i].OccurredAt) << i;
    }
    EXPECT_EQ(hookLog(), "");

    // Importing the rewritten history afterwards adds only the commit made before install.
    auto imported = rec({"git", "import"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, repo + ": recorded 1 commit, skipped 3 already in the journal\n");  // base
}

TEST_F(GitTest, ACherryPickToAnotherBranchIsTheSamePieceOfWork) {
    writeFile(repo + "/shared.txt", "1\n2\n3\n");
    gitOK({"add", "shared.txt"});
    std::string base = commit("base");
    install();
    std::string fix = commit("fix(api): the fix");
    // A change to shared.txt that will conflict on the release branch.
    writeFile(repo + "/shared.txt", "1\ntwo\n3\n");
    gitOK({"commit", "-q", "-am", "change line two"}, "",
          {{"GIT_AUTHOR_DATE", "@" + std::to_string(nextTime()) + " +0000"}, {"GIT_AUTHOR_EMAIL", kMe}});
    std::string two = head();

    gitOK({"checkout", "-q", "-b", "release", base});
    writeFile(repo + "/shared.txt", "1\ndeux\n3\n");
    gitOK({"commit", "-q", "-am", "line two in French"}, "",
          {{"GIT_AUTHOR_DATE", "@" + std::to_string(nextTime()) + " +0000"}, {"GIT_AUTHOR_EMAIL", kMe}});
    gitOK({"cherry-pick", fix});
    // Resolved differently, the copy's patch differs; -x names the commit it came from.
    EXPECT_NE(git({"cherry-pick", "-x", two}).status, 0);
    writeFile(repo + "/shared.txt", "1\ntwo and deux\n3\n");
    gitOK({"add", "shared.txt"});
    gitOK({"cherry-pick", "--continue"});
    waitHooks();

    auto got = commitEntries();
    ASSERT_EQ(summaries(got), (std::vector<std::string>{"fix(api): the fix", "change line two", "line two in French"}));
    EXPECT_EQ(got[0].SourceRef, "git:" + fix) << "the entry stays with the original";
    EXPECT_EQ(got[1].SourceRef, "git:" + two);

    auto imported = rec({"git", "import", "--all-branches"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, repo + ": recorded 1 commit, skipped 5 already in the journal\n");  // base
}

// Commits made in the same second (a script, a series applied at once) are different pieces of work
// unless their patches are the same.
TEST_F(GitTest, ACommitSharingItsAuthorSecondWithAnEntryIsRecordedUnlessItIsACopy) {
    std::string base = commit("base");
    install();
    std::map<std::string, std::optional<std::string>> sameSecond{
        {"GIT_AUTHOR_DATE", "@" + std::to_string(timeOf(50)) + " +0000"}};
    std::string a = commit("A", "", sameSecond);
    std::string b = commit("B", "", sameSecond);
    gitOK({"checkout", "-q", "-b", "release", base});
    // The same second and the same patch: a copy. Committed in another second, or a cherry-pick made
    // within the second of the original would be the very same commit.
    gitOK({"cherry-pick", a}, "", {{"GIT_COMMITTER_DATE", "@" + std::to_string(timeOf(60)) + " +0000"}});
    waitHooks();
    // Entries of one instant list in no particular order.
    std::set<std::string> sources;
    for (const auto& e : commitEntries()) sources.insert(e.SourceRef);
    EXPECT_EQ(sources, (std::set<std::string>{"git:" + a, "git:" + b}));

    // The same decisions when import finds them all at once.
    db = tmp.file("imported.db");
    auto imported = rec({"git", "import", "--all-branches"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, repo + ": recorded 3 commits, skipped 1 already in the journal\n");
    auto got = summaries(commitEntries());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "base"}));
}

// A rebase rewrites whatever commits the branch holds; only the user's are recorded.
TEST_F(GitTest, ARebaseRecordsNoneOfTheTeammatesCommitsItRewrites) {
    commit("base");
    install();
    gitOK({"checkout", "-q", "-b", "feature"});
    commit("mine 1");
    commit("theirs", "", {{"GIT_AUTHOR_EMAIL", "teammate@example.com"}});
    commit("mine 2");
    gitOK({"checkout", "-q", "main"});
    commit("on main", "", {{"GIT_AUTHOR_EMAIL", "teammate@example.com"}});
    gitOK({"checkout", "-q", "feature"});
    gitOK({"rebase", "-q", "main"});
    // An amend keeps the teammate as the author.
    gitOK({"checkout", "-q", "main"});
    gitOK({"commit", "-q", "--amend", "-m", "on main, reworded"});
    waitHooks();

    auto got = commitEntries();
    ASSERT_EQ(summaries(got), (std::vector<std::string>{"mine 1", "mine 2"}));
    std::vector<std::string> mine;
    for (const auto& line : recorder::lines(gitOK({"log", "--reverse", "--format=%H %s", "main..feature"}))) {
        if (line.find(" mine ") != std::string::npos) mine.push_back(line.substr(0, line.find(' ')));
    }
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(got[0].SourceRef, "git:" + mine[0]);
    EXPECT_EQ(got[1].SourceRef, "git:" + mine[1]);
    EXPECT_EQ(hookLog(), "");
}

// An amend may change the author date or the author: the entry takes the new date (so that a copy
// of the commit is still known by it), or goes when the commit is no longer the user's.
TEST_F(GitTest, AnAmendMovesTheEntryToItsNewAuthorDateOrDropsItWithItsAuthor) {
    std::string base = commit("base");
    install();
    commit("A");
    gitOK({"commit", "-q", "--amend", "--no-edit", "--date=@" + std::to_string(timeOf(40)) + " +0000"});
    std::string redated = head();
    gitOK({"checkout", "-q", "-b", "release", base});
    gitOK({"cherry-pick", redated});
    waitHooks();
    auto got = commitEntries();
    ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(summaries(got));
    EXPECT_EQ(got[0].OccurredAt, entryTime(40));
    EXPECT_EQ(got[0].SourceRef, "git:" + redated);

    gitOK({"checkout", "-q", "main"});
    gitOK({"commit", "-q", "--amend", "--no-edit", "--author=Other <other@example.com>"});
    waitHooks();
    EXPECT_EQ(commitEntries().size(), 0u);
    EXPECT_EQ(hookLog(), "");
}

// A cherry-pick whose conflict was resolved has another patch; without -x it is known by its author
// time and subject.
TEST_F(GitTest, ACherryPickResolvedOnTheWayIsKnownByItsTimeAndSubject) {
    writeFile(repo + "/shared.txt", "1\n2\n3\n");
    gitOK({"add", "shared.txt"});
    std::string base = commit("base");
    install();
    auto dated = [&] {
        return std::map<std::string, std::optional<std::string>>{
            {"GIT_AUTHOR_DATE", "@" + std::to_string(nextTime()) + " +0000"}, {"GIT_AUTHOR_EMAIL", kMe}};
    };
    writeFile(repo + "/shared.txt", "1\ntwo\n3\n");
    gitOK({"commit", "-q", "-am", "change line two"}, "", dated());
    std::string two = head();
    gitOK({"checkout", "-q", "-b", "release", base});
    writeFile(repo + "/shared.txt", "1\ndeux\n3\n");
    gitOK({"commit", "-q", "-am", "line two in French"}, "", dated());
    EXPECT_NE(git({"cherry-pick", two}).status, 0);
    writeFile(repo + "/shared.txt", "1\ntwo and deux\n3\n");
    gitOK({"add", "shared.txt"});
    gitOK({"cherry-pick", "--continue"});
    waitHooks();
    auto got = commitEntries();
    ASSERT_EQ(summaries(got), (std::vector<std::string>{"change line two", "line two in French"}));
    EXPECT_EQ(got[0].SourceRef, "git:" + two);

    db = tmp.file("imported.db");
    auto imported = rec({"git", "import", "--all-branches"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, repo + ": recorded 3 commits, skipped 1 already in the journal\n");
}

}  // namespace
}  // namespace tavrick::test
