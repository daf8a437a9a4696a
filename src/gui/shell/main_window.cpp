/*
 * Shows the app state as a sidebar beside one page, brought up to date by whole renders. The views
 * get invalidate() through ctx_; it and invalidatePaced() record in pending_ what is scheduled,
 * and both lead to render(). Rows may still be under construction when render() returns, so
 * onRendered is called either there or from a later built signal, once building() is false.
 */
#include "gui/shell/main_window.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/pages/journal/journal_page.h"
#include "gui/pages/recaps/recaps_page.h"
#include "gui/pages/settings/settings_page.h"
#include "gui/pages/settings/welcome.h"
#include "gui/pages/todos/todos_page.h"
#include "gui/shell/navigation.h"
#include "gui/widgets/keyed_list.h"
#include "gui/widgets/widgets.h"
#include "locales/messages.h"

namespace tavrick::gui {

MainWindow::MainWindow(app& state, std::map<std::string, PageFactory> factories)
    : QWidget(nullptr), state_(state), ctx_{state, [this] { invalidate(); }} {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Tavrick"));
    resize(1180, 780);
    setMinimumSize(900, 600);
    // Closing deletes the window, so it must be created with new and no pointer to it may be used
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, [this] {
        if (pending_ == Pending::Frame) render();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(this, ctx_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    row->addWidget(sidebar_);
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("content"));
    auto* areaCol = new QVBoxLayout(area);
    areaCol->setContentsMargins(26, 26, 26, 26);
    areaCol->setSpacing(18);
    content_ = new QStackedWidget(area);
    areaCol->addWidget(content_);
    row->addWidget(area, 1);

    // A factory passed in under one of these four names replaces the built-in page, and further
    // names add pages.
    if (!factories.count("journal"))
        factories["journal"] = [](QWidget* parent, viewContext c) { return new JournalPage(parent, std::move(c)); };
    if (!factories.count("todos"))
        factories["todos"] = [](QWidget* parent, viewContext c) { return new TodosPage(parent, std::move(c)); };
    if (!factories.count("recaps"))
        factories["recaps"] = [](QWidget* parent, viewContext c) { return new RecapsPage(parent, std::move(c)); };
    if (!factories.count("settings"))
        factories["settings"] = [](QWidget* parent, viewContext c) { return new SettingsPage(parent, std::move(c)); };
    for (auto& [name, make] : factories) {
        Page* p = make(content_, ctx_);
        pages_[name] = p;
        content_->addWidget(p);
    }
    welcome_ = new WelcomeChatGPT(this, ctx_);
    // Each builder signals for itself, so building() is asked again and only the last one to
    // finish reports the render as complete.
    const auto built = [this] {
        if (!building() && onRendered) onRendered();
    };
    connect(sidebar_, &Sidebar::built, this, built);
    // The search runs once, so a page has to create its lists in its constructor to be counted in
    // building().
    for (KeyedList* l : findChildren<KeyedList*>()) {
        lists_.push_back(l);
        connect(l, &KeyedList::built, this, built);
    }
    // The search box, not the first navigation item, starts with the keyboard.
    if (auto* search = findChild<QWidget*>(QStringLiteral("search"))) search->setFocus();
}

Page* MainWindow::page(const std::string& name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? nullptr : it->second;
}

void MainWindow::invalidate() {
    if (pending_ == Pending::Now) return;
    frame_.stop();
    pending_ = Pending::Now;
    // A direct render() may run before this turn comes and clears pending_; the check then saves a
    // second render.
    QTimer::singleShot(0, this, [this] {
        if (pending_ == Pending::Now) render();
    });
}

void MainWindow::invalidatePaced() {
    constexpr qint64 frameMs = 16;
    if (pending_ != Pending::None) return;
    // Before the first render a whole frame counts as passed. A render 5 ms ago means a wait of 11
    // ms; one 16 ms or more ago means the next turn.
    const qint64 since = clock_.isValid() ? clock_.elapsed() : frameMs;
    if (since >= frameMs) return invalidate();
    pending_ = Pending::Frame;
    frame_.start(static_cast<int>(frameMs - since));
}

void MainWindow::render() {
    // Cleared before the children render, so that an invalidate() made by one of them schedules a
    // new render and is not lost.
    pending_ = Pending::None;
    frame_.stop();
    clock_.start();
    sidebar_->render();
    // shownPage() must name a page in pages_, because the result is used without a null check.
    Page* p = page(state_.shownPage());
    if (content_->currentWidget() != p) content_->setCurrentWidget(p);
    p->render();
    welcome_->render();
    // Children repaint what changed themselves; the window's own background only changes with the theme.
    // Repainting the whole window after every render cost more than the render (a streamed report
    // renders once per delta).
    if (painted_ != theme().background.rgba()) {
        painted_ = theme().background.rgba();
        update();
    }
    if (!building() && onRendered) onRendered();
}

bool MainWindow::building() const {
    return sidebar_->building() ||
           std::any_of(lists_.begin(), lists_.end(), [](const KeyedList* l) { return l->building(); }) ||
           // Only the page shown renders, so only its work goes on; a page left goes on when shown again.
           (page(state_.shownPage()) && page(state_.shownPage())->building());
}

void MainWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The event arrives when activation is lost as well as gained; isActiveWindow() picks out the
    // gain.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && onActivated) onActivated();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme().background);
}

}  // namespace tavrick::gui
