// Quick capture: the line's parsing and the save, on a real store.
#include <gtest/gtest.h>

#include "gui/shell/quick_capture.h"
#include "gui/fixture.h"

namespace tavrick::gui {
namespace {

TEST(CaptureInput, SplitsTitleAndTags) {
    struct tc {
        std::string line, title;
        std::vector<std::string> tags;
    };
    // A word is a tag when a # is followed by nothing but letters, digits, combining marks,
    // hyphens or underscores, and by at least one of them. One other character, as the dot in
    // #beta.2 or the comma in #done, leaves the whole word in the title. A backslash before the #
    // is dropped and the word stays. The remaining words are joined by single spaces.
    const tc cases[] = {
        {"Fix login #auth #Backend", "Fix login", {"auth", "Backend"}},
        {"#urgent call the bank", "call the bank", {"urgent"}},
        {"Write \\#1 retro", "Write #1 retro", {}},
        {"\\#tag stays a word", "#tag stays a word", {}},
        {"Review #beta.2 notes", "Review #beta.2 notes", {}},
        {"Ship #release-2025_q1", "Ship", {"release-2025_q1"}},
        {"#日本語 メモ", "メモ", {"日本語"}},
        {"#a #b", "", {"a", "b"}},
        {"  one   two\tthree \n", "one two three", {}},
        {"line\nbreak\r\nkept", "line break kept", {}},
        {"#x #x task", "task", {"x", "x"}},
        {"#done, later", "#done, later", {}},
        {"C# and a#b", "C# and a#b", {}},
        {"lone # word", "lone # word", {}},
        {"##x heading", "##x heading", {}},
        {"power #x² square", "power square", {"x²"}},         // superscript digit
        {"half #½ cup", "half cup", {"½"}},                   // vulgar fraction
        {"king #Ⅻ era", "king era", {"Ⅻ"}},                   // Roman numeral letter
        {"accent #e\u0301t\u00e9 ok", "accent ok", {"e\u0301t\u00e9"}},  // combining mark
        {"nb\u00a0space", "nb space", {}},                    // non-breaking space splits words
        {"ideo\u3000space #タグ", "ideo space", {"タグ"}},    // ideographic space
        {"bad #ab\xff utf8", "bad #ab\xff utf8", {}},         // invalid UTF-8 is never a tag character
        {"#\xe2\x82 cut", "#\xe2\x82 cut", {}},               // a truncated sequence
        {"", "", {}},
        {"   ", "", {}},
    };
    for (const tc& c : cases) {
        auto got = captureInput(c.line);
        EXPECT_EQ(got.title, c.title) << c.line;
        // Tags come back as typed, in order, with case and repeats kept: "#x #x task" gives x
        // twice. Normalising them is not the parser's work.
        EXPECT_EQ(got.tags, c.tags) << c.line;
        EXPECT_EQ(got.details, "");
        EXPECT_EQ(got.project, "");
    }
}

class Capture : public test::StoreTest {};

TEST_F(Capture, SubmitStoresNormalisedTodoAndReports) {
    quickCapture q;
    q.store = store.get();
    std::vector<journal::Todo> saved;
    int hides = 0;
    q.saved = [&](const journal::Todo& t) { saved.push_back(t); };
    q.hide = [&] { ++hides; };

    // The line holds two tags and no title. A refused submit keeps the text as a draft for
    // correction and does not hide the panel.
    EXPECT_FALSE(q.submit("#a #b"));
    EXPECT_EQ(q.err, "A title is required.");
    EXPECT_EQ(q.text, "#a #b");
    EXPECT_TRUE(q.hasDraft());
    EXPECT_EQ(hides, 0);

    EXPECT_TRUE(q.submit("Fix login #auth #Backend #auth"));
    EXPECT_EQ(q.text, "");
    EXPECT_EQ(q.err, "");
    EXPECT_FALSE(q.hasDraft());
    EXPECT_EQ(hides, 1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Title, "Fix login");
    EXPECT_EQ(saved[0].Tags, (std::vector<std::string>{"auth", "backend"}));
    auto todos = store->ListTodos({});
    ASSERT_TRUE(todos.ok());
    // Exactly one row also shows that the refused submit before it stored nothing.
    ASSERT_EQ(todos->size(), 1u);
    EXPECT_TRUE((*todos)[0].open());
}

TEST_F(Capture, StoreFailureKeepsTextAndRetrySucceeds) {
    // The saved callback is left unset here, so the successful retry also covers a submit without
    // it.
    quickCapture q;
    q.store = store.get();
    int hides = 0;
    q.hide = [&] { ++hides; };
    recorder->exec("CREATE TRIGGER no_todos BEFORE INSERT ON todos BEGIN SELECT RAISE(ABORT, 'todos are read-only'); END");
    EXPECT_FALSE(q.submit("Call the bank"));
    EXPECT_EQ(q.err, "Operation failed: todos are read-only");
    EXPECT_EQ(q.text, "Call the bank");
    EXPECT_EQ(hides, 0);
    recorder->exec("DROP TRIGGER no_todos");
    // The retry must also clear the error left by the failed attempt.
    EXPECT_TRUE(q.submit("Call the bank"));
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(q.hasDraft());
    // Includes an ideographic space, so a check for ASCII white space alone would take this for a
    // draft.
    q.text = " \t\u3000 ";
    EXPECT_FALSE(q.hasDraft()) << "white space only is no draft";
}

}  // namespace
}  // namespace tavrick::gui
