// What a screen reader meets in the main window on the Journal page and in the capture panel: the
// accessibility tree (names, roles, actions, selected states), the Tab order and the announcement of
// an error line, on the offscreen platform.
#include "gui/accessibility.h"

#include <QtGui/private/qguiapplication_p.h>
#include <gtest/gtest.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QImage>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QToolButton>
#include <vector>

#include "gui/shell/capture_panel.h"
#include "gui/shell/desktop.h"
#include "gui/widgets/language.h"
#include "gui/widget_fixture.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {
namespace {

// The accessibility events Qt sends while one is alive, as a platform bridge would receive them.
class EventLog {
  public:
    struct event {
        QAccessible::Event type;
        QString key;
        QString name;
    };
    // Qt sends events only while an assistive technology listens, which the platform tells it; on
    // the offscreen platform the test says so itself.
    EventLog() {
        current = this;
        wasActive_ = platform()->isActive();
        platform()->setActive(true);
        previous_ = QAccessible::installUpdateHandler(&EventLog::record);
    }
    ~EventLog() {
        QAccessible::installUpdateHandler(previous_);
        platform()->setActive(wasActive_);
        current = nullptr;
    }
    // The names of the alerts sent by the widget with this identity key.
    QStringList alerts(const QString& key) const {
        QStringList out;
        for (const event& e : events)
            if (e.type == QAccessible::Alert && e.key == key) out << e.name;
        return out;
    }
    std::vector<event> events;

  private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void record(QAccessibleEvent* e) {
        if (!current) return;
        QAccessibleInterface* acc = e->accessibleInterface();
        current->events.push_back({e->type(), e->object() ? e->object()->objectName() : QString(),
                                   acc ? acc->text(QAccessible::Name) : QString()});
    }
    static inline EventLog* current = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

class Accessibility : public test::WindowTest {};

TEST_F(Accessibility, JournalWithEntriesAndEmpty) {
    recorder->add(
        {{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "Some **details**", "", "[\"api\"]"},
         {"b", test::at(2025, 3, 14, 10, 0), "UTC", "decision", "beta"}});
    open();
    EXPECT_EQ(state->journal.selected, "b") << "the newest entry is shown at first";
    EXPECT_EQ(test::accessibilityFaults(window.get(), {"nav-journal", "tag-All items", "b"}), "");

    click(find("a"));
    EXPECT_EQ(test::accessibilityFaults(window.get(), {"nav-journal", "tag-All items", "a"}), "");
    click(find("tag-#api"));
    EXPECT_EQ(test::accessibilityFaults(window.get(), {"nav-journal", "tag-#api", "a"}), "");

    // A filter error, then nothing listed.
    find<QLineEdit>("since")->setText("2025-13-40");
    state->reset();
    window->render();
    test::settle();
    ASSERT_FALSE(state->err.empty());
    EXPECT_EQ(test::accessibilityFaults(window.get(), {"nav-journal", "tag-#api", "a"}), "");
    find<QLineEdit>("since")->setText("2030-01-01");
    state->reset();
    window->render();
    test::settle();
    ASSERT_TRUE(state->journal.entries.empty());
    ASSERT_TRUE(find("empty")->isVisible());
    EXPECT_EQ(test::accessibilityFaults(window.get(), {"nav-journal", "tag-#api"}), "");
}

// The icon-only clear button says what it does; a drop-down, named by its choice on Linux, carries
// its label as the description.
TEST_F(Accessibility, IconButtonsAndSelectsCarryTheirLabels) {
    open();
    auto* search = find<QLineEdit>("search");
    QTest::keyClicks(search, "x");
    test::settle();
    auto* clear = search->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(clear);
    EXPECT_EQ(acc->text(QAccessible::Name), "Clear");
    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    window->render();
    EXPECT_EQ(acc->text(QAccessible::Name), "清除");
    ASSERT_TRUE(locales::facility().setLocale("en").ok());
    window->render();
    QAccessibleInterface* kind = QAccessible::queryAccessibleInterface(find("kind"));
    EXPECT_EQ(kind->role(), QAccessible::ComboBox);
    EXPECT_EQ(kind->text(QAccessible::Description), "Event type");
}

// Only what is on screen is reported as showing: the hidden pages with everything on them, and the
// kind filter's list of seven kinds except while it is open.
TEST_F(Accessibility, OnlyWhatIsOnScreenIsReportedAsShowing) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"}});
    open();
    for (const char* page : {"nav-todos", "nav-recaps", "settings", "nav-journal"}) {
        SCOPED_TRACE(page);
        click(find(page));
        EXPECT_EQ(test::showingButHidden(window.get()), "");
    }
    auto* kind = find<ValueSelect>("kind");
    const auto showingKinds = [&] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(kind->view());
        QStringList out;
        for (int i = 0; list && i < list->childCount(); ++i)
            if (!list->child(i)->state().invisible) out << list->child(i)->text(QAccessible::Name);
        return out.size();
    };
    EXPECT_EQ(showingKinds(), 0);
    for (int round = 0; round < 2; ++round) {  // the list comes back whole each time it opens
        kind->showPopup();
        test::settle();
        ASSERT_TRUE(kind->view()->isVisible());
        EXPECT_EQ(showingKinds(), 7) << "the open list shows its kinds";
        EXPECT_GE(kind->view()->height(), 7 * kind->view()->sizeHintForRow(0));
        kind->hidePopup();
        test::settle();
        EXPECT_EQ(showingKinds(), 0);
        EXPECT_EQ(test::showingButHidden(window.get()), "");
    }
}

// Tab walks the sidebar top to bottom, then the page: header, filters, the cards in the order shown
// (newest first, including rows and cards that arrived after the window was built) after the activity
// strip above them, the detail pane.
TEST_F(Accessibility, TabFollowsTheVisualOrder) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"}});
    open();
    click(find("a"));
    recorder->add({{"b", test::at(2025, 3, 14, 10, 0), "UTC", "decision", "beta", "", "", "[\"zeta\"]"},
                   {"c", test::at(2025, 3, 14, 8, 0), "UTC", "decision", "gamma", "", "", "[\"api\"]"}});
    state->refresh();
    window->render();
    test::settle();
    const QStringList order = test::tabOrder(window.get());
    const QStringList sidebar = {"nav-journal", "nav-todos", "nav-recaps",   "tag-All items",
                                 "tag-#api",    "tag-#zeta", "tag-Untagged", "settings"};
    const QStringList page = {"refresh", "search", "kind",          "since",         "until", "apply",
                              "clear",   "activity-fold", "activity-grid", "b",     "a",     "c"};
    ASSERT_GE(order.size(), sidebar.size() + page.size()) << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(0, sidebar.size()).join(", ").toStdString(), sidebar.join(", ").toStdString())
        << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(sidebar.size(), page.size()).join(", ").toStdString(), page.join(", ").toStdString())
        << order.join(", ").toStdString();
    // The detail pane's texts follow the list; they are read-only, so a screen reader can read them.
    for (const QString& rest : order.mid(sidebar.size() + page.size()))
        EXPECT_TRUE(rest.contains("detail")) << rest.toStdString();
}

// The keyboard focus ring shows on a card, the selected one included, in the light and the dark look.
TEST_F(Accessibility, TheFocusRingShowsInBothLooks) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "decision", "beta"}});
    open();
    ASSERT_EQ(state->journal.selected, "b");
    for (bool dark : {false, true}) {
        applyTheme(test::qtApp(), dark);
        window->render();
        test::settle();
        for (const char* key : {"a", "b"}) {
            QWidget* card = find(key);
            find("search")->setFocus(Qt::TabFocusReason);
            test::settle();
            const QImage before = card->grab().toImage();
            card->setFocus(Qt::TabFocusReason);
            test::settle();
            EXPECT_NE(card->grab().toImage(), before) << key << (dark ? " dark" : " light");
        }
    }
    applyTheme(test::qtApp(), false);
}

// An error line that appears is sent to assistive technology as an alert carrying its text, once.
TEST_F(Accessibility, AnErrorThatAppearsIsAnnounced) {
    open();
    EventLog log;
    find<QLineEdit>("since")->setText("2025-13-40");
    QTest::keyClick(find("since"), Qt::Key_Return);
    test::settle();
    ASSERT_FALSE(state->err.empty());
    ASSERT_TRUE(find("error")->isVisible());
    const QStringList alerts = log.alerts("error");
    ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
    EXPECT_EQ(alerts[0], qs(state->err));
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(find("error"));
    EXPECT_EQ(acc->role(), QAccessible::AlertMessage);
    EXPECT_TRUE(acc->state().focusable) << "Tab reaches it, so it can be read again";

    // Rendering the same error again says nothing new; clearing it neither.
    window->render();
    find<QLineEdit>("since")->clear();
    QTest::keyClick(find("since"), Qt::Key_Return);
    test::settle();
    EXPECT_TRUE(state->err.empty());
    EXPECT_EQ(log.alerts("error").size(), 1);
}

TEST_F(Accessibility, CapturePanelAndItsError) {
    runOptions o;
    o.dialogs = std::make_unique<ScriptedDialogs>();
    o.exitLoop = [] {};
    o.tray = false;
    auto shell = std::make_unique<Shell>(*store, std::move(o));
    test::Watch shellWork{[&] { return &shell->state(); }, [&] { return shell->mainWindow(); }};
    shell->showCapture();
    test::settle();
    CapturePanel* panel = shell->capturePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(test::accessibilityFaults(panel), "");

    EventLog log;
    QTest::keyClicks(panel->input(), "#only-a-tag");
    QTest::keyClick(panel->input(), Qt::Key_Return);
    test::settle();
    ASSERT_FALSE(shell->capture().err.empty());
    EXPECT_EQ(log.alerts("capture-error").join(" | ").toStdString(), shell->capture().err);
    EXPECT_EQ(test::accessibilityFaults(panel), "");
    EXPECT_EQ(test::tabOrder(panel).join(", ").toStdString(), "quick-capture, capture-error");
    shell.reset();
}

}  // namespace
}  // namespace tavrick::gui
