// The shell: windows, tray failure, menus and the quit rules with a scripted dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>

#include "gui/shell/capture_panel.h"
#include "gui/shell/desktop.h"
#include "gui/widgets/widgets.h"
#include "locales/locale.h"
#include "locales/messages.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"

namespace tavrick::gui {
namespace {

class ShellTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
        (void)locales::facility().setLocale("en");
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
        shell.reset();
        (void)locales::facility().setLocale("en");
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
    EXPECT_TRUE(shell->state().editor.has_value());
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
    QTest::keyClick(input, Qt::Key_Escape);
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
        shell->state().editor = todoEditor{std::nullopt, c.editor};
        dialogs->answers.push_back(0);
        EXPECT_FALSE(shell->requestQuit());
        test::settle();
        EXPECT_EQ(shell->state().page, c.page);
    }
    dialogs->answers.push_back(-1);  // the dialog failed: Keep editing
    EXPECT_FALSE(shell->requestQuit());
    test::settle();
    EXPECT_EQ(exits, 0);

    shell->state().recap.dirty = false;
    shell->state().editor.reset();
    int cancels = 0;
    shell->state().aiBusy = true;
    shell->state().aiCancel = [&] { ++cancels; };
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_EQ(cancels, 1);
    shell->state().aiBusy = false;
    shell->state().dataBusy = true;
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_EQ(shell->state().page, "settings");
    // The first visit of Settings loads the accounts: a ChatGPT action of its own, which must end
    // before a quit can pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->state().aiBusy; }, 10000));
    shell->state().dataBusy = false;
    const size_t asked = dialogs->asked.size();
    EXPECT_TRUE(shell->requestQuit());
    EXPECT_EQ(dialogs->asked.size(), asked) << "no draft, no question";
    EXPECT_EQ(exits, 1);
}

TEST_F(ShellTest, ClosedMainWindowComesBackWithItsState) {
    shell->state().query = "kept";
    shell->state().journalTag = "";
    shell->mainWindow()->close();
    test::settle();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(exits, 1) << "without a tray, closing the last window quits";
    shell->showMain("journal");
    test::settle();
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_EQ(shell->mainWindow()->findChild<QLineEdit*>("search")->text(), "kept");
}

TEST_F(ShellTest, PostFromABackgroundThreadRunsOnTheUIThread) {
    std::thread::id ran;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        shell->state().post([&] { ran = std::this_thread::get_id(); });
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(ran, std::this_thread::get_id());
}

}  // namespace
}  // namespace tavrick::gui
