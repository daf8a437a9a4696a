// The shell: windows, tray failure, menus and the quit rules with a scripted dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui/shell/capture_panel.h"
#include "gui/ai_action.h"
#include "gui/reader.h"
#include "gui/shell/desktop.h"
#include "gui/shell/navigation.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/widgets.h"
#include "locales/locale.h"
#include "locales/messages.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"
#include "support/temp_dir.h"

namespace tavrick::gui {
namespace {

class ShellTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
        (void)locales::facility().setLocale("en");
        holding = false;
        runOptions o;
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        o.dialogs = std::move(d);
        o.exitLoop = [this] { ++exits; };
        shell = std::make_unique<Shell>(*store, std::move(o));
        shell->ready();
        trayErr = shell->state().err;
        test::settle();
    }
    void TearDown() override {
        if (shell) {
            // The first visit of Settings or Recaps loads the accounts: let that action end first.
            auto& st = shell->state();
            if (st.ai.busy && st.ai.cancel) st.ai.cancel();
            (void)QTest::qWaitFor([&] { return !st.ai.busy; }, 10000);
        }
        shell.reset();
        (void)locales::facility().setLocale("en");
    }
    QMenu* menu(const QString& key) {
        for (QAction* a : shell->menuBar()->actions())
            if (a->menu() && a->menu()->objectName() == key) return a->menu();
        return nullptr;
    }
    // Runs the event loop without pausing until done() holds (false after a minute): unlike
    // QTest::qWaitFor, which sleeps between turns, this takes a burst of posts as fast as they come.
    static bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 60000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    QStringList menuTitles() {
        QStringList out;
        for (QAction* a : shell->menuBar()->actions()) out << a->text();
        return out;
    }

    ScriptedDialogs* dialogs = nullptr;
    int exits = 0;
    std::string trayErr;
    std::unique_ptr<Shell> shell;
    bool holding = false;  // the test holds the running action itself
    test::Watch watching{[this] { return shell ? &shell->state() : nullptr; },
                         [this] { return shell ? shell->mainWindow() : nullptr; },
                         [this] { return holding || test::dialogOpen(dialogs); }};
};

TEST_F(ShellTest, StartsOnTheJournalAndReportsTheMissingTray) {
    // The line stays until the next successful reload (the window gaining focus is one).
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_EQ(shell->mainWindow()->windowTitle(), "Tavrick");
    EXPECT_EQ(shell->mainWindow()->minimumSize(), QSize(900, 600));
    EXPECT_EQ(shell->state().page, "journal");
    EXPECT_EQ(shell->tray(), nullptr) << "the offscreen platform has no tray";
    EXPECT_EQ(trayErr.rfind("Tray unavailable: ", 0), 0u) << trayErr;
    EXPECT_EQ(menuTitles(), (QStringList{"Tavrick", "Todos", "Edit", "Window"}));
}

TEST_F(ShellTest, MenusTrayMenuAndPanelFollowTheLocale) {
    shell->showCapture();
    test::settle();
    auto tray = shell->buildTrayMenu();
    QStringList items;
    for (QAction* a : tray->actions()) items << a->text();
    EXPECT_EQ(items.mid(0, 4), (QStringList{"New todo…", "View todos", "Open journal", "Settings"}));
    EXPECT_TRUE(tray->actions()[4]->isSeparator());
    auto* newTodo = shell->menuBar()->findChild<QAction*>("action-new-todo");
    ASSERT_NE(newTodo, nullptr);
    EXPECT_EQ(newTodo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(shell->menuBar()->findChild<QAction*>("action-quick-capture")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(shell->menuBar()->findChild<QAction*>("action-settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    (void)locales::facility().setLocale("zh-Hans");
    test::settle();
    EXPECT_EQ(menuTitles()[1], qs(locales::Todos()));
    EXPECT_NE(menuTitles()[1], "Todos");
    EXPECT_EQ(shell->capturePanel()->windowTitle(), qs(locales::QuickCapture()));

    shell->menuBar()->findChild<QAction*>("action-new-todo")->trigger();
    test::settle();
    EXPECT_EQ(shell->state().page, "todos");
    EXPECT_TRUE(shell->state().todos.editor.has_value());
}

TEST_F(ShellTest, CapturePanelSubmitsOnPlainReturnOnly) {
    shell->showCapture();
    test::settle();
    CapturePanel* panel = shell->capturePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(620, 115));
    auto* input = panel->input();
    EXPECT_EQ(input->objectName(), "quick-capture");
    EXPECT_EQ(input->accessibleName(), "Quick capture");
    EXPECT_EQ(input->placeholderText(), "Capture a todo… #tag");
    QTest::keyClicks(input, "Call the bank #ops");
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    test::settle();
    EXPECT_EQ(input->text(), "Call the bank #ops");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(store->ListTodos({})->empty());

    QTest::keyClick(input, Qt::Key_Return);
    test::settle();
    EXPECT_EQ(input->text(), "");
    EXPECT_FALSE(panel->isVisible()) << "a successful capture hides the panel";
    auto todos = store->ListTodos({});
    ASSERT_EQ(todos->size(), 1u);
    EXPECT_EQ((*todos)[0].Title, "Call the bank");

    shell->showCapture();
    QTest::keyClicks(input, "#only #tags");
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    test::settle();
    EXPECT_EQ(input->text(), "#only #tags");
    auto* err = panel->findChild<QLabel*>("capture-error");
    EXPECT_TRUE(err->isVisible());
    EXPECT_EQ(err->text(), "A title is required.");
    EXPECT_FALSE(panel->close()) << "a close request hides the panel until quitting";
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(shell->capturePanel(), panel);
    EXPECT_EQ(shell->capture().text, "#only #tags") << "hiding keeps the text";
}

TEST_F(ShellTest, QuitWithCaptureDraftAsksOnceKeepEditingThenDiscard) {
    shell->capture().text = "  half a thought ";
    EXPECT_FALSE(shell->requestQuit());
    test::settle();
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].title, "Unsaved draft");
    EXPECT_EQ(dialogs->asked[0].text, "Return to the draft before quitting, or discard it.");
    EXPECT_EQ(dialogs->asked[0].buttons, (QStringList{"Keep editing", "Discard"}));
    EXPECT_TRUE(shell->confirmingQuit());

    EXPECT_FALSE(shell->requestQuit()) << "a second request while the dialog is up";
    test::settle();
    EXPECT_EQ(dialogs->asked.size(), 1u) << "shows nothing new";

    ASSERT_TRUE(dialogs->answer(0));  // Keep editing
    test::settle();
    EXPECT_FALSE(shell->confirmingQuit());
    ASSERT_NE(shell->capturePanel(), nullptr);
    EXPECT_TRUE(shell->capturePanel()->isVisible());
    EXPECT_EQ(shell->capturePanel()->input()->text(), "  half a thought ");
    EXPECT_EQ(exits, 0);

    dialogs->answers.push_back(1);  // Discard
    EXPECT_FALSE(shell->requestQuit());
    test::settle();
    EXPECT_EQ(dialogs->asked.size(), 2u);
    EXPECT_TRUE(shell->discardConfirmed());
    EXPECT_TRUE(shell->quitting());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(shell->capturePanel(), nullptr) << "once quitting, the panel really closes";
}

TEST_F(ShellTest, DraftPrecedenceAndBusyRules) {
    struct tc {
        bool recap, editor;
        std::string page;
    };
    for (const tc& c : {tc{true, true, "recaps"}, tc{false, true, "todos"}}) {
        shell->state().recap.dirty = c.recap;
        shell->state().todos.editor = newTodoEditor(*store, std::nullopt);
        shell->state().todos.editor->dirty = c.editor;
        dialogs->answers.push_back(0);
        EXPECT_FALSE(shell->requestQuit());
        test::settle();
        EXPECT_EQ(shell->state().page, c.page);
        // Showing Recaps the first time loads the accounts, a ChatGPT action that a quit would cancel.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->state().ai.busy; }, 10000));
    }
    dialogs->answers.push_back(-1);  // the dialog failed: Keep editing
    EXPECT_FALSE(shell->requestQuit());
    test::settle();
    EXPECT_EQ(exits, 0);

    shell->state().recap.dirty = false;
    shell->state().todos.editor.reset();
    int cancels = 0;
    shell->state().ai.busy = true;
    shell->state().ai.cancel = [&] { ++cancels; };
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_EQ(cancels, 1);
    shell->state().ai.busy = false;
    shell->state().data.busy = true;
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_EQ(shell->state().page, "settings");
    // The first visit of Settings loads the accounts: a ChatGPT action of its own, which must end
    // before a quit can pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->state().ai.busy; }, 10000));
    shell->state().data.busy = false;
    const size_t asked = dialogs->asked.size();
    EXPECT_TRUE(shell->requestQuit());
    EXPECT_EQ(dialogs->asked.size(), asked) << "no draft, no question";
    EXPECT_EQ(exits, 1);
}

TEST_F(ShellTest, ClosedMainWindowComesBackWithItsState) {
    shell->state().journal.query = "kept";
    shell->state().sidebar.journalTag = "";
    shell->mainWindow()->close();
    test::settle();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(exits, 1) << "without a tray, closing the last window quits";
    shell->showMain("journal");
    test::settle();
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_EQ(shell->mainWindow()->findChild<QLineEdit*>("search")->text(), "kept");
}

// Without a tray, closing the window during a ChatGPT action refuses the quit and cancels the action;
// with nothing left on screen to quit from again, the quit goes on once the action has ended: through
// the draft question when there is a draft, not at all when a window came back meanwhile. A quit
// refused with the window still open leaves the application running.
TEST_F(ShellTest, ClosingTheLastWindowDuringAnActionQuitsWhenItEnds) {
    struct tc {
        const char* name;
        bool closeWindow;
        bool recapDraft;
        bool reopen;
        int exits;
        size_t questions;
    };
    for (const tc& c : {tc{"window closed", true, false, false, 1, 0}, tc{"window closed over a draft", true, true, false, 0, 1},
                        tc{"window back before the end", true, false, true, 0, 0},
                        tc{"quit with the window open", false, false, false, 0, 0}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        exits = 0;
        app& st = shell->state();
        st.recap.dirty = c.recapDraft;
        // An action that runs until it is cancelled, as a generation waiting on the network does, and
        // then ends when the test lets it (at the latest when the case ends).
        struct flags {
            std::atomic<bool> started{false}, cancelled{false}, ends{false};
        };
        auto f = std::make_shared<flags>();
        struct letGo {
            std::shared_ptr<flags> f;
            ~letGo() { f->ends = true; }
        } guard{f};
        holding = true;
        aiAction(st, [f](const core::Context& ctx) -> aiOutcome {
            f->started = true;
            auto slept = ctx.sleep(std::chrono::seconds(60));
            f->cancelled = true;
            while (!f->ends) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {nullptr, slept.ok() ? std::nullopt : std::optional<core::Error>(slept.error())};
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return f->started.load(); }, 30000));
        ASSERT_TRUE(st.ai.busy);
        if (c.closeWindow) {
            shell->mainWindow()->close();
        } else {
            EXPECT_FALSE(shell->requestQuit());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return f->cancelled.load(); }, 30000)) << "the quit cancelled the action";
        test::settle();
        EXPECT_EQ(exits, 0) << "refused while the action runs";
        if (c.reopen) shell->reopen();
        f->ends = true;
        holding = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !st.ai.busy; }, 10000)) << "the action ended";
        test::settle();
        EXPECT_EQ(st.ai.err, locales::Cancelled());
        EXPECT_EQ(exits, c.exits);
        EXPECT_EQ(dialogs->asked.size(), c.questions);
        if (c.questions > 0) {
            ASSERT_TRUE(dialogs->answer(0));  // Keep editing: the draft comes back on screen
            test::settle();
            ASSERT_NE(shell->mainWindow(), nullptr);
            EXPECT_TRUE(shell->mainWindow()->isVisible());
            EXPECT_EQ(st.page, "recaps");
            EXPECT_EQ(exits, 0);
        }
        if (c.reopen || !c.closeWindow) {
            ASSERT_NE(shell->mainWindow(), nullptr);
            EXPECT_TRUE(shell->mainWindow()->isVisible());
        }
    }
}

// The system's save dialog (Qt's own on this platform) opens in the folder SaveFolders gives and
// remembers where its file went.
TEST_F(ShellTest, TheSystemSaveDialogStartsInTheFolderLastUsed) {
    test::TempDir home, elsewhere;
    test::ScopedEnv env("HOME", home.path().c_str());
    auto system = systemDialogs();
    const auto openDialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
        return static_cast<QFileDialog*>(nullptr);
    };
    std::vector<QString> answers;
    const auto save = [&] {
        system->saveFile(nullptr, "Back up database", "tavrick.db", "db", "db",
                         [&](const QString& path) { answers.push_back(path); });
        test::settle();
        return openDialog();
    };
    QFileDialog* dlg = save();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->directory().absolutePath(), QString::fromStdString(home.path()));
    const QString chosen = QString::fromStdString(elsewhere.file("kept.db"));
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(chosen);  // typed as a user would
    QMetaObject::invokeMethod(dlg, "accept");  // the Save button
    test::settle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].toStdString(), chosen.toStdString());
    dlg = save();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->directory().absolutePath(), QString::fromStdString(elsewhere.path()));
    dlg->reject();
    test::settle();
    EXPECT_EQ(answers.back(), "");
    EXPECT_EQ(system->folders.start("json"), QString::fromStdString(home.path())) << "another kind of file";
}

TEST_F(ShellTest, PostFromABackgroundThreadRunsOnTheUIThread) {
    std::thread::id ran;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        shell->state().hooks.post([&] { ran = std::this_thread::get_id(); });
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    worker.join();
    EXPECT_EQ(ran, std::this_thread::get_id());
}

// A streamed report posts a delta at a time: a burst renders per frame, not per post, the last post
// always reaches the screen, and a change made on the UI thread meanwhile renders at once.
TEST_F(ShellTest, BackgroundPostsInABurstRenderPerFrameAndTheLastOneShows) {
    MainWindow* w = shell->mainWindow();
    int renders = 0;
    auto previous = w->onRendered;
    w->onRendered = [&] {
        ++renders;
        if (previous) previous();
    };
    auto* error = w->findChild<QLabel*>("error");
    ASSERT_NE(error, nullptr);
    constexpr int posts = 400;
    std::atomic<bool> done{false};
    QElapsedTimer burst;
    burst.start();
    std::thread worker([&] {
        for (int i = 1; i <= posts; ++i) shell->state().hooks.post([&, i] { shell->state().err = "step " + std::to_string(i); });
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    const qint64 took = burst.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->text() == "step 400"; }, 30000)) << error->text().toStdString();
    // At most a render a frame (16 ms) however fast the posts came: a render per post would be 400 in
    // a burst that a machine with time to spare posts within a few frames.
    EXPECT_LE(renders, took / 16 + 2) << renders << " renders of " << posts << " posts in " << took << " ms";

    // A paced render is pending after a background post; a UI-thread change does not wait for it.
    std::thread again([&] {
        shell->state().hooks.post([&] { shell->state().err = "from the task"; });
        shell->state().hooks.post([&] { shell->state().err = "paced"; });
    });
    ASSERT_TRUE(spinUntil([&] { return shell->state().err == "paced"; }));
    again.join();
    shell->state().err = "from a click";
    w->invalidate();
    test::settle();
    EXPECT_EQ(error->text(), "from a click");
}

// The shell reads the scanning reloads in the background: the recorder's write reaches the list and
// the sidebar through the focus reload, and a quit never waits for a read.
TEST_F(ShellTest, TheFocusReloadBringsTheRecordersWriteToListAndSidebar) {
    auto& st = shell->state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !st.reads.working(); }, 10000));
    EXPECT_EQ(st.sidebar.total, 0);
    recorder->add({{"r1", test::at(2025, 3, 14, 9, 0), "UTC", "note", "written", "", "", R"(["ci"])"}});
    shell->mainWindow()->onActivated();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !st.reads.working(); }, 10000));
    test::settle();
    auto* row = shell->mainWindow()->findChild<TagRow*>("tag-#ci");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->countText(), "1");
    auto* all = shell->mainWindow()->findChild<TagRow*>("tag-" + QString::fromStdString(locales::AllItems()));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->countText(), "1");
    EXPECT_NE(shell->mainWindow()->findChild<QWidget*>("r1"), nullptr);
}

TEST_F(ShellTest, QuitDuringABackgroundReadEndsItAtOnce) {
    auto& st = shell->state();
    recorder->add(test::series(3));
    st.reads.worker(readKind::list)->holdScans(true);
    auto* search = shell->mainWindow()->findChild<QLineEdit*>("search");
    QTest::keyClicks(search, "Entry");
    st.reads.worker(readKind::list)->waitHeld();
    EXPECT_TRUE(st.reads.working(readKind::list));
    EXPECT_TRUE(shell->requestQuit());
    EXPECT_EQ(exits, 1);
    // The held read ends only when stopped: this returns because the shell's end stops and joins it.
    shell.reset();
}

class EditMenu : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        edit = menu("menu-edit");
        ASSERT_NE(edit, nullptr);
        host = std::make_unique<QWidget>();
        line = new QLineEdit;
        readOnly = new QLineEdit;
        plain = new QPlainTextEdit;
        rich = new QTextEdit;
        label = new QLabel;
        plainLabel = new QLabel;
        button = new QPushButton("Apply");
        auto* layout = new QVBoxLayout(host.get());
        for (QWidget* w : std::initializer_list<QWidget*>{line, readOnly, plain, rich, label, plainLabel, button})
            layout->addWidget(w);
        readOnly->setReadOnly(true);
        readOnly->setText("read only");
        label->setText("Selectable story");
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        plainLabel->setText("Not selectable");
        plainLabel->setFocusPolicy(Qt::StrongFocus);
        host->show();
        QApplication::setActiveWindow(host.get());
        test::settle();
    }
    void focus(QWidget* w) {
        w->setFocus();
        test::settle();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    // The items' enabled state as the menu shows it: Undo, Redo, Cut, Copy, Paste, Delete, Select All.
    std::string enabled() {
        emit edit->aboutToShow();
        std::string out;
        for (const char* key : {"action-undo", "action-redo", "action-cut", "action-copy", "action-paste",
                                "action-delete", "action-select-all"}) {
            QAction* a = edit->findChild<QAction*>(key);
            out += !a ? '?' : a->isEnabled() ? '1' : '0';
        }
        return out;
    }
    void run(const char* key) {
        ASSERT_EQ(enabled().size(), 7u);
        QAction* a = edit->findChild<QAction*>(key);
        ASSERT_NE(a, nullptr) << key;
        ASSERT_TRUE(a->isEnabled()) << key;
        a->trigger();
        test::settle();
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    void TearDown() override {
        host.reset();
        ShellTest::TearDown();
    }

    QMenu* edit = nullptr;
    std::unique_ptr<QWidget> host;
    QLineEdit* line = nullptr;
    QLineEdit* readOnly = nullptr;
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;
    QLabel* label = nullptr;
    QLabel* plainLabel = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(EditMenu, ItemsActOnTheFocusedLineEdit) {
    QGuiApplication::clipboard()->setText("pasted");
    focus(line);
    //                   U R X C V D A
    EXPECT_EQ(enabled(), "0000100");
    QTest::keyClicks(line, "hello world");
    EXPECT_EQ(enabled(), "1000101");
    run("action-select-all");
    EXPECT_EQ(line->selectedText(), "hello world");
    EXPECT_EQ(enabled(), "1011111");
    run("action-copy");
    EXPECT_EQ(clipboard(), "hello world");
    run("action-delete");
    EXPECT_EQ(line->text(), "");
    run("action-undo");
    EXPECT_EQ(line->text(), "hello world");
    EXPECT_EQ(enabled().substr(0, 2), "11");
    run("action-redo");
    EXPECT_EQ(line->text(), "");
    run("action-paste");
    EXPECT_EQ(line->text(), "hello world");
    line->setSelection(0, 5);
    run("action-cut");
    EXPECT_EQ(line->text(), " world");
    EXPECT_EQ(clipboard(), "hello");

    // Read-only: nothing that would change it.
    focus(readOnly);
    readOnly->selectAll();
    EXPECT_EQ(enabled(), "0001001");
    line->setEchoMode(QLineEdit::Password);
    focus(line);
    line->selectAll();
    EXPECT_EQ(enabled().substr(2, 2), "00") << "a password is neither cut nor copied";
}

TEST_F(EditMenu, ItemsActOnTheFocusedTextEdits) {
    QGuiApplication::clipboard()->setText("pasted");
    for (QWidget* w : std::initializer_list<QWidget*>{plain, rich}) {
        auto text = [&] { return w == plain ? plain->toPlainText() : rich->toPlainText(); };
        focus(w);
        EXPECT_EQ(enabled(), "0000100");
        QTest::keyClicks(w, "one two");
        EXPECT_EQ(enabled(), "1000101");
        run("action-select-all");
        EXPECT_EQ(enabled(), "1011111");
        run("action-copy");
        EXPECT_EQ(clipboard(), "one two");
        run("action-delete");
        EXPECT_EQ(text(), "");
        run("action-undo");
        EXPECT_EQ(text(), "one two");
        run("action-select-all");
        run("action-cut");
        EXPECT_EQ(text(), "");
        run("action-paste");
        EXPECT_EQ(text(), "one two");
        run("action-undo");
        EXPECT_EQ(text(), "");
        run("action-redo");
        EXPECT_EQ(text(), "one two");
        QGuiApplication::clipboard()->setText("pasted");
    }
    plain->setReadOnly(true);
    focus(plain);
    plain->selectAll();
    EXPECT_EQ(enabled(), "0001001");
}

TEST_F(EditMenu, CopyAndSelectAllWorkOnSelectableTexts) {
    QGuiApplication::clipboard()->setText("before");
    focus(label);
    EXPECT_EQ(enabled(), "0000001") << "nothing selected yet";
    run("action-select-all");
    EXPECT_EQ(label->selectedText(), "Selectable story");
    EXPECT_EQ(enabled(), "0001001");
    run("action-copy");
    EXPECT_EQ(clipboard(), "Selectable story");

    label->setText("<b>Bold</b> story");
    label->setTextFormat(Qt::RichText);
    run("action-select-all");
    EXPECT_EQ(label->selectedText(), "Bold story");

    // Texts that cannot be selected, and buttons, offer nothing.
    focus(plainLabel);
    EXPECT_EQ(enabled(), "0000000");
    focus(button);
    EXPECT_EQ(enabled(), "0000000");
    EXPECT_EQ(clipboard(), "Selectable story");
}

TEST_F(ShellTest, TheLookFollowsTheSystemWhileRunning) {
    EXPECT_FALSE(theme().dark) << "the offscreen platform is light";
    // The platform switches to a dark palette.
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) dark.setColor(role, QColor("#202124"));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor("#e8eaed"));
    QApplication::setPalette(dark);
    test::settle();
    EXPECT_TRUE(theme().dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#131716"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor("#71cbb6"));
    EXPECT_TRUE(qApp->styleSheet().contains(css(QColor("#1b201e")))) << "the dark surface in the style sheet";
    EXPECT_EQ(shell->mainWindow()->palette().color(QPalette::Window), QColor("#131716"));

    // The colour scheme changes back to the platform's own (light) one: windows get a theme change.
    QEvent change(QEvent::ThemeChange);
    QApplication::sendEvent(shell->mainWindow(), &change);
    test::settle();
    EXPECT_FALSE(theme().dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#fbfaf6"));
    EXPECT_TRUE(qApp->styleSheet().contains(css(QColor("#f2f0e9"))));

    // Our own palette changes are not taken for the system's.
    const QString sheet = qApp->styleSheet();
    applyTheme(*qApp);
    test::settle();
    EXPECT_FALSE(theme().dark);
    EXPECT_EQ(qApp->styleSheet(), sheet);
}

}  // namespace
}  // namespace tavrick::gui
