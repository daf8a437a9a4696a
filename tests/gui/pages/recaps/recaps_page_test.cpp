// The Recaps page on the offscreen platform: the source form and its rules, the discard question, the
// history and a saved recap's summary, the no-client state, and the Markdown export hook with a
// scripted save dialog. Elements are found by identity key.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QThread>

#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/pages/recaps/recap_draft.h"
#include "gui/pages/recaps/recap_export.h"
#include "gui/pages/recaps/recap_history.h"
#include "gui/dialogs.h"
#include "gui/widget_fixture.h"
#include "gui/widgets/language.h"
#include "recap_fixture.h"

namespace tavrick::gui {
namespace {

// Adds row lookups and a way to save a recap to the window fixture. Source rows are named by their
// source id (E1, T1), while the parts inside a row share names such as source-check, so a part has
// to be searched for from its row and not from the window.
class RecapsPageTest : public test::RecapsWindowTest {
protected:
    // Null when the loaded list has no row for the id, which the tests use to prove that a source
    // is gone. The row is looked up afresh on every call, so the answer follows the latest load.
    QWidget* row(const char* id) const { return find<QWidget>("recap-sources")->findChild<QWidget*>(id); }
    // The row must exist: its pointer is used unchecked, so test row(id) first where it may be
    // absent.
    QCheckBox* check(const char* id) const { return row(id)->findChild<QCheckBox*>("source-check"); }
    // Writes straight to the store, past the page. The returned recap is the stored one, whose ID
    // and CreatedAt the history test relies on. Save before openRecaps() when the history must
    // list the recap from the start.
    journal::Recap save(const std::string& date, const std::string& markdown, const std::string& language = "en") {
        journal::Recap r;
        r.Date = date;
        // Differs from the form's UTC, so a summary that shows it must have read the recap and not
        // the form.
        r.Timezone = "Europe/Berlin";
        r.Language = language;
        r.Model = "gpt-fast";
        r.Markdown = markdown;
        r.Sources = {{"note", "E9", "Old work", "", "", {}, ""}};
        return *store->SaveRecap(r);
    }
};

TEST_F(RecapsPageTest, FirstVisitShowsTodaysSourcesTickedWithTheFormFilledIn) {
    openRecaps();
    EXPECT_EQ(find<QLineEdit>("recap-date")->text(), "2025-03-14");
    EXPECT_EQ(find<QLineEdit>("recap-date")->placeholderText(), "YYYY-MM-DD");
    EXPECT_EQ(find<QLineEdit>("recap-timezone")->text(), "UTC");
    EXPECT_EQ(find<QComboBox>("recap-language")->currentText(), "English");
    QStringList languages;
    for (int i = 0; i < find<QComboBox>("recap-language")->count(); ++i)
        languages << find<QComboBox>("recap-language")->itemText(i);
    EXPECT_EQ(languages, (QStringList{"English", "简体中文", "繁體中文"}));
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");
    for (const char* id : {"E1", "E2", "E3", "T1", "T2"}) {
        ASSERT_NE(row(id), nullptr) << id;
        EXPECT_TRUE(check(id)->isChecked()) << id;
    }
    EXPECT_EQ(check("E1")->text(), "Shipped the importer");
    EXPECT_EQ(check("T1")->text(), "Done · Write the migration notes");
    EXPECT_FALSE(shown("recap-summary"));
    EXPECT_TRUE(shown("recap-markdown"));
    EXPECT_FALSE(shown("recap-preview"));
    EXPECT_FALSE(shown("recap-working"));
    EXPECT_FALSE(shown("cancel-recap"));
    EXPECT_EQ(find<QPlainTextEdit>("recap-markdown")->placeholderText(),
              "Your report will appear here. Review and edit before saving.");

    // Before any generation the only model is the automatic one.
    auto* model = find<QComboBox>("recap-model");
    ASSERT_EQ(model->count(), 1);
    EXPECT_EQ(model->itemText(0), "Automatic model");

    // Without a client: nothing to generate with, Copy/Export/Save have nothing to act on.
    EXPECT_FALSE(enabled("generate-recap"));
    EXPECT_FALSE(enabled("copy-recap"));
    EXPECT_FALSE(enabled("export-recap"));
    EXPECT_FALSE(enabled("save-recap"));
    EXPECT_TRUE(enabled("edit-recap") && enabled("preview-recap"));

    // Every control speaks its name.
    const std::pair<const char*, const char*> names[] = {
        {"new-recap", "New recap"},          {"recap-date", "Report date"},
        {"recap-timezone", "Report timezone"}, {"recap-tag", "Tag (optional)"},
        {"include-open-todos", "Include current open todos"}, {"load-sources", "Load sources"},
        {"recap-language", "Output language"}, {"recap-sources", "Report sources"},
        {"recap-model", "Report model"},      {"generate-recap", "Generate recap"},
        {"edit-recap", "Edit"},               {"preview-recap", "Preview"},
        {"copy-recap", "Copy"},               {"export-recap", "Export Markdown"},
        {"save-recap", "Save recap"},         {"recap-markdown", "Recap Markdown"},
        {"connect-chatgpt", "Connect ChatGPT in Settings"}, {"recap-manage-usage", "Manage usage"},
        {"recap-history", "History"}};
    for (const auto& [key, name] : names) {
        // Asserted before use because the next check reads through the pointer; the key in the
        // message tells which control is missing.
        auto* w = find(key);
        ASSERT_NE(w, nullptr) << key;
        EXPECT_EQ(w->accessibleName(), name) << key;
    }
    EXPECT_EQ(row("T1")->findChild<QPushButton*>("source-details")->accessibleName(), "Details");
}

TEST_F(RecapsPageTest, TickingDetailsAndTheFormRules) {
    openRecaps();
    // A client that is never reached, so Generate follows its other rules.
    chatgpt::Config cfg;
    // Both addresses point at this machine, so a request sent by mistake would not leave it.
    cfg.api = cfg.issuer = "http://127.0.0.1:9";
    // Having a client is enough to enable Generate while sources are ticked; no account is set
    // here. The result is unwrapped unchecked, so a failed creation is not reported as a test
    // failure.
    state->ai.client = std::move(*chatgpt::Client::New(dir.file("chatgpt"), cfg));
    render();
    EXPECT_TRUE(enabled("generate-recap"));

    // A tick toggles. The five boxes start ticked, so one click on each brings the count from 5 to
    // 0, and the click on E2 below brings it back to 1.
    for (const char* id : {"E1", "E2", "E3", "T1", "T2"}) tick(check(id));
    render();
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 0 selected");
    EXPECT_FALSE(enabled("generate-recap"));
    tick(check("E2"));
    render();
    EXPECT_TRUE(enabled("generate-recap"));
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 1 selected");

    // Details open the kind, project and tags line and the details text; separators stay when empty.
    click(row("E1")->findChild<QPushButton*>("source-details"));
    render();
    // The line is kind, project and tags joined by " · ", with "#" before each tag.
    EXPECT_EQ(row("E1")->findChild<QLabel*>("source-meta")->text(), "milestone · shop · #api #docs");
    EXPECT_EQ(row("E1")->findChild<QLabel*>("source-text")->text(), "All formats.");
    // isVisibleTo asks whether the label would show if the window did, so the answer does not
    // depend on the window itself being on screen.
    EXPECT_TRUE(row("E1")->findChild<QLabel*>("source-meta")->isVisibleTo(window.get()));
    click(row("E2")->findChild<QPushButton*>("source-details"));
    render();
    // E2 has no project and no tags: "decision", an empty project between its two separators, then
    // a lone "#".
    EXPECT_EQ(row("E2")->findChild<QLabel*>("source-meta")->text(), "decision ·  · #");
    // A second click on the same button closes the details. The label object stays in the row, so
    // the check is on its visibility and not on its existence.
    click(row("E1")->findChild<QPushButton*>("source-details"));
    render();
    EXPECT_FALSE(row("E1")->findChild<QLabel*>("source-meta")->isVisibleTo(window.get()));

    // Changing the date without loading disables Generate; a bad date keeps the old list.
    auto* date = find<QLineEdit>("recap-date");
    // Selecting first makes the typed text replace the old date instead of adding to it.
    date->selectAll();
    // Has the shape YYYY-MM-DD but month 13 and day 40, so the shape alone must not be enough to
    // pass.
    QTest::keyClicks(date, "2025-13-40");
    render();
    EXPECT_FALSE(enabled("generate-recap"));
    click(find("load-sources"));
    render();
    EXPECT_EQ(text("recap-error"), "date must be YYYY-MM-DD");
    EXPECT_TRUE(shown("recap-error"));
    EXPECT_NE(row("E1"), nullptr);
    // The failed load leaves the ticks alone too: E2 is still the one selected source.
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 1 selected");
    EXPECT_FALSE(enabled("generate-recap"));

    // Open todos on request: the status label and " · " before the title.
    date->selectAll();
    QTest::keyClicks(date, "2025-03-14");
    tick(find<QCheckBox>("include-open-todos"));
    // A successful load ticks the whole new list again: 3 + 3 = 6 selected, although one was
    // ticked before it.
    click(find("load-sources"));
    render();
    EXPECT_FALSE(shown("recap-error"));
    ASSERT_NE(row("T3"), nullptr);
    EXPECT_EQ(check("T3")->text(), "Open · Rotate the keys");
    EXPECT_EQ(text("recap-source-count"), "3 journal · 3 todos · 6 selected");
    EXPECT_TRUE(enabled("generate-recap"));

    // A day without sources says so (the open todo would count on any later day).
    tick(find<QCheckBox>("include-open-todos"));
    date->selectAll();
    QTest::keyClicks(date, "2025-03-20");
    // Return in the date field loads the sources just as the button does.
    QTest::keyClick(date, Qt::Key_Return);
    render();
    EXPECT_TRUE(shown("no-recap-sources"));
    EXPECT_EQ(text("no-recap-sources"), "No sources found. Choose another date or tag.");
    EXPECT_EQ(row("E1"), nullptr);

    // Pressed with nothing selected (the button is disabled, the command still checks).
    state->recap.loaded = true;
    state->generateRecap();
    render();
    EXPECT_EQ(text("recap-error"), "Select at least one source.");
    EXPECT_FALSE(state->ai.busy);

    // A dirty draft locks the form but not the model select.
    state->recap.report.Markdown = "words";
    state->recap.dirty = true;
    render();
    for (const char* key : {"recap-date", "recap-timezone", "recap-tag", "include-open-todos", "load-sources",
                            "recap-language"})
        EXPECT_FALSE(enabled(key)) << key;
    EXPECT_TRUE(enabled("recap-model"));
    // Copy needs no more than some text in the draft, while Save also depends on where that text
    // came from.
    EXPECT_TRUE(enabled("copy-recap"));
    EXPECT_FALSE(enabled("save-recap")) << "not a finished generation";
}

TEST_F(RecapsPageTest, NewRecapOnADirtyDraftAsks) {
    // Gives the history one entry, so the last check can tell that discarding a draft does not
    // touch saved recaps.
    save("2025-03-10", "# Monday");
    openRecaps();
    auto* md = find<QPlainTextEdit>("recap-markdown");
    md->setFocus();
    // Real key presses, so the text and the dirty flag reach the state through the editor's own
    // edit handling.
    QTest::keyClicks(md, "My own notes");
    render();
    EXPECT_TRUE(state->recap.dirty);
    EXPECT_EQ(state->recap.report.Markdown, "My own notes");
    EXPECT_FALSE(shown("recap-confirm"));

    click(find("new-recap"));
    render();
    ASSERT_TRUE(shown("recap-confirm"));
    // An unnamed findChild returns the first label found in the panel, so the question must stay
    // ahead of other labels there.
    EXPECT_EQ(find("recap-confirm")->findChild<QLabel*>()->text(), "Discard the current draft and continue?");
    click(find("recap-keep-editing"));
    render();
    EXPECT_FALSE(shown("recap-confirm"));
    EXPECT_EQ(md->toPlainText(), "My own notes");

    // Discard: a new draft with today's sources; the history stays.
    state->recap.tag = "ops";
    state->loadRecapSources();
    render();
    EXPECT_EQ(row("E1"), nullptr);
    click(find("new-recap"));
    render();
    click(find("recap-discard"));
    render();
    EXPECT_FALSE(shown("recap-confirm"));
    EXPECT_EQ(md->toPlainText(), "");
    EXPECT_FALSE(state->recap.dirty);
    EXPECT_EQ(find<QLineEdit>("recap-tag")->text(), "");
    EXPECT_NE(row("E1"), nullptr);
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");
    EXPECT_EQ(state->recap.history.size(), 1u);
}

TEST_F(RecapsPageTest, HistoryOpensASavedRecapAsPreviewWithItsSummary) {
    // Longer than three lines, so the limit on the entry's excerpt is put to use.
    const journal::Recap monday = save("2025-03-10", "# Monday\n\n- Fixed the **build**\n- Line two\n- Line three\n- Four");
    // The language code is stored; the summary must show its name from the language list, 简体中文.
    const journal::Recap tuesday = save("2025-03-11", "# Tuesday", "zh-Hans");
    openRecaps();
    auto* history = find<RecapHistory>("recap-history");
    EXPECT_EQ(history->width(), 170);
    auto* entry = history->entry(monday.ID);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->objectName(), qs(monday.ID));
    EXPECT_EQ(entry->accessibleName(), qs("2025-03-10 " + monday.CreatedAt));
    EXPECT_EQ(entry->dateText(), "2025-03-10");
    EXPECT_LE(entry->lines().size(), 3u);
    ASSERT_FALSE(entry->lines().empty());
    // The excerpt is the raw Markdown, with the heading mark kept.
    EXPECT_EQ(entry->lines()[0], "# Monday");
    EXPECT_FALSE(entry->shown());
    // Newest day first.
    EXPECT_LT(history->entry(tuesday.ID)->y(), entry->y());

    EXPECT_FALSE(entry->isChecked());
    click(entry);
    render();
    EXPECT_TRUE(entry->shown());
    EXPECT_TRUE(entry->isChecked()) << "assistive technology hears which recap is open";
    EXPECT_FALSE(history->entry(tuesday.ID)->shown());
    EXPECT_TRUE(shown("recap-preview"));
    EXPECT_FALSE(shown("recap-markdown"));
    EXPECT_FALSE(shown("recap-form"));
    EXPECT_EQ(text("recap-summary"), "2025-03-10 · Europe/Berlin · English");
    EXPECT_TRUE(enabled("export-recap"));
    // An opened recap matches what is stored, so there is nothing to save until it is edited.
    EXPECT_FALSE(enabled("save-recap"));
    EXPECT_TRUE(find<QPushButton>("preview-recap")->isChecked());

    // The key goes straight to the entry, which shows that a recap can be opened without the
    // mouse.
    QTest::keyClick(history->entry(tuesday.ID), Qt::Key_Space);
    render();
    EXPECT_EQ(text("recap-summary"), "2025-03-11 · Europe/Berlin · 简体中文");

    // Edit shows the text; typing makes it saveable again, as an update of the same recap.
    click(find("edit-recap"));
    render();
    ASSERT_TRUE(shown("recap-markdown"));
    auto* md = find<QPlainTextEdit>("recap-markdown");
    EXPECT_EQ(md->toPlainText(), "# Tuesday");
    // The cursor must be at the end before typing, so that " again" follows "# Tuesday".
    md->moveCursor(QTextCursor::End);
    md->setFocus();
    QTest::keyClicks(md, " again");
    render();
    EXPECT_TRUE(enabled("save-recap"));
    click(find("save-recap"));
    render();
    EXPECT_EQ(text("recap-message"), "Saved");
    EXPECT_EQ(state->recap.report.ID, tuesday.ID);
    // Still two recaps: the save kept Tuesday's ID and did not add a third.
    EXPECT_EQ((*store->Recaps()).size(), 2u);
    EXPECT_FALSE(enabled("save-recap"));

    // While a ChatGPT action runs the entries are disabled.
    holding = true;
    // Set by hand with no action behind it, so nothing else would clear it; the test resets it
    // before it ends.
    state->ai.busy = true;
    render();
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_FALSE(enabled("new-recap"));
    state->ai.busy = false;
    holding = false;
}

TEST_F(RecapsPageTest, WithoutAClientTheFailureShowsFromTheStartAndSettingsIsOffered) {
    openRecaps();
    state->ai.err = "cannot reach the Secret Service";
    render();
    // The prefix is added for display; the state holds the bare message.
    EXPECT_EQ(text("recap-ai-error"), "Operation failed: cannot reach the Secret Service");
    EXPECT_FALSE(enabled("generate-recap"));
    ASSERT_TRUE(shown("connect-chatgpt"));
    EXPECT_FALSE(shown("using-chatgpt-plan"));
    std::string opened;
    // Stands in for the browser. It notes the address and then reports failure, so no real browser
    // starts. The lambda writes to a local variable and is valid for this test's run.
    state->hooks.openURL = [&](const std::string& url) {
        opened = url;
        return core::Status(core::Error("no browser"));
    };
    click(find("recap-manage-usage"));
    EXPECT_FALSE(opened.empty());
    click(find("connect-chatgpt"));
    EXPECT_EQ(state->page, "settings");

    state->ai.active = "ACCOUNT";
    // The Connect click above left the page on Settings, so it has to come back to Recaps. The
    // plan label and the Connect button exclude each other, decided by whether an account is
    // active.
    state->switchPage("recaps");
    render();
    EXPECT_TRUE(shown("using-chatgpt-plan"));
    EXPECT_EQ(text("using-chatgpt-plan"), "Using ChatGPT plan");
    EXPECT_FALSE(shown("connect-chatgpt"));
}

TEST_F(RecapsPageTest, ExportAsksForAPathAndWritesTheFile) {
    openRecaps();
    // Puts the real export behind the page's hook, with scripted answers in place of the system's
    // save dialog. The window is passed as a function, so it is fetched when asked for.
    installRecapExport(*state, dialogs, [this]() -> QWidget* { return window.get(); });
    journal::Recap r = save("2025-03-14", "# Friday\n\n- Shipped");
    state->openRecap(r);
    render();

    // Into a folder that is not there: the system's message after the prefix, on this page's error
    // line (not the ChatGPT one, which Settings shows too).
    const std::string nowhere = dir.file("absent/friday.md");
    // Each queued path answers one save dialog. With none queued the dialog stays open until
    // answerSave() is called, which the later steps use.
    dialogs.savePaths.push_back(qs(nowhere));
    click(find("export-recap"));
    // The export finishes after the click returns; its result may be checked once data.busy has
    // dropped.
    ASSERT_TRUE(test::waitUntil([&] { return !state->data.busy; }));
    render();
    ASSERT_EQ(dialogs.saves.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].title, "Export Markdown");
    // The suggested name carries the recap's own date.
    EXPECT_EQ(dialogs.saves[0].suggestedName, "tavrick-recap-2025-03-14.md");
    EXPECT_EQ(dialogs.saves[0].filterName, "Markdown");
    EXPECT_EQ(dialogs.saves[0].extension, "md");
    EXPECT_EQ(text("recap-error").toStdString(), "Operation failed: Could not save " + nowhere + ": No such file or directory");
    EXPECT_FALSE(shown("recap-ai-error"));
    EXPECT_EQ(state->ai.err, "");
    EXPECT_FALSE(shown("recap-message"));

    // Onto an existing file, which the dialog asked the user to replace: replaced, for the owner only.
    const std::string taken = dir.file("taken.md");
    { std::ofstream(taken) << "old"; }
    ::chmod(taken.c_str(), 0644);
    dialogs.savePaths.push_back(qs(taken));
    click(find("export-recap"));
    ASSERT_TRUE(test::waitUntil([&] { return !state->data.busy; }));
    render();
    // The file ends with a line break that the recap's text does not have.
    EXPECT_EQ(test::readFile(taken), "# Friday\n\n- Shipped\n");
    struct stat replaced {};
    ASSERT_EQ(::stat(taken.c_str(), &replaced), 0);
    // The mask drops the file type bits. The old file was 0644, so 0600 shows that its permissions
    // were not carried over.
    EXPECT_EQ(replaced.st_mode & 0777, 0600u);
    EXPECT_EQ(text("recap-message").toStdString(), "File saved: " + taken);
    EXPECT_FALSE(shown("recap-error")) << "the next action clears the error";

    // While the dialog is open, Export is disabled and a second export is ignored.
    click(find("export-recap"));
    render();
    EXPECT_TRUE(state->data.busy);
    EXPECT_FALSE(enabled("export-recap"));
    // Calls the hook directly, past the disabled button, so the export itself has to refuse. The
    // count stays at 3: the absent folder, the taken file and the dialog now open.
    state->hooks.exportRecap(state->recap.report);
    EXPECT_EQ(dialogs.saves.size(), 3u);
    // Cancelled: nothing else changes.
    dialogs.answerSave("");
    ASSERT_TRUE(test::waitUntil([&] { return !state->data.busy; }));
    render();
    // The message of the earlier export is still there, since a cancelled dialog reports nothing.
    EXPECT_EQ(text("recap-message").toStdString(), "File saved: " + taken);

    const std::string fresh = dir.file("friday.md");
    dialogs.savePaths.push_back(qs(fresh));
    click(find("export-recap"));
    ASSERT_TRUE(test::waitUntil([&] { return !state->data.busy; }));
    render();
    EXPECT_EQ(test::readFile(fresh), "# Friday\n\n- Shipped\n");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(text("recap-message").toStdString(), "File saved: " + fresh);
}

TEST_F(RecapsPageTest, TheDraftGrowsByAppendingAndFollowsReplacements) {
    openRecaps();
    auto* md = find<RecapDraft>("recap-markdown");
    // Opening the page may already have set the text, so the count is compared with this starting
    // value and not with zero.
    const int before = md->replacements();
    state->recap.report.Markdown = "# Start";
    render();
    // The pieces start a new paragraph, continue a line and end in non-ASCII text: 汉字 is six bytes
    // in the report's string but two characters in the editor, so byte and character lengths must
    // not be mixed when appending.
    for (const char* piece : {"\n\n- one", " and more", "\n- two 汉字"}) {
        state->recap.report.Markdown += piece;
        render();
    }
    EXPECT_EQ(md->toPlainText(), "# Start\n\n- one and more\n- two 汉字");
    // "# Start" counts as one replacement and the three pieces as none, so the count is before +
    // 1.
    EXPECT_EQ(md->replacements(), before + 1) << "only the first text was set whole";
    // Does not continue the text on show, so appending cannot produce it and the editor has to be
    // set whole.
    state->recap.report.Markdown = "Something else";
    render();
    EXPECT_EQ(md->toPlainText(), "Something else");
}

}  // namespace
}  // namespace tavrick::gui
