// The capture shortcut on Linux: through a scripted desktop portal on the test session's bus, through
// an X11 key grab on an Xvfb of the test's own (keys sent with xdotool), and neither.
#include "gui/shell/capture_shortcut.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/qt_env.h"
#include "support/fake_portal.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace tavrick::gui {
namespace {

using Via = shortcutStatus::Via;
using Problem = shortcutStatus::Problem;

// Far above a normal answer (milliseconds), far below a hang.
constexpr int kWaitMs = 20000;

// What a test watches: the running shortcut and how often its two callbacks ran. It stays at one
// heap address while its owner moves, which the callbacks made in start() rely on.
struct started {
    std::unique_ptr<CaptureShortcut> shortcut;
    int activations = 0;
    int changes = 0;
};

// Starts the shortcut and waits for its first answer.
std::unique_ptr<started> start(std::optional<std::string> display, bool portal = true) {
    // The object is made before the shortcut because the callbacks handed to startCaptureShortcut
    // already need somewhere to count.
    auto s = std::make_unique<started>();
    shortcutOptions o;
    o.appId = "com.tavrick.test";
    o.x11Display = std::move(display);
    o.portal = portal;
    // The callbacks capture this plain pointer and not s, because s is a local that is gone once
    // the function returns, while the object it owns keeps its address.
    auto* raw = s.get();
    s->shortcut = startCaptureShortcut(o, {[raw] { ++raw->activations; }, [raw] { ++raw->changes; }});
    // The wait runs the event loop, so the answer can come in. A timeout is recorded as a failure
    // but does not stop here: the caller still gets the object, with its status at Pending.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->shortcut->status().via != Via::Pending; }, kWaitMs));
    return s;
}

// The text is built by Qt and not written out, so the X11 tests compare with the same native
// spelling of the keys on whatever platform and language they run.
std::string ctrlShiftSpace() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space).toString(QKeySequence::NativeText).toStdString();
}

class PortalShortcut : public ::testing::Test {
protected:
    // Waiting for signals needs a Qt application, so it is brought up before the test body runs.
    void SetUp() override { test::qtApp(); }
};

TEST_F(PortalShortcut, RegistersCreatesASessionBindsAndToggles) {
    // The portal is declared before the shortcut: it has to be on the bus when start() asks for
    // it, and as the earlier local it is also destroyed later.
    test::FakePortal portal({});
    ASSERT_TRUE(portal.running());
    auto s = start("");
    const auto& st = s->shortcut->status();
    EXPECT_EQ(st.via, Via::Desktop);
    EXPECT_EQ(st.keys, "Ctrl+Shift+Space") << "the keys as the desktop reports them";
    EXPECT_EQ(st.problem, Problem::None);
    EXPECT_FALSE(st.configurable) << "version 1 has no ConfigureShortcuts";
    // The list is compared whole and in order, so a missing, repeated or swapped call fails too.
    EXPECT_EQ(portal.calls, (QStringList{"Register", "Get", "CreateSession", "BindShortcuts"}));
    EXPECT_EQ(portal.appId, "com.tavrick.test");
    EXPECT_EQ(portal.boundId, "quick-capture");
    EXPECT_EQ(portal.boundProps.value("description").toString(), "Quick capture");
    EXPECT_EQ(portal.boundProps.value("preferred_trigger").toString(), "CTRL+SHIFT+space");

    portal.activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->activations == 1; }, kWaitMs));
    // Signals of one sender arrive in order: once the second of ours is in, the other one was seen.
    portal.activate("someone-else");
    portal.activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->activations == 2; }, kWaitMs));
    // Were the foreign id counted, the wait above could end at 2 before our own second signal is
    // handled. Settling lets that one in, and the count would then be 3.
    test::settle();
    EXPECT_EQ(s->activations, 2) << "another shortcut id is not ours";

    // The user rebinds it in the desktop's settings.
    portal.changeTrigger("Super+N");
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->shortcut->status().keys == "Super+N"; }, kWaitMs));

    // The session is closed when the app ends.
    s.reset();
    // The close reaches the portal over the bus, after the reset has returned, so it is waited
    // for. s is null by now, which leaves the portal's own count as the thing to check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closed == 1; }, kWaitMs));
}

TEST_F(PortalShortcut, AnswersOfTheDesktop) {
    struct tc {
        const char* name;
        test::FakePortal::script script;
        Via via;
        Problem problem;
        // Looked up with find(), which reports position 0 for an empty needle, so a row without a
        // detail accepts whatever text the status has.
        const char* detail;  // part of the detail text
        QStringList calls;
    };
    // Builds a row's script from the defaults plus one change, so that the row's outcome can be
    // put down to that change.
    auto with = [](auto change) {
        test::FakePortal::script s;
        change(s);
        return s;
    };
    // The calls show where the exchange stops. A missing registry does not end it: all four calls
    // are still made and the bind succeeds. A refused session stops it before BindShortcuts.
    // Response 1 counts as the user's refusal and response 2 as a desktop error, while a desktop
    // without GlobalShortcuts is no problem at all.
    const tc cases[] = {
        {"a portal older than the registry", with([](auto& s) { s.registry = false; }), Via::Desktop, Problem::None, "",
         {"Register", "Get", "CreateSession", "BindShortcuts"}},
        {"the user refuses", with([](auto& s) { s.bindResponse = 1; }), Via::None, Problem::Refused, "",
         {"Register", "Get", "CreateSession", "BindShortcuts"}},
        {"the bind ends otherwise", with([](auto& s) { s.bindResponse = 2; }), Via::None, Problem::DesktopError,
         "BindShortcuts ended with response 2", {"Register", "Get", "CreateSession", "BindShortcuts"}},
        {"the session is refused", with([](auto& s) { s.createResponse = 1; }), Via::None, Problem::Refused, "",
         {"Register", "Get", "CreateSession"}},
        {"an error answer", with([](auto& s) { s.failMethod = "CreateSession"; }), Via::None, Problem::DesktopError,
         "CreateSession failed", {"Register", "Get", "CreateSession"}},
        {"no GlobalShortcuts", with([](auto& s) { s.shortcuts = false; }), Via::None, Problem::None, "",
         {"Register", "Get"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh portal for each row, so its recorded calls start empty. The shortcut made after
        // it is destroyed first, while the portal is still there.
        test::FakePortal portal(c.script);
        ASSERT_TRUE(portal.running());
        auto s = start("");
        const auto& st = s->shortcut->status();
        EXPECT_EQ(st.via, c.via);
        EXPECT_EQ(st.problem, c.problem);
        EXPECT_NE(st.detail.find(c.detail), std::string::npos) << st.detail;
        EXPECT_EQ(portal.calls, c.calls);
        // Sent in the failed rows as well, to show that an activation is ignored when nothing was
        // bound.
        portal.activate();
        if (c.via == Via::Desktop) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return s->activations == 1; }, kWaitMs));
        } else {
            QTest::qWait(300);  // time for a signal to arrive, were it taken
            EXPECT_EQ(s->activations, 0);
        }
    }
}

TEST_F(PortalShortcut, Version2OpensTheDesktopsSettings) {
    test::FakePortal::script v2;
    v2.version = 2;
    test::FakePortal portal(v2);
    auto s = start("");
    // Asserted first, since configure() has a meaning only where the status offers it. The version
    // 1 portal above reports false here.
    ASSERT_TRUE(s->shortcut->status().configurable);
    s->shortcut->configure();
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.configured == 1; }, kWaitMs));
}

TEST_F(PortalShortcut, AClosedSessionIsNoLongerBound) {
    test::FakePortal portal({});
    auto s = start("");
    ASSERT_EQ(s->shortcut->status().via, Via::Desktop);
    portal.closeSession();
    // The status has to change by itself when the desktop ends the session. It becomes a
    // DesktopError and not a refusal, as the user turned nothing down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->shortcut->status().via == Via::None; }, kWaitMs));
    EXPECT_EQ(s->shortcut->status().problem, Problem::DesktopError);
    portal.activate();
    QTest::qWait(300);  // time for the signal to arrive, were it taken
    EXPECT_EQ(s->activations, 0);
}

TEST_F(PortalShortcut, NeitherPortalNorX11LeavesTheCommand) {
    auto s = start("");
    // Having no way to bind the keys is an ordinary state, so via is None without a problem being
    // reported.
    EXPECT_EQ(s->shortcut->status().via, Via::None);
    EXPECT_EQ(s->shortcut->status().problem, Problem::None);
    EXPECT_FALSE(s->shortcut->noteFocus()) << "no platform focus to give back";
}

class X11Shortcut : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing display.
        ASSERT_TRUE(x.up()) << "Xvfb did not start";
    }
    // gtest builds a new fixture for each test, so key grabs, focus and the Caps Lock state do not
    // carry over to the next one.
    test::Xvfb x;
};

TEST_F(X11Shortcut, WithoutThePortalTheGrabFiresOnTheKeys) {
    auto s = start(x.display());  // no portal on the bus: the X11 path
    const auto& st = s->shortcut->status();
    ASSERT_EQ(st.via, Via::App) << st.detail;
    EXPECT_EQ(st.keys, ctrlShiftSpace());

    ASSERT_EQ(x.xdo({"key", "ctrl+shift+space"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->activations == 1; }, kWaitMs));
    // Other combinations are not ours; with Caps Lock on, ours still is.
    ASSERT_EQ(x.xdo({"key", "ctrl+space", "shift+space", "ctrl+alt+shift+space"}), 0);
    // X11 counts Caps Lock as a modifier and matches a grab's modifiers exactly, so a grab on
    // Ctrl+Shift alone would miss this press. The second Caps_Lock switches the lock off again.
    ASSERT_EQ(x.xdo({"key", "Caps_Lock", "ctrl+shift+space", "Caps_Lock"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->activations == 2; }, kWaitMs));
    test::settle();
    // One plain press and one with Caps Lock make 2. Had the three other combinations fired as
    // well, the count would be 5.
    EXPECT_EQ(s->activations, 2);
}

TEST_F(X11Shortcut, AnotherProgramsGrabIsReportedAsAClash) {
    test::xclient other(x.display());
    // The X server gives a key combination to one client at a time, so this grab must be in place
    // before the shortcut starts and asks for the same keys.
    ASSERT_TRUE(other.grabCtrlShiftSpace());
    auto s = start(x.display(), false);
    const auto& st = s->shortcut->status();
    EXPECT_EQ(st.via, Via::None);
    EXPECT_EQ(st.problem, Problem::Clash);
    // The keys are filled in although nothing was bound, so the clash can be reported with the
    // combination it is about.
    EXPECT_EQ(st.keys, ctrlShiftSpace());
    x.xdo({"key", "ctrl+shift+space"});
    QTest::qWait(300);  // time for the key to arrive, were it grabbed
    EXPECT_EQ(s->activations, 0);
}

TEST_F(X11Shortcut, APortalWinsOverTheGrab) {
    test::FakePortal portal({});
    auto s = start(x.display());
    EXPECT_EQ(s->shortcut->status().via, Via::Desktop);
    x.xdo({"key", "ctrl+shift+space"});
    QTest::qWait(300);  // time for the key to arrive, were it grabbed
    EXPECT_EQ(s->activations, 0) << "no grab of our own beside the desktop's";
}

TEST_F(X11Shortcut, APortalErrorFallsBackToTheGrab) {
    test::FakePortal::script broken;
    // The failure comes at the last call, after the session was created, and the X11 grab is still
    // tried.
    broken.failMethod = "BindShortcuts";
    test::FakePortal portal(broken);
    auto s = start(x.display());
    EXPECT_EQ(s->shortcut->status().via, Via::App);
}

TEST_F(X11Shortcut, TheFocusGoesBackWhereItWas) {
    auto s = start(x.display());
    test::xclient client(x.display());
    const uint32_t editor = client.window();
    client.focus(editor);
    // The focus must have arrived before noteFocus() reads it, or another window would be
    // remembered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.focused() == editor; }, kWaitMs));
    auto back = s->shortcut->noteFocus();
    ASSERT_TRUE(back);
    client.focus(XCB_INPUT_FOCUS_POINTER_ROOT);  // the panel took it
    // Without seeing the focus leave first, the last check would pass even if back() did nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.focused() != editor; }, kWaitMs));
    back();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.focused() == editor; }, kWaitMs));
}

}  // namespace
}  // namespace tavrick::gui
