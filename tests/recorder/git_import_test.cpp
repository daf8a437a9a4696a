// tavrick git import: the user's commits already in history, each once; and how commits read.
#include <gmock/gmock.h>

#include <ctime>
#include <functional>

#include "git_fixture.h"
#include "recorder/git_commits.h"

namespace tavrick::test {
namespace {

using ::testing::HasSubstr;

// Gives the UTC day as YYYY-MM-DD, the first ten characters of an entry's time; 86400 gives
// 1970-01-02.
std::string day(long long unixSeconds) {
    return core::formatEntryInstant(core::TimePoint(std::chrono::seconds(unixSeconds))).substr(0, 10);
}

TEST_F(GitTest, ImportRecordsTheUsersCommitsOnceWithinTheDays) {
    // firstTime is 30 days ago, so this is 130 days ago, outside the default 90 days.
    long long old = firstTime - 100 * 86400;
    std::string ancient = commit("from a hundred and thirty days ago", "", {{"GIT_AUTHOR_DATE", "@" + std::to_string(old) + " +0000"}});
    std::string a = commit("A");
    commit("by a teammate", "", {{"GIT_AUTHOR_EMAIL", "teammate@example.com"}});
    gitOK({"checkout", "-q", "-b", "side"});
    std::string side = commit("on a side branch");
    gitOK({"checkout", "-q", "main"});
    std::string b = commit("B");
    // Authored with the user's address, so the merge is left out for being a merge and not for its
    // author.
    gitOK({"merge", "-q", "--no-ff", "-m", "Merge a branch", "side"}, "", {{"GIT_AUTHOR_EMAIL", kMe}});

    // The steps share one journal and run in this order, so each builds on what the earlier ones
    // recorded. The field out is the middle of the printed line, and summaries is the whole
    // journal after the step, not just what the step added.
    struct Step {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> summaries;
    } steps[] = {
        // The current branch, last 90 days: A, the side commit merged into it, B; no merge, no teammate.
        {{}, "recorded 3 commits, skipped 0", {"A", "on a side branch", "B"}},
        {{}, "recorded 0 commits, skipped 3", {"A", "on a side branch", "B"}},
        {{"--until", day(timeOf(1) - 86400)}, "recorded 0 commits, skipped 0", {"A", "on a side branch", "B"}},
        {{"--since", day(old), "--until", day(old)}, "recorded 1 commit, skipped 0",
         {"from a hundred and thirty days ago", "A", "on a side branch", "B"}},
        {{"--since", day(old), "--all-branches"}, "recorded 0 commits, skipped 4",
         {"from a hundred and thirty days ago", "A", "on a side branch", "B"}},
    };
    // The first run fills the journal and the second finds all three there. The third ends its
    // window the day before the first commits, so it neither records nor skips. The fourth picks
    // out the oldest commit alone, and the last covers everything and skips four.
    for (const auto& s : steps) {
        std::vector<std::string> args{"git", "import"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        auto r = rec(args);
        std::string label = ::testing::PrintToString(s.args);
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(r.out, repo + ": " + s.out + " already in the journal\n") << label;
        EXPECT_EQ(summaries(commitEntries()), s.summaries) << label;
    }
    auto got = commitEntries();
    EXPECT_EQ(got[0].SourceRef, "git:" + ancient);
    EXPECT_EQ(got[1].SourceRef, "git:" + a);
    // A is the second call to commit(): the old commit used up number 1 too, although its date was
    // given explicitly.
    EXPECT_EQ(got[1].OccurredAt, entryTime(2));
    EXPECT_EQ(got[2].SourceRef, "git:" + side);
    EXPECT_EQ(got[3].SourceRef, "git:" + b);
}

TEST_F(GitTest, ImportCountsCopiesOnceAndTakesFurtherAddressesAndSeveralRepositories) {
    std::string base = commit("base");
    // Committed an hour before the rest, so that git prints its copy first.
    std::string fix = commit("the fix", "", {{"GIT_COMMITTER_DATE", "@" + std::to_string(std::time(nullptr) - 3600) + " +0000"}});
    // Starts at base, so that the fix is not yet on this branch and the cherry-pick below makes a
    // real second commit.
    gitOK({"checkout", "-q", "-b", "release", base});
    commit("release prep");
    gitOK({"cherry-pick", fix});  // not seen by any hook: the content identity finds the copy
    // This address is not configured yet, so the first import leaves the commit out; it is
    // recorded once the address is added below.
    commit("from work", "", {{"GIT_AUTHOR_EMAIL", "ME@work.example"}});

    std::string second = tmp.file("second");
    gitOK({"init", "-q", "-b", "main", second}, tmp.path());
    // Each repository is judged by its own user.email, so this one counts commits by a different
    // address than the first does.
    gitOK({"config", "user.email", "me@second.example"}, second);
    commit("in the second repository", second, {{"GIT_AUTHOR_EMAIL", "me@second.example"}});

    // Run from a folder that is in no repository, so the --repo options alone decide what is read.
    auto r = rec({"git", "import", "--all-branches", "--repo", repo, "--repo", second}, tmp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // In the first repository base, the fix and the release commit are recorded. The one skipped
    // is the cherry-picked copy, as the two share one piece of work.
    EXPECT_EQ(r.out, repo + ": recorded 3 commits, skipped 1 already in the journal\n" + real(second) +
                         ": recorded 1 commit, skipped 0 already in the journal\n");
    // The original is the one kept, as when the commits are taken oldest first.
    for (const auto& e : commitEntries()) {
        if (e.Summary == "the fix") EXPECT_EQ(e.SourceRef, "git:" + fix);
    }

    // The global configuration is the one in the fixture's private HOME, so further addresses are
    // read from there as well as from the repository.
    gitOK({"config", "--global", "--add", "tavrick.email", "me@work.example"});
    auto again = rec({"git", "import"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The current branch is release. Its newly accepted commit is recorded; base, the release
    // commit and the cherry-picked copy are skipped, the copy because the original on main already
    // has the entry.
    EXPECT_EQ(again.out, repo + ": recorded 1 commit, skipped 3 already in the journal\n");
    EXPECT_EQ(summaries(commitEntries()),
              (std::vector<std::string>{"base", "the fix", "release prep", "from work", "in the second repository"}));
}

// Histories that once slipped through, each in a repository and a journal of its own: the import's
// days are the journal zone's (-10:00 here, so 23:30 there is the next day in UTC), days before
// 1973 (which git would read as seconds since the epoch only from 100000000 on), messages in latin1,
// author dates beyond what an entry's instant holds, and a rewrite left for import whose commit
// was collected since.
TEST_F(GitTest, AwkwardHistoriesImportOnePieceOfWorkPerEntry) {
    const long long kOffset = -10 * 3600;
    // Shifting the clock by the offset before dividing makes the days change at local midnight and
    // not at midnight UTC.
    const long long today = (std::time(nullptr) + kOffset) / 86400;  // the local day, counted from 1970
    // Today counts as one of the 90 days, hence 89 back. Subtracting the negative offset adds ten
    // hours, so the window starts at 10:00 UTC.
    const long long windowStart = (today - 89) * 86400 - kOffset;   // local midnight 89 days ago
    const long long dayD = today - 30;
    // Takes a local day number and not an instant, so day() can print it without shifting it
    // again.
    auto date = [](long long localDay) { return day(localDay * 86400); };
    auto at = [](long long t) { return std::map<std::string, std::optional<std::string>>{
                                    {"GIT_AUTHOR_DATE", "@" + std::to_string(t) + " -1000"}}; };
    auto inZone = [&] {
        // This commit and the next lie half an hour on either side of the window's start, which
        // makes an error of a single hour in the zone visible.
        commit("just before the window", "", at(windowStart - 1800));
        commit("just inside the window", "", at(windowStart + 1800));
        // 23:30 local is 09:30 UTC on the following day. Days counted in UTC would miss it in the
        // case for day D alone and find it in the one that starts a day later.
        commit("at 23:30 on day D", "", at(dayD * 86400 + 23 * 3600 + 1800 - kOffset));
        // About 78 million seconds after 1970, so below the 100000000 from which git takes a bare
        // number as seconds. It is noon in the journal's zone, so the day is 1972-06-22 there too.
        commit("in 1972", "", {{"GIT_AUTHOR_DATE", "1972-06-22 22:00:00 +0000"}});
    };
    // Each make fills whatever repository the fixture's repo names at that moment, so the loop
    // must set repo before it calls it.
    struct Case {
        std::string name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::vector<std::string> want;
        std::string out;  // a part of what import prints on either stream
    } cases[] = {
        {"the default window", inZone, {}, {"just inside the window", "at 23:30 on day D"}, "recorded 2 commits"},
        {"one day", inZone, {"--since", date(dayD), "--until", date(dayD)}, {"at 23:30 on day D"}, "recorded 1 commit,"},
        {"from the next day", inZone, {"--since", date(dayD + 1)}, {}, "recorded 0 commits"},
        {"until the day before", inZone, {"--until", date(dayD - 1)}, {"just inside the window"}, "recorded 1 commit,"},
        {"a day in 1972", inZone, {"--since", "1972-06-22", "--until", "1972-06-22"}, {"in 1972"}, "recorded 1 commit,"},
        {"since 1972", inZone, {"--since", "1972-01-01"},
         {"in 1972", "just before the window", "just inside the window", "at 23:30 on day D"}, "recorded 4 commits"},
        {"latin1 messages",
         [&] {
             gitOK({"config", "i18n.commitEncoding", "latin1"});
             // The literal is split after \xfc because a hex escape takes every hex digit that
             // follows, and the b and e of "ber" would be read as part of it. The bytes must come
             // back as UTF-8 in the entry.
             commit("caf\xe9 \xfc" "ber alles\n\nna\xefve body");
         },
         {}, {"café über alles"}, "recorded 1 commit,"},
        {"an author date past 2262",
         [&] {
             commit("before");
             // Lies between two ordinary commits to show that import reports it, leaves it out and
             // goes on to the next one.
             commit("in the year 9999", "", {{"GIT_AUTHOR_DATE", "@253402214400 +0000"}});
             commit("after");
         },
         {"--since", "1972-01-01"}, {"before", "after"}, "outside the years"},
        {"a missed rewrite whose commit is gone",
         [&] {
             std::string kept = commit("kept");
             // A kept rewrite is filed under the repository's common git folder, so the path has
             // to be in the resolved form for import to find it.
             std::string common = real(repo + "/.git");
             std::filesystem::create_directories(tmp.file("state/tavrick"));
             // The fields are the git folder, the old hash and the new hash, separated by tabs. No
             // commit has the new hash, so import can't move the entry to it and has to drop the
             // line, while the commit that still exists is recorded as usual.
             writeFile(tmp.file("state/tavrick/git-rewrites.pending"),
                       common + "\t" + kept + "\t" + std::string(40, 'e') + "\n");
         },
         {}, {"kept"}, "no longer"},
    };
    for (auto& c : cases) {
        std::string name = c.name;
        for (char& ch : name) ch = ch == ' ' ? '-' : ch;
        // Replacing the fixture's repo and db redirects git(), commit(), rec() and commitEntries()
        // together, so no case sees the commits or entries of another.
        repo = tmp.file(name);
        gitOK({"init", "-q", "-b", "main", repo}, tmp.path());
        gitOK({"config", "user.email", kMe});
        // Resolved only after git init, when the folder exists.
        repo = real(repo);
        c.make();
        db = tmp.file(name + ".db");
        std::vector<std::string> args{"git", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Overrides the UTC of the fixture's environment. Without it the day limits computed above
        // would be ten hours off.
        auto r = rec(args, "", {{"TAVRICK_TIMEZONE", "-10:00"}});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Both streams are searched because the cases look for counts as well as for notes about
        // what was left out.
        EXPECT_THAT(r.out + r.err, HasSubstr(c.out)) << c.name;
        EXPECT_EQ(summaries(commitEntries()), c.want) << c.name;
        // The same import again must record nothing, also where the first run skipped a commit or
        // dropped a rewrite.
        auto again = rec(args, "", {{"TAVRICK_TIMEZONE", "-10:00"}});
        EXPECT_EQ(again.status, 0) << c.name << " again: " << again.err;
        EXPECT_THAT(again.out, HasSubstr("recorded 0 commits")) << c.name << " again";
    }
    EXPECT_EQ(readFile(tmp.file("state/tavrick/git-rewrites.pending")), "") << "the gone rewrite was dropped";
}

TEST_F(GitTest, ImportRefusesBadInputWithoutWriting) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string err;
    } cases[] = {
        {{"--since", "2025-13-01"}, {}, "tavrick: --since: date must be YYYY-MM-DD"},
        {{"--since", "2025-03-02", "--until", "2025-03-01"}, {}, "tavrick: since must not be after until"},
        {{"--repo", "/"}, {}, "tavrick: not in a git work tree: /"},
        {{"stray"}, {}, "tavrick: git import takes no arguments, got \"stray\""},
        {{"--bogus"}, {}, "tavrick: unknown option \"--bogus\""},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{"git", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = rec(args, "", c.env);
        std::string label = ::testing::PrintToString(c.args);
        // Bad options, days and folders all end with status 2, as do the repositories without an
        // address below.
        EXPECT_EQ(r.status, 2) << label;
        std::string want = c.err;
        if (auto at = want.find("REPO"); at != std::string::npos) want.replace(at, 4, repo);
        EXPECT_THAT(r.err, ::testing::StartsWith(want)) << label;
    }
    // A second repository without an address: nothing of the first is written either.
    std::string second = tmp.file("second");
    gitOK({"init", "-q", "-b", "main", second}, tmp.path());
    commit("in the first");
    // The usable repository is named first, so import would already have written its commit if it
    // checked each repository only on reaching it.
    auto both = rec({"git", "import", "--repo", repo, "--repo", second});
    EXPECT_EQ(both.status, 2);
    EXPECT_THAT(both.err, HasSubstr(real(second) + ": no user.email is set"));
    // The journal file does not even exist, so the checks come before it is opened for writing.
    EXPECT_FALSE(std::filesystem::exists(db));

    // The private HOME and the cleared EMAIL variable offer no other address, so with this one
    // gone import can't tell which commits are the user's.
    gitOK({"config", "--unset", "user.email"});
    auto r = rec({"git", "import"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavrick: " + repo + ": no user.email is set, so no commit counts as yours (git config user.email)\n");
}

TEST(GitCommitsTest, ConventionalScopesBecomeTags) {
    struct Case {
        const char* subject;
        std::vector<std::string> tags;
    } cases[] = {
        {"feat(api): add", {"api"}},
        {"fix(UI)!: breaking", {"ui"}},
        {"docs(readme, API): two", {"api", "readme"}},
        {"feat: no scope", {}},
        {"feat(api) missing colon", {}},
        {"feat(api):no space", {}},
        {"(api): no type", {}},
        {"Merge branch 'x' (api): not a type", {}},
        {"feat(): empty", {}},
        {"feat(a(b)): nested", {}},
    };
    // A scope counts when the subject starts with a type, has one plain pair of brackets, perhaps
    // a "!", and then a colon and a space. Its parts are split at commas, lower-cased and sorted,
    // so "docs(readme, API): two" gives api and readme. Other subjects give no tags and no error.
    for (const auto& c : cases) EXPECT_EQ(recorder::scopeTags(c.subject), c.tags) << c.subject;
}

TEST(GitCommitsTest, ReadsGitsLogRecordsAndCherryPickMarks) {
    // A record is hash, parents, address, author time, subject and body, with \x1f between the
    // fields and a NUL at the end. The NUL is added as a character because a C string literal
    // would stop at it. The second record starts with a newline, which must not become part of its
    // hash.
    std::string out = std::string("aa11\x1f") + "p1 p2\x1f" + "Me@x\x1f" + "1700000000\x1f" + "subject\x1f" +
                      "body line\n\nmore\n" + '\0' + "\nbb22\x1f\x1fme@x\x1f" + "5\x1f\x1f" + '\0';
    auto commits = recorder::readCommits(out);
    ASSERT_TRUE(commits.ok()) << commits.error().message();
    ASSERT_EQ(commits->size(), 2u);
    EXPECT_EQ((*commits)[0].hash, "aa11");
    // The parents are kept as a number: "p1 p2" gives 2, which marks a merge, and the empty field
    // of the next record gives 0, a root commit.
    EXPECT_EQ((*commits)[0].parents, 2);
    EXPECT_EQ((*commits)[0].email, "Me@x");
    EXPECT_EQ((*commits)[0].authorTime, 1700000000);
    // The newline at the end of the body is removed, while the blank line inside it stays.
    EXPECT_EQ((*commits)[0].body, "body line\n\nmore");
    EXPECT_EQ((*commits)[1].parents, 0);
    EXPECT_EQ((*commits)[1].subject, "");
    // An entry needs a summary, so the hash stands in when the subject is empty.
    EXPECT_EQ(recorder::commitEntry((*commits)[1], "/p", "UTC").Summary, "bb22") << "an empty message";
    // One field and no closing NUL: input that breaks off is an error and not a shorter commit.
    EXPECT_FALSE(recorder::readCommits("zz\x1f").ok());

    // Read as git prints it, in pieces cut anywhere (a record, a field, the NUL between two).
    for (std::size_t cut = 1; cut < out.size(); ++cut) {
        std::vector<std::string> hashes;
        auto keep = [&](recorder::Commit&& c) {
            hashes.push_back(c.hash + "/" + c.body);
            return core::ok();
        };
        recorder::CommitReader reader;
        // substr shortens the last piece by itself when fewer than cut bytes are left.
        for (std::size_t at = 0; at < out.size(); at += cut) ASSERT_TRUE(reader.feed(out.substr(at, cut), keep).ok());
        // Tells the reader that no more input follows, so a record that is still incomplete could
        // be reported; here the final NUL has closed the last one.
        ASSERT_TRUE(reader.finish(keep).ok());
        EXPECT_EQ(hashes, (std::vector<std::string>{"aa11/body line\n\nmore", "bb22/"})) << "pieces of " << cut;
    }

    // The mark counts when it has a line to itself and names a hexadecimal hash, which may be
    // abbreviated. Text before it on the line, or xyz for the hash, gives an empty result.
    EXPECT_EQ(recorder::cherryPickedFrom("text\n\n(cherry picked from commit 0123abc)"), "0123abc");
    EXPECT_EQ(recorder::cherryPickedFrom("mentions (cherry picked from commit 0123abc)"), "");
    EXPECT_EQ(recorder::cherryPickedFrom("(cherry picked from commit xyz)"), "");
}

TEST(GitEntriesTest, OnlyEntriesRecordedFromGitAreChangedOrRemoved) {
    TempDir tmp;
    auto store = journal::Store::Open(tmp.file("j.db"));
    ASSERT_TRUE(store.ok()) << store.error().message();
    // Rows differ just in the four arguments; the shared "old" and "git:old" make a later change
    // easy to see.
    auto entry = [](std::string id, std::string project, std::string kind, std::string key) {
        return journal::Entry{.ID = id, .OccurredAt = "2025-01-01T00:00:00.000000000Z", .Timezone = "UTC",
                              .Project = project, .Kind = kind, .Summary = "old", .SourceRef = "git:old",
                              .EventKey = key};
    };
    // An entry belongs to git when its kind is commit and its key starts with "git:". The second
    // and third rows each fail one of the two conditions. The last has the same key as the first
    // in another project, which is allowed because keys are unique within a project.
    const journal::Entry rows[] = {
        entry("FROMGIT", "/p", "commit", "git:aa"),
        entry("BYHAND", "/p", "note", "git:bb"),    // a "git:" key given to tavrick add --key
        entry("OTHERKEY", "/p", "commit", "deploy-1"),
        entry("ELSEWHERE", "/q", "commit", "git:aa"),
    };
    auto st = (*store)->withConnection([&](journal::sqlite::Conn& db) -> core::Status {
        for (const auto& e : rows) {
            auto id = journal::insertEntry(db, e);
            if (!id) return id.error();
            EXPECT_EQ(*id, e.ID);
        }
        // A repeated key is not an error: the insert returns the ID of the entry already there, so
        // recording a commit twice is harmless.
        auto again = journal::insertEntry(db, entry("DUPLICATE", "/p", "commit", "git:aa"));
        EXPECT_TRUE(again.ok() && *again == "FROMGIT") << "a taken key gives the entry holding it";

        auto listed = journal::gitEntries(db, "/p");
        if (!listed) return listed.error();
        // Of the three entries in /p just FROMGIT meets both conditions, and the one in /q is
        // outside the project asked for.
        EXPECT_EQ(listed->size(), 1u);
        if (listed->size() == 1) {
            EXPECT_EQ((*listed)[0].EventKey, "git:aa");
            EXPECT_EQ((*listed)[0].SourceRef, "git:old");
        }
        for (const auto& e : rows) {
            journal::Entry changed = e;
            changed.Summary = "new";
            changed.Tags = {"api"};
            changed.SourceRef = "git:new";
            auto updated = journal::updateGitEntry(db, changed);
            if (!updated) return updated.error();
            // The result says whether an entry was changed. For the note and the deploy key it is
            // false without an error, and their rows stay as they were.
            EXPECT_EQ(*updated, e.ID == "FROMGIT" || e.ID == "ELSEWHERE") << e.ID;
        }
        // The key exists but belongs to a note, so the call succeeds and reports that nothing was
        // removed.
        auto gone = journal::removeGitEntry(db, "/p", "git:bb");
        EXPECT_TRUE(gone.ok() && !*gone);
        // Removes the entry of /p and leaves the one in /q with the same key.
        gone = journal::removeGitEntry(db, "/p", "git:aa");
        EXPECT_TRUE(gone.ok() && *gone);
        return core::ok();
    });
    ASSERT_TRUE(st.ok()) << st.error().message();
    auto all = (*store)->List({.Limit = 10});
    ASSERT_TRUE(all.ok());
    std::map<std::string, std::string> summaryByID;
    for (const auto& e : *all) summaryByID[e.ID] = e.Summary + " " + e.SourceRef;
    // FROMGIT is gone, ELSEWHERE has its new text, and the two entries that don't come from git
    // still read as they were inserted.
    EXPECT_EQ(summaryByID, (std::map<std::string, std::string>{
                               {"BYHAND", "old git:old"}, {"OTHERKEY", "old git:old"}, {"ELSEWHERE", "new git:new"}}));
}

}  // namespace
}  // namespace tavrick::test
