// The Recaps page end to end over one day: the stream, cancel, save, edit and reopen; the quiet account
// read on opening; failures and the quit rules; the request's sources following the form.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "gui/pages/recaps/recap_draft.h"
#include "gui/pages/recaps/recap_history.h"
#include "recaps_end_to_end_fixture.h"

namespace tavrick::gui {
namespace {

using test::FakeOpenAI;

TEST_F(RecapsEndToEndTest, StreamCancelGenerateSaveEditAndReopen) {
    // Today's sources, from the recorder, all ticked; the plan line knows the account.
    EXPECT_EQ(find<QLineEdit>("recap-date")->text().toStdString(), today);
    EXPECT_EQ(label("recap-source-count"), "3 journal · 2 todos · 5 selected");
    for (const char* id : {"E1", "E2", "E3", "T1", "T2"}) {
        auto* row = find("recap-sources")->findChild<QWidget*>(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_TRUE(row->findChild<QCheckBox*>("source-check")->isChecked()) << id;
    }
    EXPECT_TRUE(shown("using-chatgpt-plan"));
    EXPECT_FALSE(a().ai.active.empty());
    EXPECT_EQ(find<QComboBox>("recap-model")->count(), 1);
    ASSERT_TRUE(enabled("generate-recap"));

    // A stream that pauses after each delta: the draft grows piece by piece, in order, read-only.
    stream({FakeOpenAI::delta("# Today\n"), FakeOpenAI::delta("\n- Shipped the importer"),
            FakeOpenAI::delta("\n- Chose SQLite"), FakeOpenAI::completed()});
    click("generate-recap");
    EXPECT_TRUE(a().ai.busy);
    gate.release();
    ASSERT_TRUE(waitForDraft("# Today\n"));
    auto* md = find<RecapDraft>("recap-markdown");
    EXPECT_TRUE(md->isReadOnly());
    EXPECT_TRUE(shown("recap-working"));
    EXPECT_EQ(label("recap-working"), "Working...");
    EXPECT_TRUE(shown("cancel-recap"));
    for (const char* key : {"new-recap", "copy-recap", "export-recap", "save-recap", "generate-recap"})
        EXPECT_FALSE(enabled(key)) << key;
    gate.release();
    ASSERT_TRUE(waitForDraft("# Today\n\n- Shipped the importer"));
    const int replaced = md->replacements();

    // The catalog arrived with the generation.
    render();
    QStringList models;
    for (int i = 0; i < find<QComboBox>("recap-model")->count(); ++i) models << find<QComboBox>("recap-model")->itemText(i);
    EXPECT_EQ(models, (QStringList{"Automatic model", "GPT Fast", "gpt-deep"}));

    // Cancel mid-stream: the partial text stays, Copy only.
    click("cancel-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    gate.release(10);
    render();
    EXPECT_EQ(draft(), "# Today\n\n- Shipped the importer");
    EXPECT_EQ(md->replacements(), replaced) << "the stream only appended";
    EXPECT_EQ(label("recap-ai-error"), "Operation failed: generation stream interrupted");
    EXPECT_FALSE(md->isReadOnly());
    EXPECT_FALSE(shown("recap-working"));
    EXPECT_TRUE(enabled("copy-recap"));
    EXPECT_FALSE(enabled("save-recap"));
    EXPECT_FALSE(enabled("export-recap"));
    EXPECT_TRUE(a().recap.dirty);
    EXPECT_EQ(a().recap.report.Model, "gpt-fast");

    // Generating again over the partial draft asks first; Discard goes on.
    stream({FakeOpenAI::delta("# Today\n"), FakeOpenAI::delta("\n- Shipped the importer"), FakeOpenAI::completed()});
    gate.release(10);
    click("generate-recap");
    render();
    ASSERT_TRUE(shown("recap-confirm"));
    EXPECT_FALSE(a().ai.busy);
    click("recap-discard");
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    render();
    EXPECT_EQ(draft(), "# Today\n\n- Shipped the importer");
    EXPECT_FALSE(shown("recap-ai-error"));
    EXPECT_TRUE(a().recap.complete);
    EXPECT_TRUE(enabled("save-recap"));
    EXPECT_TRUE(enabled("export-recap"));

    // Save: the history gains it, shown as the open one; the summary replaces the form.
    click("save-recap");
    render();
    const std::string id = a().recap.report.ID;
    ASSERT_FALSE(id.empty());
    auto* entry = find<RecapHistory>("recap-history")->entry(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->shown());
    EXPECT_EQ(label("recap-message"), "Saved");
    EXPECT_FALSE(enabled("save-recap"));
    EXPECT_FALSE(shown("recap-form"));
    EXPECT_EQ(label("recap-summary").toStdString(), today + " · UTC · English");

    // Editing enables Save; saving again updates the same recap.
    md->moveCursor(QTextCursor::End);
    md->setFocus();
    QTest::keyClicks(md, " (edited)");
    render();
    EXPECT_TRUE(enabled("save-recap"));
    click("save-recap");
    render();
    EXPECT_EQ(a().recap.report.ID, id);
    auto saved = store->Recaps();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].Markdown, "# Today\n\n- Shipped the importer (edited)");
    EXPECT_EQ((*saved)[0].Model, "gpt-fast");
    EXPECT_EQ((*saved)[0].Sources.size(), 5u);

    // A new draft, then the history entry: rendered, with its summary line.
    click("new-recap");
    render();
    EXPECT_TRUE(shown("recap-form"));
    EXPECT_FALSE(entry->shown());
    EXPECT_EQ(draft(), "");
    QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
    render();
    EXPECT_TRUE(shown("recap-preview"));
    EXPECT_FALSE(shown("recap-markdown"));
    EXPECT_TRUE(entry->shown());
    EXPECT_EQ(label("recap-summary").toStdString(), today + " · UTC · English");
}

// Opening Recaps reads the account list quietly: while the read waits (here for the credential lock,
// held by another process) the page stays usable with nothing to cancel, the plan line appears once
// it has read the list, and a quit meanwhile quits at once.
TEST_F(RecapsEndToEndTest, OpeningThePageReadsTheAccountsQuietly) {
    shell.reset();
    dialogs = nullptr;
    const std::string lockPath = dir.file("chatgpt") + "/oauth.lock";
    struct held {
        int fd;
        explicit held(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        }
        ~held() { ::close(fd); }
    };
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit during the read" : "the read ends");
        auto lock = std::make_unique<held>(lockPath);
        holding = true;  // the quiet read waits for the lock
        chatgpt::Config cfg;
        cfg.issuer = server.issuer();
        cfg.api = server.api();
        auto fresh = chatgpt::Client::New(dir.file("chatgpt"), cfg);  // nothing read yet
        ASSERT_TRUE(fresh.ok()) << fresh.error().message();
        runOptions o;
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        o.dialogs = std::move(d);
        o.tray = false;
        int exits = 0;
        o.exitLoop = [&exits] { ++exits; };
        shell = std::make_unique<Shell>(*store, std::move(o));
        a().ai.client = std::move(*fresh);
        a().ai.err.clear();
        shell->ready();
        shell->showMain("recaps");
        render();
        ASSERT_TRUE(a().ai.reading);
        EXPECT_FALSE(a().ai.busy);
        EXPECT_FALSE(a().ai.cancel);
        EXPECT_FALSE(shown("recap-working"));
        EXPECT_FALSE(shown("cancel-recap"));
        EXPECT_TRUE(enabled("new-recap"));
        EXPECT_TRUE(enabled("recap-date"));
        EXPECT_FALSE(shown("using-chatgpt-plan"));
        if (quit) {
            EXPECT_TRUE(shell->requestQuit());
            EXPECT_EQ(exits, 1);
            EXPECT_EQ(a().ai.err, "");
            shell.reset();  // the read still waits; it ends on its own, its answer dropped
            lock.reset();
            holding = false;
            continue;
        }
        lock.reset();
        holding = false;
        ASSERT_TRUE(test::waitUntil([&] { return a().ai.loaded && !a().ai.reading; }));
        render();
        EXPECT_TRUE(shown("using-chatgpt-plan"));
        EXPECT_FALSE(a().ai.active.empty());
        EXPECT_EQ(a().ai.err, "");
        EXPECT_TRUE(enabled("generate-recap"));
        shell.reset();
    }
}

TEST_F(RecapsEndToEndTest, AGenerationOfOnlyBlanksIsNotAReport) {
    stream({FakeOpenAI::delta(" \n"), FakeOpenAI::delta("\t"), FakeOpenAI::completed()});
    gate.release(10);
    click("generate-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    render();
    EXPECT_FALSE(shown("recap-ai-error"));
    EXPECT_EQ(draft(), " \n\t");
    EXPECT_FALSE(a().recap.complete);
    EXPECT_FALSE(enabled("save-recap"));
    EXPECT_FALSE(enabled("export-recap"));
}

TEST_F(RecapsEndToEndTest, FailuresKeepWhatArrivedAndQuitRulesHold) {
    // The service ends the stream with an error after one delta.
    stream({FakeOpenAI::delta("Partial"), FakeOpenAI::event(R"({"type":"error","code":"rate_limit_exceeded"})")});
    gate.release(10);
    click("generate-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    render();
    EXPECT_EQ(label("recap-ai-error"), "Operation failed: OpenAI: rate_limit_exceeded (HTTP 0, request req_e2e)");
    EXPECT_EQ(draft(), "Partial");
    EXPECT_FALSE(a().recap.complete);
    EXPECT_FALSE(enabled("save-recap"));

    // Cancelled before the stream starts: the catalog request hangs until the test lets it go.
    server.on("GET", "/v1/models", [this](const httplib::Request&, httplib::Response& res) {
        catalog.wait(0);
        res.set_content(FakeOpenAI::defaultCatalog(), "application/json");
    });
    click("new-recap");
    click("recap-discard");
    render();
    ASSERT_EQ(draft(), "");
    click("generate-recap");
    ASSERT_TRUE(a().ai.busy);
    click("cancel-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    catalog.release(10);
    render();
    EXPECT_EQ(label("recap-ai-error"), "Operation failed: Cancelled; draft retained.");
    EXPECT_EQ(draft(), "");
    EXPECT_FALSE(a().recap.dirty);

    // A quit during a generation cancels it and is refused.
    server.on("GET", "/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(FakeOpenAI::defaultCatalog(), "application/json");
    });
    stream({FakeOpenAI::delta("Half"), FakeOpenAI::delta(" more"), FakeOpenAI::completed()});
    click("generate-recap");
    gate.release();
    ASSERT_TRUE(waitForDraft("Half"));
    EXPECT_FALSE(shell->requestQuit());
    ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
    gate.release(10);
    render();
    EXPECT_EQ(draft(), "Half");
    EXPECT_FALSE(shell->quitting());

    // The unsaved draft asks before a quit.
    EXPECT_FALSE(shell->requestQuit());
    test::settle();
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].title, "Unsaved draft");
    dialogs->answer(0);
    test::settle();
    EXPECT_EQ(a().page, "recaps");
    EXPECT_FALSE(shell->quitting());
}

TEST_F(RecapsEndToEndTest, TheRequestCarriesExactlyTheTickedSourcesOfTheLoadedForm) {
    using Titles = std::set<std::string>;
    // Some sources unticked: only the ticked ones are sent.
    for (const char* id : {"E2", "T1"}) {
        auto* check = find("recap-sources")->findChild<QWidget*>(id)->findChild<QCheckBox*>("source-check");
        QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
        test::settle();
    }
    render();
    EXPECT_EQ(label("recap-source-count"), "3 journal · 2 todos · 3 selected");
    EXPECT_EQ(generateAndSend(), (Titles{"Shipped the importer", "Paired on the parser", "Review the release"}));

    // Every change of the form disables Generate until the sources are loaded again, and what is
    // generated then carries the new selection.
    recorder->add({{"E9", "2025-01-02T08:00:00.000000000Z", "UTC", "note", "Planned the quarter"}});
    const struct {
        const char* name;
        std::function<void()> change;
        Titles sent;
    } changes[] = {
        {"date", [&] { retype("recap-date", "2025-01-02"); }, {"Planned the quarter"}},
        {"zone", [&] { retype("recap-timezone", "+14:00"); }, {"Shipped the importer", "Chose SQLite for the cache"}},
        {"tag", [&] { retype("recap-tag", "api"); }, {"Shipped the importer"}},
        {"open todos",
         [&] {
             auto* box = find<QCheckBox>("include-open-todos");
             QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
             test::settle();
         },
         {"Shipped the importer", "Chose SQLite for the cache", "Paired on the parser", "Write the migration notes",
          "Review the release", "Rotate the keys"}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        click("new-recap");
        if (shown("recap-confirm")) click("recap-discard");
        render();
        ASSERT_TRUE(enabled("generate-recap"));
        c.change();
        render();
        EXPECT_FALSE(enabled("generate-recap")) << "until Load sources";
        click("load-sources");
        render();
        EXPECT_TRUE(enabled("generate-recap"));
        EXPECT_EQ(generateAndSend(), c.sent);
    }
}

}  // namespace
}  // namespace tavrick::gui
