// The recorder as a user runs it: what add stores, what list shows, and what it refuses.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>

#include "core/text.h"
#include "core/timefmt.h"
#include "fixture.h"
#include "journal/entry.h"
#include "journal/sqlite.h"
#include "journal/store.h"

namespace tavrick::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Strips the trailing newlines and no other whitespace. add prints its id followed by a newline,
// and the bare id is needed to compare with Entry::ID, to splice into SQL or to search for in
// JSON.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Follows one entry with every option set through storage, JSON output and the plain listing, then
// adds simpler entries to exercise keyless rows, limits, filters and text search. The steps share
// one journal, so the expected output of later steps depends on the rows added earlier.
TEST_F(RecorderTest, AddThenListRoundTripsEveryField) {
    fs::create_directory(tmp.file("app"));
    // --project below names this symlink by a relative path, while the expected Project is the
    // real path of its target. Storing the link's own path would make the same folder look like
    // two projects.
    fs::create_directory_symlink(tmp.file("app"), tmp.file("link"));

    // The input is untidy on purpose. The tags " API", "backend" and "api" must come out as "api"
    // and "backend": trimmed, lower-cased and without the duplicate. 10:15:07.5 at +01:00 must be
    // stored as 09:15:07.500000000Z, and the four trailing words are joined by single spaces into
    // the summary. Options appear both as "--tag x" and "--tag=x".
    auto add = tavrick({"-db",        db,
                        "add",        "--kind",
                        "release",    "--tag",
                        " API",       "--tag=backend",
                        "--tag",      "api",
                        "--project",  "link",
                        "--details",  "Line one\nLine two",
                        "--source",   "git:abc123",
                        "--key",      "rel-1.2",
                        "--at",       "2025-03-04T10:15:07.5+01:00",
                        "--timezone", "Europe/Berlin",
                        "Shipped",    "1.2",
                        "to",         "staging"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err, "");
    std::string id = trimmed(add.out);
    // MatchesRegex has to match the whole string, so this also proves that standard output holds
    // one id and one newline and nothing else. Scripts can then capture the id directly.
    EXPECT_THAT(add.out, MatchesRegex("[A-Z2-7]{26}\n"));

    // Designated initializers must follow the order in which Entry declares its fields, so
    // reordering that struct means reordering this list too.
    journal::Entry want{.Tags = {"api", "backend"},
                        .ID = id,
                        .OccurredAt = "2025-03-04T09:15:07.500000000Z",
                        .Timezone = "Europe/Berlin",
                        .Project = real(tmp.file("app")),
                        .Kind = "release",
                        .Summary = "Shipped 1.2 to staging",
                        .Details = "Line one\nLine two",
                        .SourceRef = "git:abc123",
                        .EventKey = "rel-1.2"};
    // Comparing the whole vector checks the row count together with the fields: a second row would
    // fail here as well.
    EXPECT_EQ(entries(db), std::vector<journal::Entry>{want});

    auto json = tavrick({"-db=" + db, "list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The JSON is compared byte for byte: an array even for a single entry, indented by two
    // spaces, keys in toJSON's order, and a final newline. Changing the indent or the key order
    // changes what users' scripts receive.
    EXPECT_EQ(json.out, nlohmann::ordered_json::array({journal::toJSON(want)}).dump(2) + "\n");

    // Without a key the column holds NULL, so keyless entries never collide.
    auto plain =
        tavrick({"add", "--db", db, "--at", "2025-03-05T08:00:00Z", "--timezone", "+05:30", "Plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto plain2 =
        tavrick({"add", "--db", db, "--at", "2025-03-05T08:00:00Z", "--timezone", "+05:30", "Plain"});
    ASSERT_EQ(plain2.status, 0) << plain2.err;
    // Both commands had identical arguments, the instant included, so an id worked out from the
    // entry's content alone would repeat here.
    EXPECT_NE(plain.out, plain2.out);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM entries WHERE event_key IS NULL"), 2);

    // Three entries exist by now, and a limit of 2 drops the older release, so the limit keeps the
    // latest ones. Times are shown in each entry's own zone: 08:00:00Z at +05:30 prints as
    // 13:30:00+05:30.
    auto human = tavrick({"--db=" + db, "list", "--limit", "2"});
    ASSERT_EQ(human.status, 0) << human.err;
    EXPECT_EQ(human.out,
              "2025-03-05T13:30:00+05:30  note  Plain\n"
              "2025-03-05T13:30:00+05:30  note  Plain\n");
    // The filters are combined, and each must match the release entry. The tag and the query are
    // given in another case than the stored text, and --since equal to --until must still cover
    // that whole day. The output drops the half second and shows 09:15:07.5Z as 10:15:07+01:00.
    auto filtered = tavrick({"-db", db, "list", "--tag", "API", "--kind", "release", "--query", "STAGING",
                             "--since", "2025-03-04", "--until", "2025-03-04"});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.out, "2025-03-04T10:15:07+01:00  release  Shipped 1.2 to staging  #api #backend\n");

    // Letters of every script match either case, whatever the query's length.
    for (const char* summary : {"Café ΣΟΦΊΑ", "数据迁移"}) {
        // Both summaries get the same instant, zone and kind, so the queries below can tell the
        // two rows apart by their text alone.
        auto added = tavrick({"add", "--db", db, "--at", "2025-03-06T08:00:00Z", "--timezone", "UTC", summary});
        ASSERT_EQ(added.status, 0) << added.err;
    }
    // The rows pair a query with the full expected output. "É" is a query of a single letter, and
    // "σοφία" must find the capitals with the accent kept. "數據" is the traditional spelling of the
    // stored simplified "数据": case is ignored but the scripts are not converted, so nothing is
    // printed and the status is still 0.
    struct QueryCase {
        const char* query;
        const char* want;
    } queries[] = {
        {"CAFÉ", "2025-03-06T08:00:00Z  note  Café ΣΟΦΊΑ\n"},
        {"É", "2025-03-06T08:00:00Z  note  Café ΣΟΦΊΑ\n"},
        {"σοφία", "2025-03-06T08:00:00Z  note  Café ΣΟΦΊΑ\n"},
        {"数据", "2025-03-06T08:00:00Z  note  数据迁移\n"},
        {"數據", ""},
    };
    for (const auto& q : queries) {
        auto found = tavrick({"-db", db, "list", "--query", q.query});
        ASSERT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, q.want) << q.query;
    }
}

// Covers the values add fills in when options are left out. The blocks write to the same journal,
// so each run's row is found by the id it printed, not by its position or by a row count.
TEST_F(RecorderTest, DefaultsComeFromTheClockTheEnvironmentAndTheGitWorkTree) {
    // Time zone: the option, else TAVRICK_TIMEZONE, else the system zone's name, else its offset.
    struct ZoneCase {
        std::map<std::string, std::optional<std::string>> env;
        std::vector<std::string> args;
        // The zone name that must be stored. In a POSIX rule the number is what is added to local
        // time to reach UTC, so its sign is reversed: "<+03>-3" gives +03:00 and "<-0930>9:30"
        // gives -09:30. The leading colon in ":Europe/Paris" is not part of the name.
        const char* want;
    } zones[] = {
        {{{"TAVRICK_TIMEZONE", "Asia/Tokyo"}, {"TZ", "Europe/Paris"}}, {}, "Asia/Tokyo"},
        {{{"TZ", "America/New_York"}}, {}, "America/New_York"},
        {{{"TZ", ":Europe/Paris"}}, {}, "Europe/Paris"},
        // A POSIX rule names no zone: the offset it gives stands in.
        {{{"TZ", "<+03>-3"}}, {}, "+03:00"},
        {{{"TZ", "<-0930>9:30"}}, {}, "-09:30"},
        {{{"TAVRICK_TIMEZONE", "+05:30"}}, {"--timezone", "UTC"}, "UTC"},
        // "Local" is recorded as the zone it means where the event was recorded.
        {{{"TZ", "Europe/Paris"}}, {"--timezone", "Local"}, "Europe/Paris"},
    };
    for (const auto& c : zones) {
        std::vector<std::string> args{"-db", db, "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("zone");
        auto r = tavrick(args, {.env = c.env});
        ASSERT_EQ(r.status, 0) << c.want << ": " << r.err;
        // The comparison happens inside SQL, so scalar gives 1 when the stored zone equals the
        // expected one. The id in the WHERE clause is needed because rows from the earlier cases
        // are still in the table.
        EXPECT_EQ(scalar(db, "SELECT timezone='" + std::string(c.want) + "' FROM entries WHERE id='" +
                                 trimmed(r.out) + "'"),
                  1)
            << c.want;
    }

    // Kind and instant: "note" and now, with nine fraction digits.
    auto before = std::chrono::system_clock::now();
    auto now = tavrick({"-db", db, "add", "default", "kind"});
    auto after = std::chrono::system_clock::now();
    ASSERT_EQ(now.status, 0) << now.err;
    auto all = entries(db);
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.ID == trimmed(now.out); });
    // Stops the test here if the row is missing, because the lines below dereference the iterator.
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->Kind, "note");
    EXPECT_THAT(it->OccurredAt,
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}Z"));
    auto at = core::parseInstant(it->OccurredAt);
    ASSERT_TRUE(at.ok());
    // The two clock readings taken around the command bracket the stored instant. They are finer
    // than a second, so a value cut down to whole seconds would usually fall before the first one
    // and fail.
    EXPECT_GE(*at, before);
    EXPECT_LE(*at, after);

    // Project: the top of the git work tree around the working folder (".git" a folder, or a file
    // as in linked work trees), none outside one, and none when --project is empty.
    fs::create_directories(tmp.file("repo/.git"));
    fs::create_directories(tmp.file("repo/src/deep"));
    fs::create_directories(tmp.file("linked/sub"));
    // The path in this file leads away from the test's folder, yet the expected project is the
    // folder that holds the file. Finding ".git" is what counts; the pointer is not followed.
    writeFile(tmp.file("linked/.git"), "gitdir: /elsewhere\n");
    // The case run from here expects no project, which holds only while the temporary folder
    // itself lies outside any git work tree.
    fs::create_directories(tmp.file("plain/sub"));
    struct ProjectCase {
        std::string cwd;
        std::vector<std::string> args;
        // The stored project, as a real path. A relative --project is taken from the command's
        // working folder: "../../plain" from repo/src leads to plain, and it wins over the
        // surrounding repo.
        std::string want;
    } projects[] = {
        {tmp.file("repo/src/deep"), {}, real(tmp.file("repo"))},
        {tmp.file("repo"), {}, real(tmp.file("repo"))},
        {tmp.file("linked/sub"), {}, real(tmp.file("linked"))},
        {tmp.file("plain/sub"), {}, ""},
        {tmp.file("repo/src"), {"--project", ""}, ""},
        {tmp.file("repo/src"), {"--project", "../../plain"}, real(tmp.file("plain"))},
    };
    for (const auto& c : projects) {
        std::vector<std::string> args{"-db", db, "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("project");
        auto r = tavrick(args, {.cwd = c.cwd});
        ASSERT_EQ(r.status, 0) << c.cwd << ": " << r.err;
        auto listed = entries(db);
        auto e =
            std::find_if(listed.begin(), listed.end(), [&](const auto& x) { return x.ID == trimmed(r.out); });
        ASSERT_NE(e, listed.end());
        EXPECT_EQ(e->Project, c.want) << c.cwd;
    }
}

// A key is unique within its project. Adding it again succeeds quietly, prints the id of the first
// entry and stores nothing, so a script can repeat its add without making duplicates.
TEST_F(RecorderTest, KeyIsIdempotentPerProjectAndIndependentAcrossProjects) {
    fs::create_directory(tmp.file("a"));
    fs::create_directory(tmp.file("b"));
    // Returns the printed id so that calls can be compared. The checks are EXPECT and not ASSERT
    // because a failing ASSERT returns without a value, which does not compile in a lambda that
    // returns a string.
    auto add = [&](const std::string& project, const std::string& summary) {
        auto r = tavrick({"-db", db, "add", "--project", project, "--key", "deploy-42", summary});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return trimmed(r.out);
    };
    std::string first = add(tmp.file("a"), "Deployed 42");
    EXPECT_EQ(add(tmp.file("a"), "Deployed 42 again"), first);
    // "/." names the same folder, so the path must be normalised before the key is looked up;
    // otherwise this call would make a new entry.
    EXPECT_EQ(add(tmp.file("a") + "/.", "Deployed 42 via another spelling"), first);
    std::string other = add(tmp.file("b"), "Deployed 42 in b");
    std::string none = add("", "Deployed 42 nowhere");
    EXPECT_NE(other, first);
    EXPECT_NE(none, first);
    EXPECT_NE(none, other);
    // The empty project is a scope of its own: the key is separate from those in a and b, but it
    // still repeats within the empty project.
    EXPECT_EQ(add("", "Deployed 42 nowhere again"), none);

    auto all = entries(db);
    // Six adds leave three rows: one for a, one for b and one without a project.
    ASSERT_EQ(all.size(), 3u);
    // The repeat must not overwrite either: the row keeps the summary of the first call.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM entries WHERE id='" + first + "' AND summary='Deployed 42'"),
              1);
}

// A value of "-" for --details reads the text from standard input. Line ends at the very end are
// removed, "\r" included, so "crlf\r\n\r\n" becomes "crlf", while blank lines and indentation
// inside the text stay. Empty input gives empty details and is no error.
TEST_F(RecorderTest, DetailsFromStandardInput) {
    struct Case {
        std::string input;
        std::string want;
    } cases[] = {
        {"Line one\n\n  Line two\n", "Line one\n\n  Line two"},
        {"no newline", "no newline"},
        {"crlf\r\n\r\n", "crlf"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = tavrick({"-db", db, "add", "--details", "-", "from", "stdin"}, {.input = c.input});
        ASSERT_EQ(r.status, 0) << r.err;
        auto all = entries(db);
        auto e = std::find_if(all.begin(), all.end(), [&](const auto& x) { return x.ID == trimmed(r.out); });
        ASSERT_NE(e, all.end());
        EXPECT_EQ(e->Details, c.want) << c.input;
        EXPECT_EQ(e->Summary, "from stdin");
    }
}

// Holds the exact wording of the refusals, which users see, so a reworded message has to be
// changed here too. Bad input gives status 2, unlike a missing or unreadable journal, which gives
// 1 in the tests below.
TEST_F(RecorderTest, BadInputIsRefusedWithOneLineAndStatus2AndNothingWritten) {
    // One plain file serves several refusals: as a project that is no folder, as the parent of an
    // export path, and as an export target that already exists.
    writeFile(tmp.file("file.txt"), "not a folder");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole line after "tavrick: ", or its start when it ends in "…"
        std::map<std::string, std::optional<std::string>> env = {};
    } cases[] = {
        {{"add"}, "summary is required"},
        {{"add", " ", "\t"}, "summary is required"},
        {{"add", "first line\nsecond line"}, "summary must be one line"},
        {{"add", "--kind", "Release", "x"},
         R"(kind "Release" may contain only lower-case letters a-z, digits, "-" and "_")"},
        {{"add", "--kind", "ship it", "x"},
         R"(kind "ship it" may contain only lower-case letters a-z, digits, "-" and "_")"},
        {{"add", "--kind=", "x"}, R"(kind "" may contain only lower-case letters a-z, digits, "-" and "_")"},
        {{"add", "--kind", "d\xc3\xa9ploiement", "x"},
         "kind \"d\xc3\xa9ploiement\" may contain only lower-case letters a-z, digits, \"-\" and \"_\""},
        {{"add", "--tag", "ok", "--tag", "a,b", "x"}, "tags cannot contain commas or newlines"},
        {{"add", "--timezone", "Mars/Base", "x"},
         R"(invalid timezone "Mars/Base": unknown time zone Mars/Base)"},
        {{"add", "--timezone", "+5:30", "x"}, R"(invalid timezone offset "+5:30")"},
        {{"add", "x"}, R"(invalid timezone "Nowhere/Land": …)", {{"TAVRICK_TIMEZONE", "Nowhere/Land"}}},
        {{"add", "--at", "yesterday", "x"},
         "--at must be an RFC 3339 time such as 2025-03-04T10:15:00+01:00: …"},
        {{"add", "--at", "2025-03-04T10:15:00", "x"}, "--at must be an RFC 3339 time such as …"},
        {{"add", "--at", "2025-02-30T10:15:00Z", "x"}, "--at must be an RFC 3339 time such as …"},
        {{"add", "--project", "missing", "x"}, "resolve project: …"},
        {{"add", "--project", "file.txt", "x"}, "project must be a directory"},
        {{"add", "--colour", "red", "x"}, R"(unknown option "--colour" (see tavrick add --help))"},
        {{"add", "x", "--kind"}, "option --kind needs a value (see tavrick add --help)"},
        {{}, "missing command: add, list, git, recap, backup, export or sync (see tavrick --help)"},
        {{"frobnicate"}, R"(unknown command "frobnicate" (commands: add, list, git, recap, backup, export, sync))"},
        {{"--bogus", "add", "x"}, R"(unknown option "--bogus" (see tavrick --help))"},
        {{"list", "--limit", "ten"}, R"(--limit must be a positive whole number, got "ten")"},
        {{"list", "--limit", "-3"}, R"(--limit must be a positive whole number, got "-3")"},
        {{"list", "--since", "2025-1-5"}, "date must be YYYY-MM-DD: …"},
        {{"list", "--since", "3025-01-01"},
         R"(date must be YYYY-MM-DD: parsing time "3025-01-01" as "YYYY-MM-DD": year out of range (1678 to 2261))"},
        {{"list", "--until", "1600-01-01"}, "date must be YYYY-MM-DD: …"},
        {{"list", "--since", "2025-01-01", "--until", "2262-01-01"}, "date must be YYYY-MM-DD: …"},
        {{"list", "--since", "2025-03-02", "--until", "2025-03-01"}, "since must not be after until"},
        {{"list", "--json=yes"}, "option --json takes no value (see tavrick list --help)"},
        {{"list", "extra"}, R"(list takes no arguments, got "extra")"},
        {{"list"}, R"(invalid timezone "Nowhere/Land": …)", {{"TAVRICK_TIMEZONE", "Nowhere/Land"}}},
        // The data commands' path is checked before the journal: a wrong one is bad input even when the
        // journal is missing too.
        {{"backup"}, "backup takes one PATH, the new file to write (see tavrick backup --help)"},
        {{"export", "a.json", "b.json"}, "export takes one PATH, the new file to write (see tavrick export --help)"},
        {{"backup", "-"}, "backup writes a database file, not standard output; give its PATH"},
        {{"backup", "missing/copy.db"}, "folder " + core::quote(tmp.file("missing")) + " does not exist"},
        {{"export", "missing/deeper/all.json"}, "folder " + core::quote(tmp.file("missing/deeper")) + " does not exist"},
        {{"export", "file.txt/all.json"}, core::quote(tmp.file("file.txt")) + " is not a folder"},
        {{"export", "file.txt"}, core::quote(tmp.file("file.txt")) + " exists; export writes a new file only"},
        {{"backup", "--bogus", "copy.db"}, R"(unknown option "--bogus" (see tavrick backup --help))"},
        {{"recap", "--week-day", "2026-03-02"}, R"(unknown option "--week-day" (see tavrick recap --help))"},
        {{"recap", "--date", "9999-12-31"}, R"(date "9999-12-31" is out of range: years 1678 to 2261)"},
        {{"recap", "--week", "2026-13-01"}, R"(date must be YYYY-MM-DD, got "2026-13-01")"},
    };
    // The database's folder does not exist yet: refused input must not even create it, nor anything else.
    std::string fresh = tmp.file("absent/journal.db");
    // Taken once, after file.txt is written. Each case is compared with this same state, so
    // something left behind by one case also shows up as a failure in the cases after it.
    const auto before = tree(tmp.path());
    for (const auto& c : cases) {
        std::vector<std::string> args{"-db", fresh};
        // The case's words follow -db, so the row with no words runs tavrick with only a database
        // path and must report the missing command.
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tavrick(args, {.env = c.env});
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << label << ": " << r.err;
        EXPECT_EQ(r.out, "") << label;
        std::string msg = c.message;
        // "…" takes three bytes in UTF-8, hence the 3: in "resolve project: …" it starts at byte
        // 17 of 20, so it ends the text and the 17 bytes before it are compared. Elsewhere in a
        // message it would be compared literally.
        if (auto cut = msg.rfind("…"); cut != std::string::npos && cut + 3 == msg.size()) {
            EXPECT_THAT(r.err, StartsWith("tavrick: " + msg.substr(0, cut))) << label;
            // The start alone would let further lines through, so this checks that the error is
            // exactly one line.
            EXPECT_THAT(r.err, MatchesRegex("[^\n]*\n")) << label;
        } else {
            EXPECT_EQ(r.err, "tavrick: " + msg + "\n") << label;
        }
        EXPECT_FALSE(fs::exists(tmp.file("absent"))) << label;
        EXPECT_EQ(tree(tmp.path()), before) << label;
    }
}

TEST_F(RecorderTest, AMissingJournalIsRefusedAndNeverCreated) {
    // A mistyped path, however it is given, names no journal: every command that only reads one refuses
    // it with one line and status 1, and leaves nothing behind (no journal, no folder, no output file).
    // Only add, git import, the hooks and the app create a journal.
    fs::create_directory(tmp.file("work"));
    // The folder is missing as well as the file, so a command that only prepared the folder would
    // be noticed too.
    const std::string typo = tmp.file("typo/journal.db");
    struct Way {
        const char* name;
        std::vector<std::string> before, after;  // words before and after the command's own
        std::map<std::string, std::optional<std::string>> env;
        // The absolute path the message has to name. The relative case runs in work, so
        // "typo/journal.db" must be reported as work/typo/journal.db, which tells the user where
        // the command really looked.
        std::string path;
    } ways[] = {
        {"-db", {"-db", typo}, {}, {}, typo},
        {"--db= after the command", {}, {"--db=" + typo}, {}, typo},
        {"a relative -db", {"-db", "typo/journal.db"}, {}, {}, tmp.file("work/typo/journal.db")},
        {"TAVRICK_DB", {}, {}, {{"TAVRICK_DB", typo}}, typo},
        {"the default file", {}, {}, {{"XDG_CONFIG_HOME", tmp.file("config")}}, tmp.file("config/quorvane/log.db")},
    };
    // Each of these runs with each way above, 40 runs in all, and the same message is expected
    // from each. A new command that only reads the journal belongs in this list.
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"list", "--json", "--kind", "release"},
        {"backup", tmp.file("copy.db")},
        {"export", tmp.file("all.json")},
        {"export", "-"},
        {"recap"},
        {"recap", "--outline", "--save"},
        {"recap", "--week", "--list-sources", "--json"},
    };
    const auto before = tree(tmp.path());
    for (const auto& way : ways) {
        for (const auto& command : commands) {
            std::vector<std::string> args = way.before;
            args.insert(args.end(), command.begin(), command.end());
            args.insert(args.end(), way.after.begin(), way.after.end());
            auto r = tavrick(args, {.env = way.env, .cwd = tmp.file("work")});
            std::string label = std::string(way.name) + " " + ::testing::PrintToString(command);
            EXPECT_EQ(r.status, 1) << label << ": " << r.err;
            EXPECT_EQ(r.err, "tavrick: no journal at " + core::quote(way.path) +
                                 " (tavrick add and the app create one; check -db and TAVRICK_DB)\n")
                << label;
            EXPECT_EQ(r.out, "") << label;
            // The output files of backup and export lie under the same temporary folder, so this
            // comparison would reveal them as well.
            EXPECT_EQ(tree(tmp.path()), before) << label;
        }
    }
    // add creates it, folders included; then the same commands read it.
    ASSERT_EQ(tavrick({"-db", typo, "add", "first"}).status, 0);
    EXPECT_TRUE(fs::exists(typo));
    auto listed = tavrick({"-db", typo, "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("note  first"));
}

// The commands that only read a journal open it for reading: a file written by an older program (its
// tables alone, no WAL) is read as it is and left as it was, without the tables an app would add.
TEST_F(RecorderTest, ReadingCommandsLeaveTheJournalAsTheyFoundIt) {
    const std::string old = tmp.file("old.db");
    {
        // The inner scope ends this connection before any command opens the file, so the commands
        // meet a database nobody else is using.
        journal::sqlite::Conn c;
        ASSERT_TRUE(c.open(old));
        ASSERT_TRUE(c.exec(journal::kSchema));
        // Written with plain SQL and not through add, so that the file holds only what kSchema
        // creates and this one row.
        ASSERT_TRUE(c.exec("INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,"
                           "source_ref,event_key) VALUES ('e1','2025-01-02T03:04:05.000000000Z','UTC','/p','[]',"
                           "'release','shipped it','','',NULL)"));
    }
    // Gives the sorted names of everything in the database, joined by commas. One added table or
    // index changes the string, so comparing it before and after a command shows whether the
    // schema was touched.
    auto schema = [&] {
        journal::sqlite::Conn c;
        EXPECT_TRUE(c.open(old, true));
        auto st = c.prepare("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)");
        EXPECT_TRUE(st && st->step());
        return std::string(st->text(0));
    };
    const std::string before = schema();
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--query", "shipped"}, {"backup", tmp.file("copy.db")}, {"export", tmp.file("all.json")}};
    // Each command runs once, which matters for export: it refuses to write to a file that already
    // exists.
    for (const auto& command : commands) {
        std::vector<std::string> args{"-db", old};
        args.insert(args.end(), command.begin(), command.end());
        auto r = tavrick(args);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(command) << ": " << r.err;
        EXPECT_EQ(schema(), before) << ::testing::PrintToString(command);
        // SQLite keeps a "-wal" file beside a database in WAL mode, so finding one would mean the
        // command had changed how the old file is used.
        EXPECT_FALSE(fs::exists(old + "-wal")) << ::testing::PrintToString(command);
    }
    EXPECT_THAT(tavrick({"-db", old, "list"}).out, HasSubstr("shipped it"));
}

// Failures of the journal itself give status 1, with nothing on standard output, for a command
// that writes and for one that reads.
TEST_F(RecorderTest, DatabaseErrorsExitWith1) {
    // The text is longer than SQLite's 100-byte header, so SQLite reads it and finds no database.
    // An empty file would not do here, since SQLite takes that for a new database.
    writeFile(tmp.file("text.db"), std::string(4096, 'x'));
    writeFile(tmp.file("plainfile"), "x");
    struct Case {
        std::string db;
        std::string addMessage, listMessage;
    } cases[] = {
        {tmp.file("text.db"), "tavrick: file is not a database\n", "tavrick: file is not a database\n"},
        // add would create the journal and cannot; list reads one and there is none.
        {tmp.file("plainfile/journal.db"), "tavrick: mkdir " + tmp.file("plainfile") + ": Not a directory\n",
         "tavrick: no journal at " + core::quote(tmp.file("plainfile/journal.db")) +
             " (tavrick add and the app create one; check -db and TAVRICK_DB)\n"},
    };
    for (const auto& c : cases) {
        // The first element spells out its type because the braces alone give the loop no element
        // type to deduce.
        for (std::vector<std::string> cmd : {std::vector<std::string>{"add", "x"}, {"list"}}) {
            std::vector<std::string> args{"-db", c.db};
            args.insert(args.end(), cmd.begin(), cmd.end());
            auto r = tavrick(args);
            EXPECT_EQ(r.status, 1) << c.db << " " << cmd[0];
            EXPECT_EQ(r.err, cmd[0] == "add" ? c.addMessage : c.listMessage) << cmd[0];
            EXPECT_EQ(r.out, "");
        }
    }
    // Neither command may replace a file that is not a journal: it must come through add and list
    // byte for byte.
    EXPECT_EQ(readFile(tmp.file("text.db")), std::string(4096, 'x'));
}

TEST_F(RecorderTest, DatabasePathIsResolvedLikeTheApp) {
    // -db (any spelling, before or after the command) wins over TAVRICK_DB; an empty -db counts
    // as not given; without either the default file in the configuration folder is used.
    fs::create_directory(tmp.file("work"));
    std::string a = tmp.file("a/journal.db"), b = tmp.file("b/journal.db");
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        // The file that must hold the new entry. The relative case starts from the working folder,
        // work, and not from the folder the tests run in.
        std::string want;
    } cases[] = {
        {{"-db", a, "add", "x"}, {}, a},
        {{"-db=" + a, "add", "x"}, {}, a},
        {{"--db", a, "add", "x"}, {}, a},
        {{"--db=" + a, "add", "x"}, {}, a},
        {{"add", "-db", a, "x"}, {}, a},
        {{"add", "x", "--db=" + a}, {}, a},
        {{"-db", a, "add", "x"}, {{"TAVRICK_DB", b}}, a},
        {{"-db", "", "add", "x"}, {{"TAVRICK_DB", b}}, b},
        {{"add", "x"}, {{"TAVRICK_DB", b}}, b},
        {{"add", "x"}, {{"XDG_CONFIG_HOME", tmp.file("config")}}, tmp.file("config/quorvane/log.db")},
        {{"-db", "rel/journal.db", "add", "x"}, {}, tmp.file("work/rel/journal.db")},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // The cases reuse the same paths, so the folders are cleared before each run. Without this
        // the count of 1 below would fail from the second case on, or could come from an earlier
        // case.
        for (const auto& dir : {"a", "b", "config", "work/rel"}) fs::remove_all(tmp.file(dir), ec);
        auto r = tavrick(c.args, {.env = c.env, .cwd = tmp.file("work")});
        std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(scalar(c.want, "SELECT COUNT(*) FROM entries"), 1) << label;
        // Reads the expected file back by another route, TAVRICK_DB, and looks for the id that add
        // printed. This ties the entry to this run and shows that add and list agree on the path.
        auto listed = tavrick({"list", "--json"}, {.env = {{"TAVRICK_DB", c.want}}});
        EXPECT_THAT(listed.out, HasSubstr(trimmed(r.out))) << label;
    }
}

TEST_F(RecorderTest, ARepeatedOptionTakesItsLastValue) {
    fs::create_directory(tmp.file("p1"));
    fs::create_directory(tmp.file("p2"));
    std::string a = tmp.file("a.db"), b = tmp.file("b.db");
    // Each option here is given twice with different values, so using a first value shows up in
    // the comparison below. "-08:00" starts with a dash but must still be read as the value of
    // --timezone.
    auto add = tavrick({"-db",        a,          "-db",       b,           "add",      "--kind",
                        "first",      "--kind",   "second",    "--at",      "2025-01-01T00:00:00Z",
                        "--at",       "2025-02-02T02:02:02Z",  "--timezone", "Asia/Tokyo", "--timezone",
                        "-08:00",     "--project", tmp.file("p1"), "--project", tmp.file("p2"), "--source",
                        "s1",         "--source", "s2",        "--key",     "k1",       "--key",
                        "k2",         "--details", "d1",       "--details", "d2",       "x"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_FALSE(fs::exists(a)) << "-db given twice: the later one is used";
    auto listed = entries(b);
    ASSERT_EQ(listed.size(), 1u);
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // between the fields would otherwise split the macro's arguments.
    EXPECT_EQ(listed[0], (journal::Entry{.Tags = {},
                                         .ID = trimmed(add.out),
                                         .OccurredAt = "2025-02-02T02:02:02.000000000Z",
                                         .Timezone = "-08:00",
                                         .Project = real(tmp.file("p2")),
                                         .Kind = "second",
                                         .Summary = "x",
                                         .Details = "d2",
                                         .SourceRef = "s2",
                                         .EventKey = "k2"}));

    // The command's own --db, given twice, wins over the one before the command.
    auto again = tavrick(
        {"-db", a, "add", "--db", a, "--db=" + b, "--kind", "one", "--kind=two", "--at", "2024-01-01T00:00:00Z", "y"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(scalar(b, "SELECT COUNT(*) FROM entries WHERE kind='two' AND summary='y'"), 1);

    // b now holds x from 2025 and y from 2024, and each row's earlier values would give another
    // result: --limit 5 would list both, --kind two would list y, and --since 2025-02-03 would
    // leave x out. 02:02:02Z on 2 February prints as 18:02:02 on the 1st at -08:00.
    struct ListCase {
        std::vector<std::string> args;
        std::string out;
    } lists[] = {
        {{"--db", a, "--db", b, "list", "--limit", "5", "--limit", "1"},
         "2025-02-01T18:02:02-08:00  second  x\n"},
        {{"list", "--db", a, "--db", b, "--kind", "two", "--kind", "second"}, "2025-02-01T18:02:02-08:00  second  x\n"},
        {{"list", "--db", b, "--since", "2025-02-03", "--since", "2025-02-01", "--until", "2025-02-01",
          "--until", "2025-02-02", "--kind", "second"},
         "2025-02-01T18:02:02-08:00  second  x\n"},
    };
    for (const auto& c : lists) {
        // list reads this zone too, so setting it keeps the day limits of --since and --until the
        // same on any machine.
        auto r = tavrick(c.args, {.env = {{"TAVRICK_TIMEZONE", "-08:00"}}});
        std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << label;
    }
    EXPECT_FALSE(fs::exists(a));
}

// Asking for help wins over running the command, so "add x -h" prints the usage and adds nothing.
// Only the first line is compared, which leaves the rest of the help free to change.
TEST_F(RecorderTest, HelpForTheCommandAndEachSubcommand) {
    struct Case {
        std::vector<std::string> args;
        const char* firstLine;
    } cases[] = {
        {{"--help"}, "Usage: tavrick [-db PATH] COMMAND [options]"},
        {{"-h"}, "Usage: tavrick [-db PATH] COMMAND [options]"},
        {{"help"}, "Usage: tavrick [-db PATH] COMMAND [options]"},
        {{"add", "--help"}, "Usage: tavrick add [options] SUMMARY..."},
        {{"add", "x", "-h"}, "Usage: tavrick add [options] SUMMARY..."},
        {{"help", "add"}, "Usage: tavrick add [options] SUMMARY..."},
        {{"list", "-help"}, "Usage: tavrick list [options]"},
        {{"help", "list"}, "Usage: tavrick list [options]"},
        {{"git", "--help"}, "Usage: tavrick [-db PATH] git COMMAND [options]"},
        {{"git", "import", "-h"}, "Usage: tavrick [-db PATH] git COMMAND [options]"},
        {{"help", "git"}, "Usage: tavrick [-db PATH] git COMMAND [options]"},
    };
    for (const auto& c : cases) {
        // The default journal would be created under this folder, which does not exist yet, so the
        // check after the loop can tell whether any help request opened a database.
        auto r = tavrick(c.args, {.env = {{"XDG_CONFIG_HOME", tmp.file("config")}}});
        EXPECT_EQ(r.status, 0) << c.firstLine;
        EXPECT_EQ(firstLine(r.out), c.firstLine);
        EXPECT_EQ(r.err, "");
    }
    // Help writes nothing: no database appears at the default place.
    EXPECT_FALSE(fs::exists(tmp.file("config")));
    auto add = tavrick({"add", "--help"});
    // The help must state the same rule for kinds as the refusal message, so users can learn it
    // before they run into it.
    EXPECT_THAT(add.out, HasSubstr("lower-case letters a-z, digits, \"-\" and \"_\""));
}

}  // namespace
}  // namespace tavrick::test
