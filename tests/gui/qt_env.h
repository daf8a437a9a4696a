// One QApplication for a widget test binary, on whatever platform QT_QPA_PLATFORM names
// (offscreen under scripts/with-session).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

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

// Lets scheduled renders and other queued work run.
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tavrick::test
