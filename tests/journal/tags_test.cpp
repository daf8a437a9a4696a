#include "fixture.h"

namespace tavrick::journal {
namespace {

TEST(NormalizeTags, TrimsLowersDedupesAndSorts) {
    // Blank tags are dropped, so a list of nothing but blanks gives an empty list and no error.
    // Trimming also covers U+3000 and U+00A0, and lowering works beyond ASCII. The order is by
    // bytes, which puts "#release" first and "été" after "zeta".
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> want;
    } cases[] = {
        {{" Backend ", "backend", "API", ""}, {"api", "backend"}},
        {{"#Release", "ÉTÉ", "\u3000zeta\u00a0"}, {"#release", "zeta", "été"}},
        {{}, {}},
        {{"  ", ""}, {}},
    };
    for (const auto& c : cases) {
        auto got = normalizeTags(c.in);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, c.want);
    }
    // One bad tag refuses the whole list: "ok" beside "a,b" does not come back as a partial
    // result.
    for (std::vector<std::string> bad : {std::vector<std::string>{"ok", "a,b"}, {"line\nbreak"}, {"c\rr"}}) {
        auto got = normalizeTags(bad);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(), "tags cannot contain commas or newlines");
    }
    EXPECT_EQ(tagsJSON({"api", "docs"}), R"(["api","docs"])");
    EXPECT_EQ(tagsJSON({}), "[]");
}

TEST(DecodeTags, EscapesReadBackUnchanged) {
    // The compact shape takes a fast path; every escape must leave it for the full parser.
    struct Case {
        // Raw literals hand the decoder its backslashes untouched, while the wanted values use
        // ordinary C++ escapes. In "ends\\" the last backslash is itself escaped, so the quote
        // after it does close the string. A scan that looked just one character back would run on
        // into "next".
        const char* json;
        std::vector<std::string> want;
    } cases[] = {
        {R"(["api","docs"])", {"api", "docs"}},
        {R"([ "a" , "b" ])", {"a", "b"}},
        {R"([])", {}},
        {R"(["back\\slash"])", {"back\\slash"}},
        {R"(["ends\\"])", {"ends\\"}},
        {R"(["ends\\","next"])", {"ends\\", "next"}},
        {R"(["\\"])", {"\\"}},
        {R"(["say \"hi\""])", {"say \"hi\""}},
        {R"(["\""])", {"\""}},
        {R"(["caf\u00e9"])", {"café"}},
        {R"(["a\/b","tab\tx"])", {"a/b", "tab\tx"}},
        {R"(["plain","\\n is not a newline"])", {"plain", "\\n is not a newline"}},
    };
    for (const auto& c : cases) {
        // Starting with a leftover value proves that decoding replaces the vector and does not
        // append. The "[]" case would otherwise still hold "stale".
        std::vector<std::string> got{"stale"};
        ASSERT_TRUE(decodeTags(c.json, got).ok()) << c.json;
        EXPECT_EQ(got, c.want) << c.json;
    }
}

TEST_F(StoreTest, StoredTagsWithBackslashesAndQuotesListUnchanged) {
    addEntry("slash", "2025-01-01T01:00:00.000000000Z", R"(["c:\\path\\","x"])");
    addEntry("quote", "2025-01-01T02:00:00.000000000Z", R"(["say \"hi\""])");
    auto list = store->List({});
    ASSERT_TRUE(list.ok()) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    // List returns the newest first, so the 02:00 entry "quote" is at index 0 although it was
    // added second.
    EXPECT_EQ((*list)[0].Tags, (std::vector<std::string>{"say \"hi\""}));
    EXPECT_EQ((*list)[1].Tags, (std::vector<std::string>{"c:\\path\\", "x"}));
    auto t = store->AddTodo("t", "", "", {"dir\\", "plain"});
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(store->GetTodo(t->ID)->Tags, (std::vector<std::string>{"dir\\", "plain"}));
    auto q = store->AddTodo("q", "", "", {"\"quoted\""});
    ASSERT_TRUE(q.ok()) << q.error().message();
    EXPECT_EQ(store->GetTodo(q->ID)->Tags, (std::vector<std::string>{"\"quoted\""}));
}

TEST_F(StoreTest, TagCountsForEntriesAndTodosByStatus) {
    auto empty = store->TagCounts(false, "");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->Tags.empty());
    EXPECT_EQ(empty->Total, 0);
    EXPECT_EQ(empty->Untagged, 0);

    addEntry("1", "2025-01-01T01:00:00.000000000Z", R"(["b","a"])");
    addEntry("2", "2025-01-01T02:00:00.000000000Z", R"(["b","c"])");
    addEntry("3", "2025-01-01T03:00:00.000000000Z", R"(["a","c"])");
    addEntry("4", "2025-01-01T04:00:00.000000000Z", "[]");
    addEntry("5", "2025-01-01T05:00:00.000000000Z", R"(["a"])");
    // "a" is on entries 1, 3 and 5. "b" and "c" are on two each, and the tie is settled by name.
    // Total counts entries, not uses of tags, so it is 5 with entry 4 as the untagged one.
    auto entries = store->TagCounts(false, "done");  // status ignored for entries
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->Tags, (std::vector<TagCount>{{"a", 3}, {"b", 2}, {"c", 2}}));
    EXPECT_EQ(entries->Total, 5);
    EXPECT_EQ(entries->Untagged, 1);

    auto open = store->AddTodo("open one", "", "", {"x", "y"});
    auto done = store->AddTodo("done one", "", "", {"y"});
    ASSERT_TRUE(store->AddTodo("untagged", "", "", {}).ok());
    ASSERT_TRUE(store->CompleteTodo(done->ID, true).ok());
    struct Case {
        const char* status;
        std::vector<TagCount> tags;
        int64_t total, untagged;
    } cases[] = {
        {"", {{"x", 1}, {"y", 1}}, 2, 1},
        {"open", {{"x", 1}, {"y", 1}}, 2, 1},
        {"done", {{"y", 1}}, 1, 0},
        {"all", {{"y", 2}, {"x", 1}}, 3, 1},
    };
    for (const auto& c : cases) {
        auto got = store->TagCounts(true, c.status);
        ASSERT_TRUE(got.ok()) << c.status;
        EXPECT_EQ(got->Tags, c.tags) << c.status;
        EXPECT_EQ(got->Total, c.total) << c.status;
        EXPECT_EQ(got->Untagged, c.untagged) << c.status;
    }
    auto bad = store->TagCounts(true, "closed");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "status must be open, done, or all");

    auto all = store->Tags();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(*all, (std::vector<std::string>{"a", "b", "c", "y", "x"}));
}

TEST_F(StoreTest, TagCountsSeeEveryChange) {
    addEntry("1", "2025-01-01T01:00:00.000000000Z", R"(["a"])");
    EXPECT_EQ(store->TagCounts(false, "")->Tags, (std::vector<TagCount>{{"a", 1}}));
    // Nothing was written since the last call, so a kept answer has to equal a fresh one.
    EXPECT_EQ(store->TagCounts(false, "")->Tags, (std::vector<TagCount>{{"a", 1}}));
    // A write of the recorder's connection, then one of the store's own.
    addEntry("2", "2025-01-01T02:00:00.000000000Z", R"(["a","b"])");
    auto afterRecorder = store->TagCounts(false, "");
    EXPECT_EQ(afterRecorder->Tags, (std::vector<TagCount>{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(afterRecorder->Total, 2);
    // This changes a row without adding one, so comparing row counts would not be enough to notice
    // it.
    recorder->exec("UPDATE entries SET tags='[]' WHERE id='1'");
    EXPECT_EQ(store->TagCounts(false, "")->Untagged, 1);
    auto t = store->AddTodo("t", "", "", {"c"});
    EXPECT_EQ(store->TagCounts(true, "open")->Tags, (std::vector<TagCount>{{"c", 1}}));
    ASSERT_TRUE(store->CompleteTodo(t->ID, true).ok());
    EXPECT_TRUE(store->TagCounts(true, "open")->Tags.empty());
    EXPECT_EQ(store->TagCounts(true, "done")->Tags, (std::vector<TagCount>{{"c", 1}}));
}

TEST_F(StoreTest, TagsSeeEveryChange) {
    addEntry("1", "2025-01-01T01:00:00.000000000Z", R"(["a"])");
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"a"}));
    addEntry("2", "2025-01-01T02:00:00.000000000Z", R"(["b"])");  // the recorder's connection
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"a", "b"}));
    auto t = store->AddTodo("t", "", "", {"b"});  // the store's own
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"b", "a"}));
    ASSERT_TRUE(store->UpdateTodo(t->ID, std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{"c"}).ok());
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"a", "b", "c"}));
    recorder->exec("UPDATE entries SET tags='not json' WHERE id='1'");
    EXPECT_FALSE(store->Tags().ok()) << "a failure is not hidden by the kept answer";
    recorder->exec("UPDATE entries SET tags='[]' WHERE id='1'");
    EXPECT_EQ(*store->Tags(), (std::vector<std::string>{"b", "c"}));
}

// A row that cannot be decoded fails the whole query. Counting it as untagged would hide the
// damage.
TEST_F(StoreTest, MalformedTagsFailTheCounts) {
    addEntry("bad", "2025-01-01T02:00:00.000000000Z", "not json");
    auto counts = store->TagCounts(false, "");
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().message(), "malformed JSON");
    EXPECT_FALSE(store->Tags().ok());
}

}  // namespace
}  // namespace tavrick::journal
