// The shell's part in the desktop: the capture shortcut toggles the panel as the tray menu opens it,
// a capture request of a later start opens it, the start modes, and the login start's switch.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "build_config.h"
#include "gui/accessibility.h"
#include "gui/fixture.h"
#include "gui/pages/settings/desktop_section.h"
#include "gui/qt_env.h"
#include "gui/shell/autostart.h"
#include "gui/shell/capture_panel.h"
#include "gui/shell/desktop.h"
#include "gui/shell/single_instance.h"
#include "locales/locale.h"
#include "support/fake_portal.h"
#include "support/temp_dir.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace tavrick::gui {
namespace {

namespace fs = std::filesystem;
// Starts a whole Shell on the fixture's store and reads the outcome from its desktop state, its
// windows and the texts of its Settings page. A test hands run() the options of one start; run()
// creates the shell, calls ready() and lets the event loop settle. How the shortcut is bound
// becomes known later, so tests that depend on it wait on desktop().shortcut.via or on the fake
// portal's calls before they look further. The fixture holds one shell at a time, so tests with
// several starts call close() between them. A fake portal, an Xvfb server and a second X client
// play the desktop's side.
constexpr int kWaitMs = 20000;

class DesktopHooks : public test::StoreTest {
protected:
    // The locale is global to the process and most expectations compare English texts, so it is
    // set again here whatever an earlier test left behind.
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
        (void)locales::facility().setLocale("en");
    }
    void TearDown() override { close(); }
    // The first visit of Settings loads the accounts: that action ends before the shell goes.
    void close() {
        // Tests that close the shell themselves reach this a second time from TearDown(), with
        // nothing left to end.
        if (!shell) return;
        auto& st = shell->state();
        // Cancelling is a request: busy falls when the action has really ended, which needs the
        // event loop to turn. The result of the wait is dropped, so after kWaitMs the shell is
        // torn down anyway.
        if (st.ai.busy && st.ai.cancel) st.ai.cancel();
        (void)QTest::qWaitFor([&] { return !st.ai.busy; }, kWaitMs);
        shell.reset();
    }
    // Whatever dialogs or exitLoop the caller set are replaced here. The empty exitLoop lets a
    // quit pass without ending the test's own event loop.
    void run(runOptions o) {
        o.dialogs = std::make_unique<ScriptedDialogs>();
        o.exitLoop = [] {};
        // The new Shell is built before the assignment destroys an old one, so without close()
        // first two shells would live side by side for a moment.
        shell = std::make_unique<Shell>(*store, std::move(o));
        shell->ready();
        test::settle();
    }
    // Looks a widget up by its object name anywhere below the main window; the result is null when
    // the name is missing or belongs to another widget type. It needs a main window, so run()
    // comes first.
    template <typename W = QWidget>
    W* find(const char* key) const {
        return shell->mainWindow()->findChild<W*>(QString::fromLatin1(key));
    }
    // The Desktop section as the Settings page shows it now.
    struct section {
        std::string state, problem, command;
        bool commandShown, configureShown;
    };
    // Has a side effect: it brings the main window to the Settings page. The command's text is
    // read even while its label is hidden, so callers check commandShown separately. isVisibleTo()
    // asks whether a widget would show within the window, whatever the state of the window itself.
    section settings() {
        shell->showMain("settings");
        test::settle();
        auto* command = find<QLabel>("capture-command");
        return {find<QLabel>("shortcut-state")->text().toStdString(), find<QLabel>("shortcut-problem")->text().toStdString(),
                command->text().toStdString(), command->isVisibleTo(shell->mainWindow()),
                find("open-shortcut-settings")->isVisibleTo(shell->mainWindow())};
    }
    // The panel may not exist at all, which counts as not shown.
    bool panelShown() const { return shell->capturePanel() && shell->capturePanel()->isVisible(); }
    bool mainShown() const { return shell->mainWindow() && shell->mainWindow()->isVisible(); }

    // These members are set up before SetUp() runs and, being declared ahead of the shell, are
    // undone after it is gone, so a shell sees the test's own folders for its whole life.
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    test::ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", dir.file("none").c_str()};
    std::unique_ptr<Shell> shell;
    // The lambdas look the shell up at each call instead of keeping a pointer, because it is null
    // before run() and after close() and is replaced between starts.
    test::Watch watching{[this] { return shell ? &shell->state() : nullptr; },
                         [this] { return shell ? shell->mainWindow() : nullptr; }};
};

// Asks for the shortcut as an installed app would. With a display named, the X11 grab is there to
// fall back on when no portal answers; with the empty default and no portal the shortcut ends up
// unbound, as the "neither" case below shows.
runOptions throughThePortal(const std::string& display = "") {
    runOptions o;
    // The display is captured by value: the shell calls this after the function has returned and
    // its argument is gone.
    o.shortcut = [display](shortcutHooks hooks) {
        shortcutOptions so;
        so.appId = build::kAppID;
        so.x11Display = display;
        return startCaptureShortcut(so, std::move(hooks));
    };
    return o;
}

TEST_F(DesktopHooks, ThePortalsActivationTogglesThePanel) {
    test::FakePortal portal({});
    run(throughThePortal());
    // Binding is an exchange with the portal that outlasts run(), so the state is awaited, not
    // read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->desktop().shortcut.via == shortcutStatus::Via::Desktop; }, kWaitMs));
    EXPECT_EQ(portal.appId, QString::fromLatin1(build::kAppID)) << "the id of the installed desktop entry";
    EXPECT_EQ(shell->desktop().shortcut.keys, "Ctrl+Shift+Space");
    EXPECT_FALSE(shell->desktop().configureShortcut) << "version 1 offers no settings";
    // The activations below toggle, so the sequence open, hidden, open makes sense only from a
    // hidden panel.
    ASSERT_FALSE(panelShown());

    portal.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, kWaitMs));
    // Without a focus window the application cannot give any widget the keyboard; where there is
    // one, the panel's input must have it.
    EXPECT_TRUE(shell->capturePanel()->input()->hasFocus() || !QGuiApplication::focusWindow());
    portal.activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panelShown(); }, kWaitMs)) << "a second press hides it";
    portal.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, kWaitMs));

    // A capture hides it, as from the tray.
    shell->capturePanel()->input()->setText("Call the bank #home");
    // There is no wait before the next check: the panel has to be hidden by the time the key event
    // has been handled.
    QTest::keyClick(shell->capturePanel()->input(), Qt::Key_Return);
    EXPECT_FALSE(panelShown());
    auto todos = store->ListTodos({});
    ASSERT_TRUE(todos.ok());
    ASSERT_EQ(todos->size(), 1u);
}

// The desktop may ask its user before it binds: the app starts meanwhile, says it is asking, and takes
// the answer whenever it comes.
TEST_F(DesktopHooks, WhileTheDesktopAsksTheAppIsUp) {
    test::FakePortal::script asking;
    // The bind request stays unanswered until answerBind() is called, which holds the shortcut in
    // Pending for as long as the test needs.
    asking.askUser = true;
    test::FakePortal portal(asking);
    run(throughThePortal());
    // Waits for the call itself, as Pending alone would not show that the request had reached the
    // portal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.calls.contains("BindShortcuts"); }, kWaitMs));
    test::settle();
    EXPECT_TRUE(mainShown());
    EXPECT_EQ(shell->desktop().shortcut.via, shortcutStatus::Via::Pending);
    EXPECT_EQ(settings().state, "Asking the desktop to bind the shortcut…");
    EXPECT_FALSE(settings().commandShown);
    // The tray's way to the panel works while the desktop asks.
    shell->showCapture();
    EXPECT_TRUE(panelShown());
    // The panel has to be down again before the activation at the end, which would otherwise
    // toggle it shut.
    shell->dismissCapture();
    EXPECT_FALSE(panelShown());

    portal.answerBind();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->desktop().shortcut.via == shortcutStatus::Via::Desktop; }, kWaitMs));
    EXPECT_EQ(settings().state, "Bound through the desktop: Ctrl+Shift+Space");
    portal.activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, kWaitMs));
}

TEST_F(DesktopHooks, TheSettingsSayHowTheShortcutIsBound) {
    const std::string unavailable =
        "Not available here. Bind this command to a key in your desktop's keyboard settings:";
    // One row is one desktop: an empty portal means no fake portal is started, x11 starts an Xvfb
    // and passes its display on, and the rest is what Settings must then show.
    struct tc {
        const char* name;
        std::optional<test::FakePortal::script> portal;
        bool x11;
        std::string state, problem;
        bool command, configure;
        bool held = false;  // another X client holds the keys
    };
    // Each script changes one thing from the default portal: the answer to the bind request, a
    // method that fails, or the interface version, which brings the button for the desktop's own
    // settings.
    test::FakePortal::script refusing, failing, v2;
    refusing.bindResponse = 1;
    failing.failMethod = "BindShortcuts";
    v2.version = 2;
    // The X11 route words the keys through Qt, so the expected text is made the same way. The
    // portal cases compare fixed text, since there the portal supplies the wording.
    const std::string keys =
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space).toString(QKeySequence::NativeText).toStdString();
    const tc cases[] = {
        {"the portal", test::FakePortal::script{}, false, "Bound through the desktop: Ctrl+Shift+Space", "", false, false},
        {"the portal, version 2", v2, false, "Bound through the desktop: Ctrl+Shift+Space", "", false, true},
        {"the user refuses", refusing, false, unavailable, "The desktop declined the shortcut.", true, false},
        {"the portal fails", failing, false, unavailable, "The desktop could not bind it: BindShortcuts failed", true,
         false},
        {"no portal, X11", std::nullopt, true, "Bound by Tavrick in this X11 session: " + keys, "", false, false},
        {"neither", std::nullopt, false, unavailable, "", true, false},
        {"X11, the keys held by another program", std::nullopt, true, unavailable,
         "Another program already uses " + keys + ".", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::FakePortal> portal;
        if (c.portal) portal.emplace(*c.portal);
        // Declared after the portal and before the other client, so at the end of a case the
        // client disconnects while its server is still running.
        std::optional<test::Xvfb> x;
        std::optional<test::xclient> other;
        if (c.x11) {
            ASSERT_TRUE(x.emplace().up());
        }
        // X gives a key combination to one client at a time. The grab has to be in place before
        // the shell starts, or the shell would win the keys and no clash would arise.
        if (c.held) {
            ASSERT_TRUE(other.emplace(x->display()).grabCtrlShiftSpace());
        }
        run(throughThePortal(c.x11 ? x->display() : ""));
        // The final state differs from row to row, so the wait is for any answer at all, and the
        // texts then tell which one it was.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shell->desktop().shortcut.via != shortcutStatus::Via::Pending; }, kWaitMs));
        const section got = settings();
        EXPECT_EQ(got.state, c.state);
        EXPECT_EQ(got.problem, c.problem);
        EXPECT_EQ(got.commandShown, c.command);
        // The command is filled in for all rows, also where the shortcut is bound and its label
        // stays hidden.
        EXPECT_NE(got.command.find("--capture"), std::string::npos);
        EXPECT_EQ(got.configureShown, c.configure);
        EXPECT_EQ(test::accessibilityFaults(shell->mainWindow()), "");
        // The one row with configure set is the version 2 portal, so portal holds a value here.
        // The click must arrive there as exactly one configure request.
        if (c.configure) {
            QTest::mouseClick(find<QPushButton>("open-shortcut-settings"), Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return portal->configured == 1; }, kWaitMs));
        }
        // The shell goes before the portal and X server of this case, which are destroyed at the
        // end of the loop body.
        close();
    }
}

TEST_F(DesktopHooks, TheSettingsInTheOtherLanguages) {
    // No shell is started: the words depend on this state and the current locale alone, so a state
    // made by hand is enough.
    desktopState d;
    d.shortcut.via = shortcutStatus::Via::None;
    d.shortcut.problem = shortcutStatus::Problem::Clash;
    d.shortcut.keys = "Ctrl+Shift+Space";
    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    EXPECT_EQ(shortcutProblemWords(d), "另一个程序已在使用 Ctrl+Shift+Space。");
    // The two scripts use different words here, 程序 against 程式, so a mix-up of the two catalogues
    // would show.
    ASSERT_TRUE(locales::facility().setLocale("zh-Hant").ok());
    EXPECT_EQ(shortcutProblemWords(d), "另一個程式已在使用 Ctrl+Shift+Space。");
    // The clash is left in place on purpose of the check: the line about the binding follows via
    // and not the problem.
    d.shortcut.via = shortcutStatus::Via::Desktop;
    EXPECT_EQ(shortcutWords(d), "已透過桌面綁定：Ctrl+Shift+Space");
    (void)locales::facility().setLocale("en");
}

TEST_F(DesktopHooks, TheLoginSwitchOnTheSettingsPage) {
    run({});
    shell->showMain("settings");
    test::settle();
    auto* box = find<QCheckBox>("start-at-login");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), "Start Tavrick at login");
    EXPECT_FALSE(box->isChecked());
    // Goes through the widget, so the path from the click to the file and back to the rendered
    // switch is covered, beyond the calls on the desktop state tested further down.
    box->click();
    test::settle();
    EXPECT_TRUE(fs::exists(autostartFile(build::kAppID)));
    EXPECT_TRUE(box->isChecked());
    fs::remove(autostartFile(build::kAppID));
    // The window comes back to the front: the switch reads the file again.
    shell->desktop().readAutostart();
    // readAutostart() was called directly and changes the state; the box follows it at the next
    // render, which this asks for.
    shell->mainWindow()->invalidate();
    test::settle();
    EXPECT_FALSE(box->isChecked()) << "removed by hand";
}

TEST_F(DesktopHooks, WithoutAShortcutTheCommandIsOffered) {
    run({});
    const auto& d = shell->desktop();
    EXPECT_EQ(d.shortcut.via, shortcutStatus::Via::None);
    EXPECT_NE(d.command.find(" --capture"), std::string::npos) << d.command;
    EXPECT_EQ(d.command.find("-db"), std::string::npos) << "the default database needs no -db";
    // Reached by Tab, it is named for what it is and heard with the command itself.
    shell->showMain("settings");
    test::settle();
    // The label is hidden from nobody here, as no shortcut starter was given and the command is
    // the way left to bind a key.
    auto* command = find<QLabel>("capture-command");
    EXPECT_EQ(command->accessibleName(), "Capture command");
    EXPECT_EQ(command->accessibleDescription().toStdString(), d.command);

    close();
    runOptions o;
    // The start arguments are carried into the offered command. The path has a space, so it must
    // come out in quotes, '/tmp/my journal.db', or a shell would split it in two. Only the
    // command's text is compared; the shell itself still runs on the fixture's store.
    o.startArgs = {"-db", "/tmp/my journal.db"};
    run(std::move(o));
    EXPECT_NE(shell->desktop().command.find("--capture -db '/tmp/my journal.db'"), std::string::npos)
        << shell->desktop().command;
}

TEST_F(DesktopHooks, StartModes) {
    using Start = runOptions::Start;
    struct tc {
        Start start;
        bool main, panel;
    };
    // Offscreen there is no tray: a background start still shows the window once it has waited for
    // one, or nothing could reach it.
    const tc cases[] = {{Start::Window, true, false}, {Start::Background, true, false}, {Start::Capture, true, true}};
    for (const auto& c : cases) {
        runOptions o;
        o.start = c.start;
        // With no time to wait, the background start gives up on a tray at once, and the loop need
        // not sit out the usual bound.
        o.trayWait = std::chrono::milliseconds(0);
        run(std::move(o));
        EXPECT_TRUE(QTest::qWaitFor([&] { return mainShown() == c.main; }, kWaitMs)) << int(c.start);
        EXPECT_EQ(panelShown(), c.panel) << int(c.start);
        close();
    }
    runOptions o;
    o.start = Start::Background;
    // With the tray turned off there is nothing to wait for, so trayWait keeps its default and the
    // window is expected without a qWaitFor.
    o.tray = false;
    run(std::move(o));
    EXPECT_TRUE(mainShown()) << "no tray to wait for";
}

// Started at login, the tray host may come up after the app: a background start waits for one (the
// icon comes when it does; on a display with a tray host, tests/app) and shows the window only when
// none came within the bound.
TEST_F(DesktopHooks, ABackgroundStartWaitsForATrayThenShowsTheWindow) {
    runOptions o;
    o.start = runOptions::Start::Background;
    o.trayWait = std::chrono::milliseconds(1500);
    // The shell is built by hand because run() settles the event loop after ready(), and the
    // window must be checked before any such turn.
    o.dialogs = std::make_unique<ScriptedDialogs>();
    o.exitLoop = [] {};
    shell = std::make_unique<Shell>(*store, std::move(o));
    QElapsedTimer waited;
    // Started ahead of ready(), so the time measured covers the whole wait and can be held against
    // the 1500 ms.
    waited.start();
    shell->ready();
    EXPECT_FALSE(mainShown()) << "waiting for the tray";
    // The missing tray is reported when the wait is over, not while a tray may still come.
    EXPECT_EQ(shell->state().err, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainShown(); }, kWaitMs));
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_EQ(shell->state().err, "Tray unavailable: no system tray available");
    EXPECT_EQ(shell->tray(), nullptr);
}

TEST_F(DesktopHooks, EscapeDropsTheLineAndClosesThePanel) {
    run({});
    shell->showCapture();
    ASSERT_TRUE(panelShown());
    QLineEdit* input = shell->capturePanel()->input();
    // Tags alone leave no title, so Return fails and the panel stays with both text and error, the
    // state that Escape then has to clear.
    QTest::keyClicks(input, "#only #tags");
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_NE(shell->capture().err, "") << "a line with an error";
    QTest::keyClick(input, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(panelShown()) << "only a plain Escape";
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(panelShown());
    // Differs from merely hiding the panel, which keeps the line for the next time it opens.
    EXPECT_EQ(shell->capture().text, "");
    EXPECT_EQ(shell->capture().err, "");
    shell->showCapture();
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(input->text(), "") << "nothing kept";
    EXPECT_FALSE(shell->capturePanel()->findChild<QLabel*>("capture-error")->isVisibleTo(shell->capturePanel()));
    shell->dismissCapture();
    EXPECT_TRUE(shell->requestQuit()) << "no draft left to ask about";
}

// The panel opens centred on the screen with the pointer, wherever it was last.
TEST_F(DesktopHooks, ThePanelOpensCentredOnThePointersScreen) {
    run({});
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // The pointer sits in a corner, so a panel placed at the pointer instead of the middle of its
    // screen would fail the check.
    QCursor::setPos(screen, area.topLeft() + QPoint(10, 10));
    shell->showCapture();
    ASSERT_TRUE(panelShown());
    CapturePanel* panel = shell->capturePanel();
    // QRect::center() rounds to whole pixels, which can cost one pixel on each axis, so a distance
    // of 2 still counts as centred.
    EXPECT_LE((panel->geometry().center() - area.center()).manhattanLength(), 2) << panel->geometry().x();
    EXPECT_NE(panel->pos(), area.topLeft());
    // Moved away by hand and reopened: the place must be worked out at each opening, not once when
    // the panel is made.
    panel->move(area.topLeft());
    shell->dismissCapture();
    shell->showCapture();
    EXPECT_LE((panel->geometry().center() - area.center()).manhattanLength(), 2);
}

// Escape or a capture gives the keyboard back to where it was, however the panel was opened: our
// own window (offscreen), or another program's (an X11 session), from the tray or a capture start.
TEST_F(DesktopHooks, TheKeyboardGoesBackWhereThePanelFoundIt) {
    run({});
    auto* search = find<QLineEdit>("search");
    ASSERT_NE(search, nullptr);
    shell->mainWindow()->activateWindow();
    search->setFocus();
    // The search field must really hold the keyboard first, or its getting it back would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, kWaitMs));
    shell->showCapture();  // the menu's Quick capture
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == shell->capturePanel(); }, kWaitMs));
    QTest::keyClick(shell->capturePanel()->input(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, kWaitMs));
    close();

    test::Xvfb x;
    ASSERT_TRUE(x.up());
    test::xclient client(x.display());
    const uint32_t editor = client.window();
    using Start = runOptions::Start;
    struct tc {
        const char* name;
        Start start;
        bool submit;
    };
    for (const tc& c : {tc{"the tray, Escape", Start::Window, false}, tc{"the tray, a capture", Start::Window, true},
                        tc{"a capture start, Escape", Start::Capture, false}}) {
        SCOPED_TRACE(c.name);
        // Focus is put on the other program's window before the shell starts, because a capture
        // start opens its panel during run() and has to find it there.
        client.focus(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.focused() == editor; }, kWaitMs));
        runOptions o = throughThePortal(x.display());
        o.start = c.start;
        run(std::move(o));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->desktop().shortcut.via == shortcutStatus::Via::App; }, kWaitMs));
        // A capture start has already opened the panel by itself.
        if (c.start == Start::Window) shell->showCapture();  // the tray icon's click
        ASSERT_TRUE(panelShown());
        // Qt's windows are on the offscreen platform and not on this X server, so the panel cannot
        // take the X focus there. The test moves it by hand, and the wait below makes sure the
        // editor has lost it before it is handed back.
        client.focus(XCB_INPUT_FOCUS_POINTER_ROOT);  // the panel took it
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.focused() != editor; }, kWaitMs));
        QLineEdit* input = shell->capturePanel()->input();
        if (c.submit) input->setText("Call the bank");
        QTest::keyClick(input, c.submit ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_FALSE(panelShown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.focused() == editor; }, kWaitMs));
        close();
    }
}

// Another program held Ctrl+Shift+Space and has let it go: the grab is tried again when the window
// comes forward, or when Settings shows, and the keys then open the panel.
TEST_F(DesktopHooks, AClashIsTriedAgainWhenTheWindowOrSettingsShows) {
    test::Xvfb x;
    ASSERT_TRUE(x.up());
    for (const bool viaSettings : {false, true}) {
        SCOPED_TRACE(viaSettings ? "Settings shown" : "the window shown");
        test::xclient other(x.display());
        ASSERT_TRUE(other.grabCtrlShiftSpace());
        run(throughThePortal(x.display()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->desktop().shortcut.via != shortcutStatus::Via::Pending; }, kWaitMs));
        // The clash must be there to begin with, or the later success would not come from a second
        // try.
        ASSERT_EQ(shell->desktop().shortcut.problem, shortcutStatus::Problem::Clash);
        shell->showMain("journal");
        EXPECT_EQ(shell->desktop().shortcut.problem, shortcutStatus::Problem::Clash) << "still held";

        // The other program lets go; a round trip makes sure the server has done it.
        xcb_ungrab_key(other.c, XCB_GRAB_ANY, other.root, XCB_MOD_MASK_ANY);
        // X handles one client's requests in order, so a reply to this later request means the
        // ungrab before it is done. The reply is allocated with malloc and belongs to the caller,
        // hence the free.
        free(xcb_get_input_focus_reply(other.c, xcb_get_input_focus(other.c), nullptr));
        if (viaSettings) {
            auto* nav = find<QAbstractButton>("settings");
            ASSERT_NE(nav, nullptr);
            nav->click();  // the sidebar's Settings: no showMain
        } else {
            // The window is already up from the showMain() above; hiding it makes the next call a
            // real coming forward.
            shell->mainWindow()->hide();
            shell->showMain("journal");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->desktop().shortcut.via == shortcutStatus::Via::App; }, kWaitMs));
        EXPECT_EQ(shell->desktop().shortcut.problem, shortcutStatus::Problem::None);
        if (viaSettings) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return find<QLabel>("shortcut-problem")->text().isEmpty(); }, kWaitMs));
        }
        // A key press sent through the X server, so it reaches the shell by way of the new grab
        // and not through Qt's own events.
        ASSERT_EQ(x.xdo({"key", "ctrl+shift+space"}), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, kWaitMs));
        // Ends the shell's grab as well; otherwise the other client could not take the keys in the
        // next round.
        close();
    }
}

TEST_F(DesktopHooks, ACaptureRequestOfALaterStartOpensThePanel) {
    test::TempDir run_;
    // The XDG rules want the runtime directory open to its owner alone, mode 0700.
    fs::permissions(run_.path(), fs::perms::owner_all, fs::perm_options::replace);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", run_.path().c_str());
    runOptions o;
    // The same path is the key in forwardToRunning() below, which is how the later start finds
    // this shell.
    o.reopenKey = store->Path();
    run(std::move(o));
    shell->mainWindow()->hide();
    std::atomic<bool> done{false}, answered{false};
    // The request blocks until it is answered, and the answer comes from this thread's event loop,
    // so the second start needs a thread of its own.
    std::thread second([&] {
        answered = forwardToRunning(store->Path(), 2000, Ask::Capture);
        done = true;
    });
    // An EXPECT, so that a timeout still goes on to join(): destroying a thread that was not
    // joined would end the whole test program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    second.join();
    test::settle();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(mainShown()) << "only the panel comes";
}

TEST_F(DesktopHooks, TheLoginSwitchWritesReadsAndRemovesTheFile) {
    run({});
    auto& d = shell->desktop();
    const std::string file = autostartFile(build::kAppID);
    EXPECT_EQ(file, dir.file("config") + "/autostart/" + build::kAppID + ".desktop");
    EXPECT_FALSE(d.autostart);
    d.setAutostart(true);
    EXPECT_TRUE(d.autostart);
    EXPECT_TRUE(d.autostartError.empty()) << d.autostartError;
    EXPECT_TRUE(fs::exists(file));
    d.setAutostart(false);
    EXPECT_FALSE(d.autostart);
    EXPECT_FALSE(fs::exists(file));

    // Removed by hand while running: the switch reads it off when the window comes back.
    d.setAutostart(true);
    // The file goes behind the state's back, so autostart stays true until readAutostart() looks
    // at the disk again.
    fs::remove(file);
    shell->showMain("settings");
    d.readAutostart();
    EXPECT_FALSE(d.autostart);

    // A folder that cannot be written: the switch says why and stays off.
    fs::remove_all(dir.file("config/autostart"));
    // A plain file in the folder's place makes the write fail for any user, while taking away
    // permissions would not stop root.
    test::writeFile(dir.file("config/autostart"), "a file where the folder goes");
    d.setAutostart(true);
    EXPECT_FALSE(d.autostart);
    EXPECT_FALSE(d.autostartError.empty());
}

}  // namespace
}  // namespace tavrick::gui
