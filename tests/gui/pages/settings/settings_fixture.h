// The running shell on a real store, shown on the Settings page, with scripted dialogs; elements
// found by identity key. ChatGPT tests point the client at the loopback fake services.
#pragma once

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

#include "gui/app.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"
#include "gui/shell/desktop.h"
#include "gui/dialogs.h"
#include "gui/widgets/theme.h"
#include "locales/locale.h"

namespace tavrick::test {

class SettingsTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        qtApp();
        gui::applyTheme(qtApp(), false);
        (void)locales::facility().setLocale("en");
    }
    void TearDown() override {
        if (shell) {
            // An action still running (the account load of a first visit) would report to a shell
            // that is gone; a quit waits for it the same way.
            auto& st = shell->state();
            if (st.ai.busy && st.ai.cancel) st.ai.cancel();
            (void)QTest::qWaitFor([&] { return !st.ai.busy && !st.data.busy; }, 10000);
        }
        shell.reset();
        (void)locales::facility().setLocale("en");
    }
    // The shell as Run builds it, before the Settings page is first shown.
    void start() {
        gui::runOptions o;
        auto d = std::make_unique<gui::ScriptedDialogs>();
        dialogs = d.get();
        o.dialogs = std::move(d);
        o.exitLoop = [this] { ++exits; };
        o.tray = false;
        shell = std::make_unique<gui::Shell>(*store, std::move(o));
    }
    void show(const std::string& page = "settings") {
        shell->showMain(page);
        settle();
        shell->mainWindow()->render();
    }
    gui::app& state() { return shell->state(); }
    template <class T = QWidget>
    T* find(const QString& key) const {
        return shell->mainWindow()->findChild<T*>(key);
    }
    QPushButton* button(const QString& key) const { return find<QPushButton>(key); }
    void click(const QString& key) {
        QPushButton* b = button(key);
        ASSERT_NE(b, nullptr) << key.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        render();
    }
    void render() {
        settle();
        shell->mainWindow()->render();
    }
    // Runs the event loop until done() holds; false when the time runs out first.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        render();
        return true;
    }
    // Shown, as far as the window is concerned (the window itself is shown offscreen).
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(shell->mainWindow());
    }
    // Enabled on its own account, whatever a modal layer does to what lies beneath it.
    bool enabled(const QString& key) const {
        QWidget* w = find(key);
        return w && !w->testAttribute(Qt::WA_ForceDisabled);
    }

    // The test holds the state's jobs itself (an action of its own, a save dialog left open): settle()
    // leaves them be.
    virtual bool held() const { return holding || dialogOpen(dialogs); }

    gui::ScriptedDialogs* dialogs = nullptr;
    int exits = 0;
    std::unique_ptr<gui::Shell> shell;
    bool holding = false;
    Watch watching{[this] { return shell ? &shell->state() : nullptr; },
                   [this] { return shell ? shell->mainWindow() : nullptr; }, [this] { return held(); }};
};

}  // namespace tavrick::test
