// One QApplication for a widget test binary, on whatever platform QT_QPA_PLATFORM names
// (offscreen under scripts/with-session), and settle(), which waits for what the fixtures' states have
// under way.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "gui/app.h"
#include "gui/dialogs.h"
#include "gui/readers_alive.h"
#include "gui/shell/main_window.h"

namespace tavrick::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A state a fixture built, for settle() to wait on while the fixture holds this: its reads of every
// kind, its jobs on other threads (a ChatGPT action such as a generation stream, the account list's
// quiet read, a backup or export) and its main window's renders, until the lists have made their rows.
// Every fixture that builds a state or a window holds one from the start (settle() fails when
// something reads in the background and no watched state does).
class Watch {
public:
    using State = std::function<const gui::app*()>;
    using Window = std::function<const gui::MainWindow*()>;
    // held: the test holds the jobs itself (a stream at its gate, a lock, a save dialog left open), so
    // they end only when the test lets them; meanwhile settle() waits for the reads and renders only.
    Watch(State state, Window window, std::function<bool()> held = {})
        : state_(std::move(state)), window_(std::move(window)), held_(std::move(held)) {
        all().push_back(this);
    }
    ~Watch() { all().erase(std::find(all().begin(), all().end(), this)); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool pending() const {
        if (const gui::app* a = state_ ? state_() : nullptr) {
            if (a->reads.working()) return true;
            const bool jobs = a->ai.busy || a->ai.reading || a->data.busy;
            if (jobs && !(held_ && held_())) return true;
        }
        const gui::MainWindow* w = window_ ? window_() : nullptr;
        return w && (w->renderPending() || w->building());
    }
    bool readsInBackground() const {
        const gui::app* a = state_ ? state_() : nullptr;
        return a && a->reads.background();
    }
    static std::vector<Watch*>& all() {
        static std::vector<Watch*> watches;
        return watches;
    }

private:
    State state_;
    Window window_;
    std::function<bool()> held_;
};

// A dialog the test has not answered yet: the job that asked for it waits for the test.
inline bool dialogOpen(const gui::ScriptedDialogs* d) { return d && (!d->open.empty() || !d->openSaves.empty()); }

// Waits for what the watched states have under way (see Watch) and then lets the work queued on this
// thread run: renders, answers already delivered, and what runs on the next turn (a question asked
// after a refused quit).
inline void settle() {
    if (gui::readersAlive() > 0 &&
        std::none_of(Watch::all().begin(), Watch::all().end(), [](const Watch* w) { return w->readsInBackground(); }))
        ADD_FAILURE() << "something reads in the background but no watched state does: its fixture holds no test::Watch";
    const auto pending = [] {
        return std::any_of(Watch::all().begin(), Watch::all().end(), [](const Watch* w) { return w->pending(); });
    };
    // The queued work may start more (a render, a read): then wait again.
    for (int round = 0;; ++round) {
        if (round == 100 || !QTest::qWaitFor([&] { return !pending(); }, 30000)) {
            ADD_FAILURE() << "the background work did not settle";
            return;
        }
        // Work queued on this thread with no delay, a turn or two deep (no waiting for anything else).
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!pending()) return;
    }
}

}  // namespace tavrick::test
