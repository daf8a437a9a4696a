// A main window on a real store, rendered on the offscreen platform; elements found by identity key.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/app.h"
#include "gui/pages/journal/entry_list.h"
#include "gui/shell/main_window.h"
#include "gui/shell/navigation.h"
#include "gui/widgets/theme.h"
#include "locales/locale.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"

namespace tavrick::test {

// The rows of a list's content in the order they are stacked, which is the order assistive
// technology lists them in: the content holds blocks, and the blocks hold the rows.
inline std::vector<QWidget*> stackedRows(const QWidget* content) {
    std::vector<QWidget*> out;
    for (QObject* o : content->children())
        if (auto* b = qobject_cast<gui::RowBlock*>(o))
            for (QObject* r : b->children())
                if (auto* w = qobject_cast<QWidget*>(r)) out.push_back(w);
    return out;
}

// Where a widget stands in its window: rows are placed in their blocks.
inline int windowY(const QWidget* w) { return w->mapTo(w->window(), QPoint()).y(); }

class WindowTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        qtApp();
        gui::applyTheme(qtApp(), false);
        (void)locales::facility().setLocale("en");
    }
    void TearDown() override {
        window.reset();
        state.reset();
        (void)locales::facility().setLocale("en");
    }
    // A state that reads in the background as the shell's does: answers re-render the window the way
    // the shell's post does, and settle() waits for them (watching).
    void newState() {
        state = gui::newApp(*store, true);
        state->hooks.post = [this](std::function<void()> fn) {
            fn();
            if (window) window->invalidate();
        };
    }
    // Opens the window on the state as the store holds it now.
    void open() {
        newState();
        window = std::make_unique<gui::MainWindow>(*state);
        window->show();
        window->render();
        settle();
    }
    // Waits for the window to render what the state holds now, reads still under way aside.
    void rendered() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->renderPending() && !window->building(); }, 30000));
    }
    template <class T = QWidget>
    T* find(const QString& key) const {
        return window->findChild<T*>(key);
    }
    // Clicks the middle of a painted row or card.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        settle();
    }
    // Listed card ids in order, from the widgets on screen.
    std::vector<std::string> cards() const {
        std::vector<std::pair<int, std::string>> found;
        for (auto* c : window->findChildren<gui::EntryCard*>())
            found.emplace_back(windowY(c), c->objectName().toStdString());
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }

    // The test holds the state's jobs itself (a busy state of its own making, a save dialog left
    // open): settle() leaves them be.
    virtual bool held() const { return holding; }
    bool holding = false;

    std::unique_ptr<gui::app> state;
    std::unique_ptr<gui::MainWindow> window;
    Watch watching{[this] { return state.get(); }, [this] { return window.get(); }, [this] { return held(); }};
};

}  // namespace tavrick::test
