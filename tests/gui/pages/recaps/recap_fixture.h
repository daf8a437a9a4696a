// A day of work for the Recaps tests, written by the second connection as the recorder would, a way
// to wait for the UI thread to catch up with background work, and the window on the Recaps page with
// the page tests' ways to read and press its elements by key.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/dialogs.h"
#include "gui/widget_fixture.h"
#include "support/recorder_conn.h"

namespace tavrick::test {

// On `day` (UTC): three journal entries, two todos completed that day, and one todo still open since
// the day before. The open one is listed only with "Include current open todos".
inline void seedDay(RecorderConn& rec, const std::string& day) {
    rec.add({{"E1", day + "T08:00:00.000000000Z", "UTC", "milestone", "Shipped the importer", "All formats.", "",
              R"(["api","docs"])", "/home/me/src/shop"},
             {"E2", day + "T09:00:00.000000000Z", "UTC", "decision", "Chose SQLite for the cache"},
             {"E3", day + "T10:00:00.000000000Z", "UTC", "note", "Paired on the parser"}});
    rec.exec("INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES "
             "('T1','Write the migration notes','Steps for ops.','/srv/ops','[\"ops\"]','" + day +
             "T07:00:00Z','" + day + "T11:00:00Z'),"
             "('T2','Review the release','','','[]','" + day + "T07:30:00Z','" + day + "T12:00:00Z'),"
             "('T3','Rotate the keys','','','[]','2000-01-01T00:00:00Z',NULL)");
}

// Runs the event loop until done() holds or the time is up; the result is done().
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

// The window on the Recaps page on 2025-03-14 (UTC), that day seeded, background work posted back to
// the UI thread as the shell posts it.
class RecapsWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ::setenv("TAVRICK_TIMEZONE", "UTC", 1);
        seedDay(*recorder, "2025-03-14");
    }
    void TearDown() override {
        if (state && state->ai.busy && state->ai.cancel) state->ai.cancel();
        waitUntil([&] { return !state || !state->ai.busy; });
        clock_.reset();
        WindowTest::TearDown();
        ::unsetenv("TAVRICK_TIMEZONE");
    }
    void openRecaps() {
        clock_ = std::make_unique<core::ScopedClock>(*core::parseInstant("2025-03-14T15:00:00Z"));
        open();
        state->hooks.post = [this](std::function<void()> fn) {
            auto run = [this, fn = std::move(fn)] {
                fn();
                if (window) window->invalidate();
            };
            if (QThread::currentThread() == qApp->thread()) return run();
            QMetaObject::invokeMethod(qApp, run, Qt::BlockingQueuedConnection);
        };
        state->recap = gui::newRecapState();
        state->switchPage("recaps");
        state->refresh();
        render();
    }
    void render() {
        window->render();
        settle();
    }
    QString text(const char* key) const {
        auto* l = find<QLabel>(key);
        return l ? l->text() : QStringLiteral("<none>");
    }
    bool shown(const char* key) const {
        auto* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    bool enabled(const char* key) const {
        auto* w = find(key);
        return w && w->isEnabled();
    }
    void press(const char* key) {
        auto* b = find<QAbstractButton>(key);
        ASSERT_NE(b, nullptr) << key;
        click(b);
        render();
    }
    // Replaces the text of a form field as a user would.
    void type(const char* key, const char* value) {
        auto* e = find<QLineEdit>(key);
        ASSERT_NE(e, nullptr) << key;
        e->selectAll();
        QTest::keyClicks(e, value);
        render();
    }
    // Clicks a checkbox on its box (its middle may lie beyond the label in a stretched row).
    void tick(QCheckBox* c) {
        ASSERT_NE(c, nullptr);
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(8, c->height() / 2));
        settle();
    }

    bool held() const override { return holding || dialogOpen(&dialogs); }

    gui::ScriptedDialogs dialogs;  // for the tests that install the save dialogs
    std::unique_ptr<core::ScopedClock> clock_;
};

}  // namespace tavrick::test
