#include "gui/pages/todos/todos_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/pages/todos/status_filter.h"
#include "gui/pages/todos/todo_detail.h"
#include "gui/pages/todos/todo_list.h"
#include "gui/widgets/activity_strip.h"
#include "gui/widgets/page_header.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The heading of an empty list: a filter in force, else by status.
std::string emptyHeading(const app& a) {
    if (!a.todos.query.empty() || !a.sidebar.tag.empty() || a.sidebar.untagged) return locales::NoMatchingTodos();
    if (a.todos.status == "open") return locales::NoOpenTodos();
    if (a.todos.status == "done") return locales::NoDoneTodos();
    return locales::NoTodosHere();
}

}  // namespace

TodosPage::TodosPage(QWidget* parent, viewContext ctx) : Page(parent, std::move(ctx)) {
    setObjectName(QStringLiteral("page-todos"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    const pageHeader header = newPageHeader(this);
    title_ = header.title;
    subtitle_ = header.subtitle;
    refresh_ = new QPushButton(this);
    refresh_->setObjectName(QStringLiteral("refresh-todos"));
    connect(refresh_, &QPushButton::clicked, this, [this] {
        // Without search text the read runs at once, so the new list is in place before
        // invalidate(); with search text it may run on a worker, and the render then shows the
        // searching line.
        state().refreshTodos();
        invalidate();
    });
    new_ = new QPushButton(this);
    new_->setObjectName(QStringLiteral("new-todo"));
    connect(new_, &QPushButton::clicked, this, [this] {
        if (state().todos.edit) state().todos.edit(std::nullopt);
        invalidate();
    });
    header.row->addWidget(refresh_, 0, Qt::AlignVCenter);
    header.row->addWidget(new_, 0, Qt::AlignVCenter);
    col->addLayout(header.row);

    search_ = newSearchField(this, QStringLiteral("todo-search"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string q = ss(text);
        // Stops the echo of render's own setField, which would otherwise reset and invalidate
        // again on text the state already holds.
        if (q == state().todos.query) return;  // set by render
        state().todos.query = q;
        state().reset();
        invalidate();
    });
    col->addWidget(search_);

    status_ = new StatusFilter(this);
    status_->onChoose = [this](const std::string& status) {
        app& a = state();
        a.todos.status = status;
        // Pages added by Load more don't carry over to another status: a limit grown to three
        // times kPageSize drops back to one.
        a.journal.limit = kPageSize;
        a.todos.limit = kPageSize;
        a.refresh();
        invalidate();
    };
    col->addWidget(status_, 0, Qt::AlignLeft);

    error_ = new MessageLine(this, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("todo-error"));
    col->addWidget(error_);
    searching_ = new Text(this, 12, false, Role::Muted);
    searching_->setObjectName(QStringLiteral("todo-searching"));
    searching_->hide();
    col->addWidget(searching_);

    strip_ = new ActivityStrip(this, stripCount::doneTodos);
    strip_->onFold = [this](bool folded) {
        activityStrip& s = state().todos.strip;
        // A failed fold is kept in the strip's own err, apart from the page's error line.
        if (auto st = s.setFolded(folded); !st) s.err = st.error().message();
        invalidate();
    };
    col->addWidget(strip_);

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    list_ = new TodoList(this);
    list_->setObjectName(QStringLiteral("todo-list"));
    list_->onSelect = [this](const std::string& id) {
        state().todos.selected = id;
        invalidate();
    };
    list_->onDone = [this](const std::string& id, bool done) {
        state().setDone(id, done);
        invalidate();
    };
    list_->onLoadMore = [this] {
        // Raises the limit instead of moving an offset, so the whole list is read again from its
        // start, one page longer.
        state().todos.limit += kPageSize;
        state().refreshTodos();
        invalidate();
    };
    // Takes the member ctx_, because the parameter ctx was already moved into Page.
    detail_ = new TodoDetail(this, ctx_);
    detail_->setObjectName(QStringLiteral("todo-detail"));
    // Ignored drops the width hints, so the equal stretch factors alone split the row: 820 px less
    // the 20 px gap gives 400 px each, however long a title is.
    list_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    body->addWidget(list_, 1);
    body->addWidget(detail_, 1);
    col->addLayout(body, 1);
}

void TodosPage::render() {
    const app& a = state();
    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{title_, subtitle_, error_, searching_}) x->restyle(t);
    list_->restyle(t);
    // The initial -1 equals neither 0 nor 1, so the first render always sets the style sheet;
    // later ones do so only when dark mode flips.
    if (styledDark_ != static_cast<int>(t.dark)) {
        styledDark_ = t.dark;
        new_->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%2;border-color:%1;font-weight:bold;}"
                           "QPushButton:focus{border:2px solid %3;padding:5px 13px;}")
                .arg(css(t.accent), css(t.background), css(t.text)));
    }

    setTextIfChanged(title_, qs(locales::Todos()));
    setTextIfChanged(subtitle_, qs(locales::TodosSubtitle()));
    setButton(refresh_, qs(locales::RefreshTodos()));
    setButton(new_, qs(locales::NewTodo()));
    setField(search_, a.todos.query, qs(locales::SearchTitlesAndDetails()), qs(locales::SearchTodos()));
    nameClearButton(search_, qs(locales::ClearSearch()));
    status_->render(a.todos.status, a.todos.openCount, a.todos.doneCount);
    setAccessibleNameIfChanged(status_, qs(locales::TodoStatus()));

    error_->setMessage(qs(a.err));
    // While a search runs the previous list stays; this line says so quietly.
    setVisibleIfChanged(searching_, a.reads.working(readKind::list, "todos"));
    setTextIfChanged(searching_, qs(locales::Searching()));
    strip_->render(a.todos.strip, std::nullopt, locales::current());

    std::vector<todoItem> items;
    items.reserve(a.todos.list.size());
    const std::string complete = locales::Complete();
    for (const journal::Todo& todo : a.todos.list) {
        todoItem it;
        it.id = todo.ID;
        it.title = qs(todo.Title);
        it.tags = tagLine(todo.Tags);
        it.completeLabel = qs(complete + todo.Title);
        it.done = todo.CompletedAt.has_value();
        it.selected = todo.ID == a.todos.selected;
        items.push_back(std::move(it));
    }
    // While a read runs, Load more stays as it was (see the Journal page).
    const bool more = a.reads.working(readKind::list, "todos") ? list_->loadMoreShown()
                                  : !a.todos.list.empty() && static_cast<int>(a.todos.list.size()) >= a.todos.limit;
    list_->render(items, more,
                  qs(locales::LoadMoreTodos()), qs(emptyHeading(a)), qs(locales::TodosEmptyDescription()));
    detail_->render();
}

}  // namespace tavrick::gui
