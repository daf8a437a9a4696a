// The todo editor keeps stored details as they are: loading them is no undo step, looking at the
// source changes nothing, and Markdown the formatted view would rewrite opens as source.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "gui/pages/todos/todo_editor.h"
#include "gui/pages/todos/todo_fixture.h"

namespace tavrick::gui {
namespace {

class EditorDetails : public test::TodoEditorWindowTest {
  protected:
    // Opens the editor on the one todo "A" with these details.
    void edit(const std::string& details) {
        recorder->exec("DELETE FROM todos");
        insert({"A", "Existing", "2025-03-05T12:00:00Z", "[\"ops\"]", details});
        openTodos();
        press("edit-todo");
        ASSERT_TRUE(ed());
    }
};

TEST_F(EditorDetails, LoadingIsNoUndoStepSoUndoThenSaveKeepsTheStoredDetails) {
    const std::string details = "# Plan\n\n- one\n- two\n\nSome **bold** text, a [link](http://x.y).\n";
    edit(details);
    ASSERT_EQ(ed()->mode, "Formatted");
    EXPECT_FALSE(ed()->doc->isUndoAvailable()) << "right after opening";
    EXPECT_FALSE(rich()->document()->isUndoAvailable());
    // Ctrl+Z in the details, then Ctrl+S.
    rich()->setFocus();
    for (int i = 0; i < 12; ++i) key(rich(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(ed()->dirty);
    EXPECT_FALSE(ed()->richChanged);
    key(rich(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(ed());
    EXPECT_EQ(column("A", "details"), details);

    // The same after a switch to the source and back.
    edit(details);
    press("mode-source");
    press("mode-formatted");
    EXPECT_FALSE(ed()->doc->isUndoAvailable()) << "after a mode switch";
    rich()->setFocus();
    for (int i = 0; i < 12; ++i) key(rich(), Qt::Key_Z, Qt::ControlModifier);
    key(rich(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(ed());
    EXPECT_EQ(column("A", "details"), details);

    // The user's own edits are undone.
    edit(details);
    rich()->setFocus();
    QTest::keyClicks(rich(), "xyz");
    test::settle();
    EXPECT_TRUE(ed()->doc->isUndoAvailable());
    for (int i = 0; i < 12 && ed()->doc->isUndoAvailable(); ++i) key(rich(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ed()->doc->toPlainText().toStdString(), "Plan\none\ntwo\nSome bold text, a link.");
}

// Texts the plain-text source editor holds differently from how it was given them.
const struct {
    const char* name;
    std::string text;
} kAwkward[] = {
    {"no-break space", "a\u00a0b **c**\u00a0"},
    {"CR", "one\rtwo\r"},
    {"CRLF", "- one\r\n- two\r\n"},
    {"line separator", "one\u2028two"},
    {"paragraph separator", "one\u2029two"},
    {"all of them", "a\u00a0b\r\nc\rd\u2028e\u2029f\n\n\u00a0"},
};

TEST_F(EditorDetails, SwitchingModesWithoutEditingLeavesTheDraftCleanAndTheTextByteForByte) {
    for (const auto& c : kAwkward) {
        SCOPED_TRACE(c.name);
        edit(c.text);
        EXPECT_EQ(ed()->mode, "Formatted");
        press("mode-source");
        EXPECT_FALSE(ed()->dirty);
        EXPECT_EQ(ed()->raw, c.text);
        press("mode-formatted");
        press("mode-source");
        EXPECT_FALSE(ed()->dirty);
        EXPECT_EQ(ed()->raw, c.text);
        press("cancel");
        EXPECT_FALSE(ed()) << "closed without asking";

        // A tags-only change with the source shown leaves the details alone.
        edit(c.text);
        press("mode-source");
        type(find("todo-tags"), ", x");
        key(find("todo-tags"), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(ed());
        EXPECT_EQ(column("A", "details"), c.text);

        // An edit in the source changes only what was edited.
        edit(c.text);
        press("mode-source");
        source()->setFocus();
        source()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(source(), "!");
        test::settle();
        EXPECT_TRUE(ed()->dirty);
        EXPECT_EQ(ed()->raw, "!" + c.text);
        key(source(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(column("A", "details"), "!" + c.text);
    }
}

TEST_F(EditorDetails, TablesRulesAndHardBreaksSurviveAnEditInTheFormattedView) {
    edit("Intro  \nnext line\\\nlast line\n\n| a | b |\n|---|--:|\n| 1 | `2` |\n\n***\n\nEnd");
    ASSERT_EQ(ed()->mode, "Formatted");
    EXPECT_FALSE(shown("source-notice"));
    type(rich(), ".");  // the caret is at the end
    EXPECT_TRUE(ed()->richChanged);
    press("save-todo");
    EXPECT_FALSE(ed());
    EXPECT_EQ(column("A", "details"),
              "Intro\\\nnext line\\\nlast line\n\n| a | b |\n| --- | ---: |\n| 1 | `2` |\n\n---\n\nEnd.");
}

TEST_F(EditorDetails, MarkdownTheFormattedViewWouldChangeOpensAsSourceWithALineSayingWhy) {
    const std::string why =
        "These details hold Markdown that the formatted view would change, so they open as source.";
    for (const char* details : {
             "E = mc<sup>2</sup>",                 // a mark the writer has no form for
             "text\n\n<!-- a note to self -->",    // dropped by Qt's import
             "- # a heading in an item",           // a block kind the writer cannot nest
             "> | a |\n> |---|\n> | b |",          // a quoted table
         }) {
        SCOPED_TRACE(details);
        edit(details);
        EXPECT_EQ(ed()->mode, "Source");
        EXPECT_TRUE(shown("source-details"));
        EXPECT_TRUE(shown("source-notice"));
        EXPECT_EQ(text("source-notice").toStdString(), why);
        EXPECT_FALSE(ed()->dirty);
        press("mode-formatted");
        EXPECT_TRUE(shown("source-notice")) << "the reason stays in view";
        press("cancel");
        EXPECT_FALSE(ed());
    }
    edit("plain *text* and `code`");
    EXPECT_EQ(ed()->mode, "Formatted");
    EXPECT_FALSE(shown("source-notice"));
}

}  // namespace
}  // namespace tavrick::gui
