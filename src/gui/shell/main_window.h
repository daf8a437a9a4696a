// The main window: the sidebar beside the content area holding the current page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "gui/app.h"
#include "gui/widgets/view.h"

class QStackedWidget;

namespace tavrick::gui {

class Sidebar;
class WelcomeChatGPT;

// Builds the page widget for a page name; the shell registers the pages it has.
using PageFactory = std::function<Page*(QWidget* parent, viewContext ctx)>;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(app& state, std::map<std::string, PageFactory> pages = {});
    // Schedules one render on the next turn of the event loop; several calls coalesce.
    void invalidate();
    // For changes posted from background work, which can arrive in bursts (a streamed report's
    // deltas): renders at most once per frame, so a burst costs a render per frame, not per change.
    // An invalidate() meanwhile renders at once.
    void invalidatePaced();
    // Renders now (tests and the benchmark call it directly).
    void render();
    std::function<void()> onActivated;  // the window gained keyboard focus
    // A render is complete: the lists it changed show all their rows.
    std::function<void()> onRendered;
    // A list is still making the rows of the last render.
    bool building() const;
    // A render is scheduled (on the next turn or the next frame) and has not run yet.
    bool renderPending() const { return pending_ != Pending::None; }
    Page* page(const std::string& name) const;

protected:
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    app& state_;
    viewContext ctx_;
    Sidebar* sidebar_;
    QStackedWidget* content_;
    std::map<std::string, Page*> pages_;
    std::vector<class KeyedList*> lists_;
    WelcomeChatGPT* welcome_;
    enum class Pending { None, Now, Frame };
    Pending pending_ = Pending::None;
    QTimer frame_;           // the paced render
    QElapsedTimer clock_;    // since the last render; invalid before the first
    QRgb painted_ = 0;  // the background colour last asked to be painted
};

}  // namespace tavrick::gui
