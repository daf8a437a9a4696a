#include <unistd.h>

#include <filesystem>

#include "core/clock.h"
#include "core/timefmt.h"
#include "fixture.h"

namespace tavrick::journal {
namespace {

// Counts on the recorder's connection, so the answer does not rest on the store's own reads. An
// aggregate without GROUP BY gives exactly one row, hence the single step. The value must be read
// before the statement is finalized.
int64_t todoRows(test::RecorderConn& conn) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(conn.handle(), "SELECT count(*) FROM todos", -1, &st, nullptr);
    sqlite3_step(st);
    int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

TEST_F(StoreTest, AddTodoNormalisesAndStores) {
    // The clock is fixed so that CreatedAt can be compared exactly. The half second comes back as
    // ".5", not padded with zeros.
    core::ScopedClock clock(*core::parseInstant("2025-03-04T05:06:07.5Z"));
    auto t = store->AddTodo("  Write docs  ", "  *keep* me  ", "", {" API", "docs", "api", ""});
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->ID.size(), 26u);
    EXPECT_EQ(t->Title, "Write docs");
    // Only the title is trimmed. Details keep their outer spaces, since they are the user's own
    // text.
    EXPECT_EQ(t->Details, "  *keep* me  ");
    EXPECT_EQ(t->Tags, (std::vector<std::string>{"api", "docs"}));
    EXPECT_EQ(t->CreatedAt, "2025-03-04T05:06:07.5Z");
    EXPECT_FALSE(t->CompletedAt);
    EXPECT_EQ(*store->GetTodo(t->ID), *t);

    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(recorder->handle(), "SELECT tags, completed_at IS NULL FROM todos", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), R"(["api","docs"])");
    EXPECT_EQ(sqlite3_column_int(st, 1), 1);
    sqlite3_finalize(st);

    EXPECT_EQ(toJSON(*t).dump(), R"({"id":")" + t->ID +
                                     R"(","title":"Write docs","details":"  *keep* me  ","project":"","tags":["api","docs"],)"
                                     R"("created_at":"2025-03-04T05:06:07.5Z","completed_at":null})");
}

TEST_F(StoreTest, InvalidTodosWriteNothing) {
    // Each case fails on a single field. For projects, "missing" does not exist at all, while
    // "log.db" exists but is not a directory, and the two give different errors.
    struct Case {
        std::string title, project;
        std::vector<std::string> tags;
        std::string error;  // prefix
    } cases[] = {
        {"   ", "", {}, "title is required"},
        {"ok", "", {"a,b"}, "tags cannot contain commas or newlines"},
        {"ok", dir.file("missing"), {}, "resolve project: lstat " + dir.file("missing") + ": No such file"},
        {"ok", dir.file("log.db"), {}, "project must be a directory"},
    };
    for (const auto& c : cases) {
        auto t = store->AddTodo(c.title, "", c.project, c.tags);
        ASSERT_FALSE(t.ok()) << c.error;
        EXPECT_EQ(t.error().message().substr(0, c.error.size()), c.error);
    }
    // One check after the loop covers all the cases: a row inserted before its validation had
    // finished would be counted here.
    EXPECT_EQ(todoRows(*recorder), 0);
}

TEST_F(StoreTest, ProjectResolvesLinksAndRelativePaths) {
    std::filesystem::create_directories(dir.file("real/app"));
    std::filesystem::create_directory_symlink(dir.file("real/app"), dir.file("link"));
    // The link is given with a trailing slash, and the stored project is still the real folder, so
    // two routes to one folder give one project. The comparison relies on the temporary
    // directory's own path holding no links.
    auto linked = store->AddTodo("t", "", dir.file("link") + "/", {});
    ASSERT_TRUE(linked.ok()) << linked.error().message();
    EXPECT_EQ(linked->Project, dir.file("real/app"));

    // A relative path is joined to the base given as the second argument, and "." and ".." are
    // then folded away.
    auto rel = ProjectPath("real/./app/../app", dir.path());
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(*rel, dir.file("real/app"));
    auto tilde = ProjectPath("~", dir.path());  // not expanded: a folder named "~" under the base
    ASSERT_FALSE(tilde.ok());
    EXPECT_NE(tilde.error().message().find(dir.path() + "/~"), std::string::npos);
}

TEST_F(StoreTest, UpdateTodoChangesOnlyWhatIsGiven) {
    std::filesystem::create_directories(dir.file("proj"));
    auto t = store->AddTodo("title", "details", dir.file("proj"), {"a"});
    ASSERT_TRUE(t.ok());

    // A nullopt leaves its field alone, while a given title is trimmed just as it is on adding.
    auto retitled = store->UpdateTodo(t->ID, " new ", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(retitled.ok());
    EXPECT_EQ(retitled->Title, "new");
    EXPECT_EQ(retitled->Project, dir.file("proj"));
    EXPECT_EQ(retitled->Tags, std::vector<std::string>{"a"});

    // An optional that holds an empty value clears the field. This is why the project is passed as
    // std::string() and the tags as an empty vector, not as nullopt.
    auto cleared = store->UpdateTodo(t->ID, std::nullopt, "", std::string(), std::vector<std::string>{});
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->Details, "");
    EXPECT_EQ(cleared->Project, "");
    EXPECT_TRUE(cleared->Tags.empty());
    EXPECT_EQ(cleared->CreatedAt, t->CreatedAt);

    // Two cases pair the valid title "fine" with a bad field. If the title were written before the
    // other fields were checked, the read at the end would find "fine" instead of "new".
    struct Case {
        std::string id;
        std::optional<std::string> title, project;
        std::optional<std::vector<std::string>> tags;
        std::string error;
    } cases[] = {
        {t->ID, std::nullopt, std::nullopt, std::nullopt, "no todo fields supplied"},
        {t->ID, "  ", std::nullopt, std::nullopt, "title is required"},
        {t->ID, "fine", std::nullopt, std::vector<std::string>{"x\ny"}, "tags cannot contain commas or newlines"},
        {t->ID, "fine", dir.file("nope"), std::nullopt, "resolve project: "},
        {"NOSUCHTODO", "x", std::nullopt, std::nullopt, "todo not found: NOSUCHTODO"},
    };
    for (const auto& c : cases) {
        auto got = store->UpdateTodo(c.id, c.title, std::nullopt, c.project, c.tags);
        ASSERT_FALSE(got.ok()) << c.error;
        EXPECT_EQ(got.error().message().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(store->GetTodo(t->ID)->Title, "new");  // failed updates changed nothing
}

TEST_F(StoreTest, UpdateTodoWithOneFieldKeepsEveryOther) {
    std::filesystem::create_directories(dir.file("proj"));
    std::filesystem::create_directories(dir.file("other"));
    using Tags = std::vector<std::string>;
    // The first four cases change one field each, and the last two change a pair. Tags{} empties
    // the list, whereas nullopt would keep "a" and "b".
    struct Case {
        const char* label;
        std::optional<std::string> title, details, project;
        std::optional<Tags> tags;
        Todo want;  // ID and CreatedAt are the added todo's
    } cases[] = {
        {"title only", "retitled", std::nullopt, std::nullopt, std::nullopt,
         {.Title = "retitled", .Details = "**details**", .Project = dir.file("proj"), .Tags = {"a", "b"}}},
        {"details only", std::nullopt, "new details", std::nullopt, std::nullopt,
         {.Title = "title", .Details = "new details", .Project = dir.file("proj"), .Tags = {"a", "b"}}},
        {"project only", std::nullopt, std::nullopt, dir.file("other"), std::nullopt,
         {.Title = "title", .Details = "**details**", .Project = dir.file("other"), .Tags = {"a", "b"}}},
        {"tags only", std::nullopt, std::nullopt, std::nullopt, Tags{"C"},
         {.Title = "title", .Details = "**details**", .Project = dir.file("proj"), .Tags = {"c"}}},
        {"tags and title", "both", std::nullopt, std::nullopt, Tags{},
         {.Title = "both", .Details = "**details**", .Project = dir.file("proj"), .Tags = {}}},
        {"project and tags", std::nullopt, std::nullopt, std::string(), Tags{"x"},
         {.Title = "title", .Details = "**details**", .Project = "", .Tags = {"x"}}},
    };
    for (auto& c : cases) {
        auto t = store->AddTodo("title", "**details**", dir.file("proj"), {"b", "a"});
        ASSERT_TRUE(t.ok()) << t.error().message();
        c.want.ID = t->ID;
        c.want.CreatedAt = t->CreatedAt;
        auto got = store->UpdateTodo(t->ID, c.title, c.details, c.project, c.tags);
        ASSERT_TRUE(got.ok()) << c.label << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.label;
        // Checks the stored row besides the returned value, which could be right even if the write
        // had lost a field.
        EXPECT_EQ(*store->GetTodo(t->ID), c.want) << c.label;
    }
}

TEST_F(StoreTest, CompleteKeepsTheFirstInstantAndReopens) {
    auto t = store->AddTodo("t", "", "", {});
    {
        core::ScopedClock clock(*core::parseInstant("2025-05-01T10:00:00Z"));
        EXPECT_EQ(store->CompleteTodo(t->ID, true)->CompletedAt, "2025-05-01T10:00:00Z");
    }
    {
        core::ScopedClock clock(*core::parseInstant("2025-05-02T10:00:00Z"));
        EXPECT_EQ(store->CompleteTodo(t->ID, true)->CompletedAt, "2025-05-01T10:00:00Z");
    }
    EXPECT_FALSE(store->CompleteTodo(t->ID, false)->CompletedAt);
    // An unknown ID is an error in both directions. Reopening must not pass quietly just because
    // no row matched.
    for (bool done : {true, false}) {
        auto missing = store->CompleteTodo("MISSING", done);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().message(), "todo not found: MISSING");
    }
    auto get = store->GetTodo("MISSING");
    EXPECT_EQ(get.error().message(), "todo not found: MISSING");
}

TEST_F(StoreTest, ListTodosFiltersAndCounts) {
    std::vector<std::string> made;
    auto add = [&](const char* instant, const char* title, const char* details, std::vector<std::string> tags) {
        core::ScopedClock clock(*core::parseInstant(instant));
        auto t = store->AddTodo(title, details, "", tags);
        made.push_back(t->ID);
        return t->ID;
    };
    auto a = add("2025-01-01T00:00:00Z", "Fix login", "", {"auth"});
    auto b = add("2025-01-02T00:00:00Z", "Docs", "mention FIX", {});
    auto c = add("2025-01-03T00:00:00Z", "Release", "", {"auth", "ops"});
    ASSERT_TRUE(store->CompleteTodo(c, true).ok());

    auto titles = [&](const TodoFilter& f) {
        std::vector<std::string> out;
        auto list = store->ListTodos(f);
        // ASSERT macros return without a value, so they cannot be used in a lambda that returns a
        // vector. The check that follows keeps a failed result from being read.
        EXPECT_TRUE(list.ok()) << list.error().message();
        if (list.ok())
            for (const auto& t : *list) out.push_back(t.Title);
        return out;
    };
    EXPECT_EQ(titles({}), (std::vector<std::string>{"Docs", "Fix login"}));
    EXPECT_EQ(titles({.Status = "done"}), (std::vector<std::string>{"Release"}));
    EXPECT_EQ(titles({.Status = "all"}), (std::vector<std::string>{"Release", "Docs", "Fix login"}));
    // The filter's tag is normalised like a stored one, so " AUTH " finds "auth".
    EXPECT_EQ(titles({.Tag = " AUTH ", .Status = "all"}), (std::vector<std::string>{"Release", "Fix login"}));
    // The query ignores case and looks in details too: "Docs" matches through "mention FIX".
    EXPECT_EQ(titles({.Query = "fix", .Status = "all"}), (std::vector<std::string>{"Docs", "Fix login"}));
    EXPECT_EQ(titles({.Status = "all", .Limit = 1}), (std::vector<std::string>{"Release"}));
    EXPECT_EQ(titles({.Status = "all", .Untagged = true}), (std::vector<std::string>{"Docs"}));

    auto bad = store->ListTodos({.Status = "closed"});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "status must be open, done, or all");

    auto counts = store->TodoCounts({.Tag = "auth", .Status = "done", .Limit = 1});
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->Open, 1);
    EXPECT_EQ(counts->Done, 1);
    auto none = store->TodoCounts({.Query = "nothing"});
    EXPECT_EQ(none->Open + none->Done, 0);
    (void)a, (void)b;
}

TEST_F(StoreTest, SameInstantTodosListByDescendingID) {
    // One clock covers all five adds, so their creation times are equal and only the ID can order
    // them.
    core::ScopedClock clock(*core::parseInstant("2025-01-01T00:00:00Z"));
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(store->AddTodo("t", "", "", {})->ID);
    // Sorting through reverse iterators puts the largest ID first, which is the order the list
    // must have.
    std::sort(ids.rbegin(), ids.rend());
    std::vector<std::string> listed;
    for (const auto& t : *store->ListTodos({})) listed.push_back(t.ID);
    EXPECT_EQ(listed, ids);
}

TEST_F(StoreTest, MalformedTodoTagsFailReads) {
    auto t = store->AddTodo("t", "", "", {});
    // The store is not expected to write such text itself, so the row is damaged from the other
    // connection. A single bad row fails the whole list, not just its own read.
    recorder->exec("UPDATE todos SET tags='{oops' WHERE id='" + t->ID + "'");
    EXPECT_FALSE(store->GetTodo(t->ID).ok());
    EXPECT_FALSE(store->ListTodos({}).ok());
}

}  // namespace
}  // namespace tavrick::journal
