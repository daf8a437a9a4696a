// The main window: the sidebar beside the content area holding the current page.
#pragma once

#include <functional>
#include <map>
#include <string>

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
    // Renders now (tests and the benchmark call it directly).
    void render();
    std::function<void()> onActivated;  // the window gained keyboard focus
    std::function<void()> onRendered;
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
    WelcomeChatGPT* welcome_;
    bool pending_ = false;
};

// Stands in for a page that is not built yet.
class PlaceholderPage : public Page {
    Q_OBJECT

public:
    PlaceholderPage(QWidget* parent, viewContext ctx, std::string name);
    void render() override;

private:
    std::string name_;
    class Text* title_;
};

}  // namespace tavrick::gui
