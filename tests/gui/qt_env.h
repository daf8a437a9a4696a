// One QApplication for a widget test binary, on whatever platform QT_QPA_PLATFORM names
// (offscreen under scripts/with-session).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <functional>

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

// Work under way on other threads that settle() waits for: a fixture whose state reads in the
// background sets it while its window is open.
inline std::function<bool()>& pendingWork() {
    static std::function<bool()> pending;
    return pending;
}

// Lets scheduled renders and other queued work run, background reads' answers included.
inline void settle() {
    if (auto& pending = pendingWork(); pending && !QTest::qWaitFor([&] { return !pending(); }, 10000))
        ADD_FAILURE() << "the background reads did not settle";
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tavrick::test
