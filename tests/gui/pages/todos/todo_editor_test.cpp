// The todo editor: its state on a real store, and its view inside the Todos page.
#include "gui/pages/todos/todo_editor.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <functional>

#include "gui/pages/todos/todo_fixture.h"

namespace tavrick::gui {
namespace {

// Tests drive the editor in two ways. Some call its methods directly on the object from fresh(),
// without the page; the others open the window and go through openTodos, press, type and key, then
// check the widgets, the state behind ed() and the stored row.
class EditorTest : public test::TodoEditorWindowTest {
  protected:
    // Tags in use: ops ×4, frontend ×3, backend ×2, api, docs, opsreview, zeta (ties alphabetical).
    void seedTags() {
        recorder->add(
            {{"e1", test::at(2025, 3, 1, 9, 0), "UTC", "note", "s", "", "", "[\"ops\",\"frontend\"]"},
             {"e2", test::at(2025, 3, 1, 9, 1), "UTC", "note", "s", "", "", "[\"ops\",\"frontend\"]"},
             {"e3", test::at(2025, 3, 1, 9, 2), "UTC", "note", "s", "", "", "[\"ops\",\"backend\"]"},
             {"e4", test::at(2025, 3, 1, 9, 3), "UTC", "note", "s", "", "", "[\"api\",\"zeta\"]"}});
        insert({"A", "Existing", "2025-03-05T12:00:00Z",
                "[\"backend\",\"docs\",\"frontend\",\"ops\",\"opsreview\"]", "", ""});
    }
    todoEditor fresh() { return newTodoEditor(*store, std::nullopt); }
};

TEST_F(EditorTest, SuggestionsForTheTagBeingTyped) {
    seedTags();
    auto e = fresh();
    EXPECT_EQ(e.err, "");
    // The full ranking is kept here, seven tags long. The cut to five happens in matchingTags().
    EXPECT_EQ(e.suggestions,
              (std::vector<std::string>{"ops", "frontend", "backend", "api", "docs", "opsreview", "zeta"}));
    struct tc {
        const char* tags;
        std::vector<std::string> offered;
    };
    // The piece after the last comma is what gets matched, and the pieces before it count as in
    // use. In "frontend,  OP" the piece becomes "op", which finds ops and opsreview. A trailing
    // comma leaves an empty piece that matches everything: "api,docs,zeta,ops," takes four of the
    // seven tags away and offers the other three. Used tags are removed before the cut to five,
    // which is why opsreview moves up in the "ops, " row.
    for (const tc& c : {
             tc{"", {"ops", "frontend", "backend", "api", "docs"}},             // the five most used
             tc{"Fro", {"frontend"}},                                           // lower-cased before matching
             tc{"ops, ", {"frontend", "backend", "api", "docs", "opsreview"}},  // a tag in use is not offered
             tc{"op", {"ops", "opsreview"}},
             tc{"ops", {"opsreview"}},  // the complete tag being typed is in use too
             tc{"frontend,  OP", {"ops", "opsreview"}},
             tc{"api,docs,zeta,ops,", {"frontend", "backend", "opsreview"}},
             tc{"nothing", {}},
         }) {
        e.tags = c.tags;
        EXPECT_EQ(e.matchingTags(), c.offered) << c.tags;
    }
}

TEST_F(EditorTest, SelectTagReplacesOrAppendsThePieceBeingTyped) {
    seedTags();
    auto e = fresh();
    struct tc {
        const char* tags;
        const char* chosen;
        const char* after;
    };
    // An unfinished last piece is replaced: "ops, fro" loses "fro" and gains "frontend, ". A last
    // piece that is already a complete known tag stays, so "ops" with opsreview chosen becomes
    // "ops,opsreview, ". Earlier pieces keep their own case and blanks, as " Api " shows, and the
    // result ends in a comma and a blank, ready for the next tag.
    for (const tc& c :
         {tc{"ops, fro", "frontend", "ops,frontend, "}, tc{"ops", "opsreview", "ops,opsreview, "},
          tc{"", "ops", "ops, "}, tc{"ops, ", "api", "ops,api, "}, tc{" Api , DO", "docs", " Api ,docs, "}}) {
        e.tags = c.tags;
        // Reset for each row, otherwise the flag set by the row before would satisfy the check
        // below.
        e.dirty = false;
        e.selectTag(c.chosen);
        EXPECT_EQ(e.tags, c.after) << c.tags;
        EXPECT_TRUE(e.dirty);
    }
    // Choosing from an empty field: the field holds the tag and a blank, and it is no longer offered.
    e.tags = "";
    e.selectTag(e.matchingTags().front());
    EXPECT_EQ(e.tags, "ops, ");
    // With ops in use, the other tags move up one place and opsreview becomes the fifth.
    EXPECT_EQ(e.matchingTags(),
              (std::vector<std::string>{"frontend", "backend", "api", "docs", "opsreview"}));
}

TEST_F(EditorTest, SuggestionButtonsInTheForm) {
    seedTags();
    // This takes api and zeta out of use and puts one long tag in their place. Among the tags used
    // once the order is now the long one, docs, opsreview, so docs takes the fifth place and
    // opsreview drops out.
    recorder->exec(
        "UPDATE entries SET tags='[\"a-very-long-tag-name-that-goes-on-and-on-and-on\"]' WHERE id='e4'");
    openTodos();
    press("new-todo");
    // Lists the suggestion buttons in reading order. The sort key puts y before x, which holds as
    // long as x stays below 10000. findChildren also returns hidden buttons, hence the visibility
    // test. It is a lambda because the row changes with what is typed.
    auto names = [&] {
        std::vector<std::pair<int, std::string>> found;
        for (auto* b : find("tag-suggestions")->findChildren<QPushButton*>())
            if (b->isVisibleTo(window.get()) && !b->objectName().isEmpty())
                found.emplace_back(b->y() * 10000 + b->x(), b->objectName().toStdString());
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"suggest-ops", "suggest-frontend", "suggest-backend",
                                                 "suggest-a-very-long-tag-name-that-goes-on-and-on-and-on",
                                                 "suggest-docs"}));
    auto* ops = find<QPushButton>("suggest-ops");
    EXPECT_EQ(ops->text(), "#ops");
    EXPECT_EQ(ops->accessibleName(), "Add tag ops");
    EXPECT_EQ(ops->toolTip(), "ops");
    auto* longOne = find<QPushButton>("suggest-a-very-long-tag-name-that-goes-on-and-on-and-on");
    EXPECT_LE(longOne->width(), 160);
    // The label is shortened to fit the width and ends in an ellipsis, while the object name still
    // carries the whole tag.
    EXPECT_TRUE(longOne->text().endsWith(QChar(0x2026))) << longOne->text().toStdString();

    type(find("todo-tags"), "Fro");
    EXPECT_EQ(names(), (std::vector<std::string>{"suggest-frontend"}));
    press("suggest-frontend");
    EXPECT_EQ(find<QLineEdit>("todo-tags")->text(), "frontend, ");
    EXPECT_TRUE(find("todo-tags")->hasFocus());
    EXPECT_TRUE(ed()->dirty);
    // The field now ends in a comma and a blank, so the piece being typed is empty and the ranking
    // is offered again without frontend.
    EXPECT_EQ(names().front(), "suggest-ops");
    type(find("todo-tags"), "zzz");
    EXPECT_FALSE(shown("tag-suggestions")) << "no row when nothing matches";
}

TEST_F(EditorTest, UntouchedFormattedDetailsAreSavedByteForByte) {
    // Markdown that the formatted document would write differently.
    const std::string details =
        "* star item\n*  second*\n\n__bold__ and _it_   \nSetext\n===\n\n    indented\n";
    insert({"A", "Existing", "2025-03-05T12:00:00Z", "[\"ops\"]", details, "/tmp"});
    openTodos();
    press("edit-todo");
    ASSERT_TRUE(ed());
    EXPECT_EQ(ed()->mode, "Formatted");
    EXPECT_TRUE(shown("rich-details"));
    EXPECT_FALSE(ed()->richChanged) << "importing is not an edit";
    EXPECT_FALSE(ed()->dirty);
    EXPECT_EQ(ed()->details(), details);
    // Meanwhile another program changes the details and the project: an untouched field is not sent.
    recorder->exec("UPDATE todos SET details='changed elsewhere', project='/srv' WHERE id='A'");
    type(find("todo-title"), "!");
    press("save-todo");
    EXPECT_FALSE(ed());
    EXPECT_EQ(column("A", "title"), "Existing!");
    EXPECT_EQ(column("A", "details"), "changed elsewhere");
    EXPECT_EQ(column("A", "project"), "/srv");

    // A new todo with the details typed in source mode and never formatted is stored as typed.
    press("new-todo");
    type(find("todo-title"), "New");
    press("mode-source");
    type(source(), "__x__  ");
    press("mode-formatted");
    // Switching to Formatted fills the document from the source text, and that must not count as
    // an edit. If it did, the save below would store the document's own Markdown, with asterisks
    // for bold, instead of the underscores typed.
    EXPECT_FALSE(ed()->richChanged);
    press("save-todo");
    const std::string id = state->todos.selected;
    EXPECT_EQ(column(id, "details"), "__x__  ");
}

TEST_F(EditorTest, EditingOnlyTheTagsSendsTitleAndTags) {
    insert({"A", "Keep me", "2025-03-05T12:00:00Z", "[\"ops\"]", "original details", "/tmp"});
    openTodos();
    press("edit-todo");
    EXPECT_EQ(find<QLineEdit>("todo-tags")->text(), "ops");
    EXPECT_EQ(find<QLineEdit>("todo-project")->text(), "/tmp");
    // The row changes behind the open form, so the checks below can tell a field that was sent
    // from one that was left alone.
    recorder->exec(
        "UPDATE todos SET title='Renamed elsewhere', details='new details', project='/srv' WHERE id='A'");
    type(find("todo-tags"), ", Infra");
    key(find("todo-tags"), Qt::Key_S, Qt::ControlModifier);  // Ctrl+S saves
    EXPECT_FALSE(ed());
    // The field held "ops, Infra". The stored list is lower-cased and sorted, which puts infra
    // first.
    EXPECT_EQ(column("A", "tags"), "[\"infra\",\"ops\"]");
    EXPECT_EQ(column("A", "title"), "Keep me") << "the title is always sent";
    EXPECT_EQ(column("A", "details"), "new details");
    EXPECT_EQ(column("A", "project"), "/srv");
}

TEST_F(EditorTest, BoldShowsAsMarkupInSourceAndComesBack) {
    openTodos();
    press("new-todo");
    auto* r = rich();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->accessibleName(), "Todo details");
    EXPECT_EQ(r->placeholderText(), "Context, links, or your next step…");
    type(r, "make word bold");
    EXPECT_TRUE(ed()->richChanged);
    EXPECT_TRUE(ed()->dirty);
    // Positions 5 to 9 cover "word" in "make word bold".
    QTextCursor c = r->textCursor();
    c.setPosition(5);
    c.setPosition(9, QTextCursor::KeepAnchor);
    r->setTextCursor(c);
    // Qt splits a block into fragments where the character format changes. "word" is a fragment of
    // its own only when its format differs from the text around it; in plain text the whole line
    // is one fragment, nothing matches and the result is false.
    auto boldWord = [&] {
        const QTextBlock b = ed()->doc->firstBlock();
        bool bold = false;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "word") bold = it.fragment().charFormat().fontWeight() >= QFont::Bold;
        return bold;
    };
    // Typing has already set the flag. Clearing it lets the check below show that the toolbar
    // button sets it by itself.
    ed()->richChanged = false;
    press("format-bold");
    EXPECT_TRUE(boldWord());
    EXPECT_TRUE(ed()->richChanged);
    EXPECT_TRUE(r->hasFocus()) << "the toolbar keeps the focus in the editor";
    EXPECT_EQ(r->textCursor().selectedText(), "word") << "and the selection";
    press("mode-source");
    EXPECT_FALSE(shown("rich-details"));
    EXPECT_FALSE(shown("format-toolbar"));
    ASSERT_TRUE(shown("source-details"));
    EXPECT_EQ(source()->toPlainText(), "make **word** bold");
    // Leaving Formatted after an edit writes the document into raw as Markdown, so from here on
    // raw holds the current details.
    EXPECT_EQ(ed()->raw, "make **word** bold");
    EXPECT_TRUE(ed()->dirty) << "switching keeps dirty";

    press("mode-formatted");
    // The flag is down again because the document was just rebuilt from raw and the two agree. The
    // edit itself is still remembered by dirty.
    EXPECT_FALSE(ed()->richChanged);
    EXPECT_EQ(ed()->doc->firstBlock().text(), "make word bold");
    EXPECT_TRUE(boldWord()) << "rebuilt from the Markdown";
    EXPECT_EQ(r->textCursor().position(), static_cast<int>(QString("make word bold").size()))
        << "caret at the end";
}

TEST_F(EditorTest, ListAndCodeToggleOnTheSelectedParagraphs) {
    openTodos();
    press("new-todo");
    auto* r = rich();
    type(r, "one");
    key(r, Qt::Key_Return);
    type(r, "two");
    // Both paragraphs stay selected through the button presses that follow; each toggle acts on
    // the selection as it stands.
    r->selectAll();
    press("format-list");
    EXPECT_NE(ed()->doc->firstBlock().textList(), nullptr);
    // The same list object on both blocks means one list with two items, not two lists of one.
    EXPECT_EQ(ed()->doc->firstBlock().textList(), ed()->doc->lastBlock().textList());
    press("format-list");
    EXPECT_EQ(ed()->doc->firstBlock().textList(), nullptr);
    press("format-code");
    // The fence is a property of each block, so a check of the first block alone would miss a
    // toggle that stopped there.
    for (QTextBlock b = ed()->doc->firstBlock(); b.isValid(); b = b.next())
        EXPECT_TRUE(b.blockFormat().hasProperty(QTextFormat::BlockCodeFence)) << b.text().toStdString();
    // The same properties as an imported code block.
    QTextDocument imported;
    // Qt's own Markdown import serves as the reference, so a block made with the button carries
    // the same fence value as one read from stored details.
    imported.setMarkdown("```\none\ntwo\n```");
    EXPECT_EQ(imported.firstBlock().blockFormat().property(QTextFormat::BlockCodeFence),
              ed()->doc->firstBlock().blockFormat().property(QTextFormat::BlockCodeFence));
    press("format-code");
    // The property has to be gone, not set to an empty value, since hasProperty is what tells a
    // code block from a paragraph here.
    EXPECT_FALSE(ed()->doc->firstBlock().blockFormat().hasProperty(QTextFormat::BlockCodeFence));
    EXPECT_TRUE(ed()->richChanged);
}

TEST_F(EditorTest, BlankTitleIsRefusedBeforeTheStore) {
    openTodos();
    press("new-todo");
    // Blanks alone do not count as a title. The form stays open and dirty with the message shown,
    // and no row is written.
    type(find("todo-title"), "   ");
    press("save-todo");
    ASSERT_TRUE(ed());
    EXPECT_EQ(text("editor-error"), "A title is required.");
    EXPECT_TRUE(shown("editor-error"));
    EXPECT_EQ(todoCount(), 0);
    EXPECT_TRUE(ed()->dirty);
}

TEST_F(EditorTest, StoreFailuresKeepTheFormAndASecondSaveTriesAgain) {
    openTodos();
    press("new-todo");
    type(find("todo-title"), "With a project");
    // Nothing creates this path inside the test's directory, so resolving the project fails during
    // the save.
    type(find("todo-project"), dir.file("missing").c_str());
    press("save-todo");
    ASSERT_TRUE(ed());
    EXPECT_TRUE(text("editor-error").startsWith("resolve project: ")) << text("editor-error").toStdString();
    EXPECT_TRUE(ed()->dirty);
    EXPECT_EQ(todoCount(), 0);
    // clear() is a change made by code, for which Qt emits textChanged but not textEdited. The
    // emptied project has to reach the editor all the same, or the last save would fail on the
    // missing directory again.
    find<QLineEdit>("todo-project")->clear();
    ed()->tags = "bad\rtag";  // a line edit cannot hold it; the state can
    // A failed save leaves the form usable, so the second attempt runs afresh and its message
    // replaces the project error.
    press("save-todo");
    EXPECT_EQ(text("editor-error"), "tags cannot contain commas or newlines");
    ed()->tags = "good";
    press("save-todo");
    EXPECT_FALSE(ed());
    EXPECT_EQ(todoCount(), 1);
}

TEST_F(EditorTest, EscapeClosesAnUntouchedFormAndAsksAfterAnEdit) {
    openTodos();
    press("new-todo");
    key(find("todo-title"), Qt::Key_Escape);
    EXPECT_FALSE(ed()) << "untouched: closed at once";
    EXPECT_FALSE(shown("inline-editor"));

    press("new-todo");
    type(find("todo-title"), "Half a thought");
    key(find("todo-title"), Qt::Key_Escape);
    ASSERT_TRUE(ed());
    // The first Escape on a dirty form raises the question instead of closing. The editor and its
    // text live on underneath, and the save button is hidden until the question is answered.
    EXPECT_TRUE(ed()->confirmDiscard);
    EXPECT_TRUE(shown("discard-question"));
    EXPECT_TRUE(texts(find("discard-question")).contains("Discard this unsaved draft?"));
    EXPECT_FALSE(shown("save-todo"));
    press("keep-editing");
    EXPECT_FALSE(shown("discard-question"));
    EXPECT_EQ(find<QPlainTextEdit>("todo-title")->toPlainText(), "Half a thought");

    // Cancel leads to the same question as Escape; only the answer discard closes the form, and it
    // writes nothing.
    press("cancel");
    press("discard");
    EXPECT_FALSE(ed());
    EXPECT_EQ(todoCount(), 0);

    // Ctrl+S saves from the question too.
    press("new-todo");
    type(find("todo-title"), "Saved from the question");
    key(find("todo-title"), Qt::Key_Escape);
    // The save button is hidden while the question shows, so the shortcut has to work without it.
    key(find("todo-title"), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(ed());
    EXPECT_EQ(todoCount(), 1);
}

TEST_F(EditorTest, AnEditOfAnyOneFieldAsksBeforeItIsDiscarded) {
    insert({"A", "Existing", "2025-03-05T12:00:00Z", "[\"ops\"]", "Details.", "/tmp"});
    openTodos();
    // Each field alone, in an existing todo and in a new one, left by Cancel and by Escape.
    const struct {
        const char* name;
        std::function<QWidget*()> field;
    } fields[] = {
        {"title", [&] { return find("todo-title"); }},
        {"project", [&] { return find("todo-project"); }},
        {"tags", [&] { return find("todo-tags"); }},
        {"formatted details", [&] { return static_cast<QWidget*>(rich()); }},
        {"source details",
         [&] {
             press("mode-source");
             return static_cast<QWidget*>(source());
         }},
    };
    // Five fields, two ways to open and two ways to leave make twenty rounds. Each must end with
    // the form closed, or the next press would not start from a fresh one.
    for (const auto& f : fields) {
        for (const char* open : {"edit-todo", "new-todo"}) {
            for (bool escape : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + " in " + open + (escape ? " by Escape" : " by Cancel"));
                press(open);
                ASSERT_TRUE(ed());
                QWidget* w = f.field();
                type(w, "x");
                if (escape) {
                    key(w, Qt::Key_Escape);
                } else {
                    press("cancel");
                }
                ASSERT_TRUE(ed()) << "asked, not closed";
                EXPECT_TRUE(shown("discard-question"));
                press("discard");
                EXPECT_FALSE(ed());
            }
        }
    }
    EXPECT_EQ(todoCount(), 1);
    EXPECT_EQ(column("A", "tags"), "[\"ops\"]");
    EXPECT_EQ(column("A", "project"), "/tmp");
    EXPECT_EQ(column("A", "details"), "Details.");
}

TEST_F(EditorTest, TagsEndingInACommaStoreNoEmptyTag) {
    seedTags();
    openTodos();
    press("new-todo");
    type(find("todo-title"), "Tagged");
    press("suggest-ops");
    EXPECT_EQ(find<QLineEdit>("todo-tags")->text(), "ops, ");
    press("save-todo");
    // The text "ops, " splits into "ops" and a blank piece, and the blank piece is dropped on the
    // way to the store.
    EXPECT_EQ(column(state->todos.selected, "tags"), "[\"ops\"]");
}

TEST_F(EditorTest, AFailedTagLoadStillOpensTheForm) {
    // The tags of this entry are not valid JSON, which makes reading the tags in use fail.
    recorder->add({{"bad", test::at(2025, 3, 1, 9, 0), "UTC", "note", "s", "", "", "not json"}});
    openTodos();
    // Clears any error left from opening the page, so that what follows comes from opening the
    // form.
    state->err.clear();
    press("new-todo");
    ASSERT_TRUE(ed());
    // The failure costs the suggestions and shows a message, but the form itself remains open.
    EXPECT_TRUE(ed()->suggestions.empty());
    EXPECT_TRUE(shown("editor-error"));
    EXPECT_FALSE(text("editor-error").isEmpty());
    EXPECT_FALSE(shown("tag-suggestions"));
}

TEST_F(EditorTest, TheFormNeverLoadsResourcesNamedByTheDetails) {
    const std::string secret = dir.file("secret.png");
    // The file really exists, so an empty result below cannot be put down to a missing file.
    test::writeFile(secret, "not really a picture");
    // The details name the file twice, once as a bare path and once as a file URL.
    insert(
        {"A", "Pictures", "2025-03-05T12:00:00Z", "[]", "![x](" + secret + ") ![y](file://" + secret + ")"});
    openTodos();
    press("edit-todo");
    // The document and the text widget are two separate ways to ask for a resource, so each is
    // checked and each must return nothing.
    EXPECT_TRUE(ed()->doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(qs(secret))).isNull());
    EXPECT_TRUE(rich()->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(qs(secret))).isNull());
}

TEST_F(EditorTest, BeginTodoSwitchesToTodosAndKeepsAnOpenEditor) {
    auto a = newApp(*store);
    a->sidebar.tag = "api";
    a->todos.edit(std::nullopt);
    EXPECT_EQ(a->page, "todos");
    EXPECT_EQ(a->sidebar.journalTag, "api");
    ASSERT_TRUE(a->todos.editor.has_value());
    EXPECT_TRUE(a->todos.editor->id.empty());
    EXPECT_EQ(a->todos.editor->mode, "Formatted");
    a->todos.editor->title = "draft";
    journal::Todo other;
    other.ID = "X";
    // With an editor already open, a second edit() changes nothing: the draft title stays and the
    // id does not become "X".
    a->todos.edit(other);
    EXPECT_EQ(a->todos.editor->title, "draft");
    EXPECT_TRUE(a->todos.editor->id.empty());
    // Closing clears the editor; a cancel of a dirty form only asks.
    a->todos.editor->dirty = true;
    a->todos.editor->cancel();
    ASSERT_TRUE(a->todos.editor.has_value());
    EXPECT_TRUE(a->todos.editor->confirmDiscard);
    // discard() empties the optional that holds the very editor it is called on, so a pointer or
    // reference to that editor must not be used afterwards.
    a->todos.editor->discard();
    EXPECT_FALSE(a->todos.editor.has_value());
}

}  // namespace
}  // namespace tavrick::gui
