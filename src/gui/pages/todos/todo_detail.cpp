#include "gui/pages/todos/todo_detail.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/pages/todos/editor_view.h"
#include "gui/pages/todos/todo_time.h"
#include "gui/widgets/markdown_view.h"
#include "locales/messages.h"

namespace tavrick::gui {

TodoDetail::TodoDetail(QWidget* parent, viewContext ctx) : DetailFrame(parent), ctx_(std::move(ctx)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);

    header_ = new QWidget(this);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    heading_ = new Text(header_, 10, true, Role::Muted, 1.3);
    edit_ = new QPushButton(header_);
    edit_->setObjectName(QStringLiteral("edit-todo"));
    connect(edit_, &QPushButton::clicked, this, [this] {
        app& a = ctx_.state;
        auto it = std::find_if(a.todos.list.begin(), a.todos.list.end(),
                               [&](const journal::Todo& t) { return t.ID == a.todos.selected; });
        if (it == a.todos.list.end()) return;
        // A copy, because the callback may change the list and leave the iterator dangling.
        const journal::Todo todo = *it;
        if (a.todos.edit) a.todos.edit(todo);
        ctx_.invalidate();
    });
    head->addWidget(heading_, 1);
    head->addWidget(edit_);
    col->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to its texts
    // Made without a parent; setWidget below hands its ownership to the scroll area.
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(14);
    auto selectable = [](Text* t) {
        t->setWordWrap(true);
        t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        t->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, to be read or copied
        t->setCursor(Qt::IBeamCursor);
        return t;
    };
    title_ = selectable(new Text(body, 23, true, Role::Text));
    project_ = selectable(new Text(body, 11, false, Role::Muted));
    tags_ = selectable(new Text(body, 11, false, Role::Accent));
    details_ = new MarkdownView(body);
    details_->setObjectName(QStringLiteral("todo-details"));
    details_->onLink = [this](const QUrl& url) {
        if (ctx_.state.hooks.openURL) (void)ctx_.state.hooks.openURL(url.toString().toStdString());
    };
    noDetails_ = new Text(body, 13, false, Role::Muted);
    created_ = selectable(new Text(body, 11, false, Role::Muted));
    completed_ = selectable(new Text(body, 11, false, Role::Muted));
    for (QWidget* w :
         std::initializer_list<QWidget*>{title_, project_, tags_, details_, noDetails_, created_, completed_})
        inner->addWidget(w);
    inner->addStretch(1);
    scroll_->setWidget(body);
    col->addWidget(scroll_, 1);

    hint_ = new Text(this, 13, false, Role::Muted);
    hint_->setObjectName(QStringLiteral("todo-hint"));
    hint_->setWordWrap(true);
    col->addWidget(hint_);
    col->addStretch(0);
}

void TodoDetail::render() {
    const app& a = ctx_.state;
    const Theme& t = theme();
    for (Text* x : {heading_, title_, project_, tags_, noDetails_, created_, completed_, hint_})
        x->restyle(t);

    // 1. The editor, whatever todo is selected. A new editor gets a new view.
    const bool editing = a.todos.editor.has_value();
    // The view is matched to the editor by its document: closing one editor and opening another
    // between two renders still replaces the view.
    if (editor_ && (!editing || editor_->boundDocument() != a.todos.editor->doc.get())) {
        editor_->hide();
        // Without a name, the outgoing view can't be found by name in place of its successor while
        // it waits to be deleted.
        editor_->setObjectName(QString());
        editor_->deleteLater();  // it may be the sender of the event that closed the editor
        editor_ = nullptr;
    }
    if (editing && !editor_) {
        editor_ = new EditorView(this, ctx_);
        // Index 0 puts the editor above the header and scroll area, which are hidden while it is
        // open.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, editor_, 1);
    }

    auto it = std::find_if(a.todos.list.begin(), a.todos.list.end(),
                           [&](const journal::Todo& x) { return x.ID == a.todos.selected; });
    // An open editor takes precedence over the selection. The iterator may be dereferenced only
    // when found is true, which the early return below ensures.
    const bool found = !editing && !a.todos.selected.empty() && it != a.todos.list.end();
    setVisibleIfChanged(header_, found);
    setVisibleIfChanged(scroll_, found);
    setVisibleIfChanged(hint_, !editing && !found);
    if (editor_) {
        setVisibleIfChanged(editor_, true);
        editor_->render();
    }
    setTextIfChanged(hint_, qs(locales::SelectATodoToReadItsContext()));
    if (!found) {
        setObjectNameIfChanged(scroll_, QString());
        return;
    }
    const journal::Todo& todo = *it;
    setTextIfChanged(heading_, qs(locales::TodoDetails()));
    if (edit_->text() != qs(locales::EditTodo())) {
        edit_->setText(qs(locales::EditTodo()));
        edit_->setAccessibleName(qs(locales::EditTodo()));
    }
    const QString key = QStringLiteral("todo-detail-") + qs(todo.ID);
    if (scroll_->objectName() != key) {
        scroll_->setObjectName(key);
        scroll_->verticalScrollBar()->setValue(0);
    }
    setTextIfChanged(title_, qs(todo.Title));
    setVisibleIfChanged(project_, !todo.Project.empty());
    setTextIfChanged(project_, qs(todo.Project));
    setVisibleIfChanged(tags_, !todo.Tags.empty());
    setTextIfChanged(tags_, tagLine(todo.Tags));
    setVisibleIfChanged(details_, !todo.Details.empty());
    setVisibleIfChanged(noDetails_, todo.Details.empty());
    if (!todo.Details.empty()) {
        details_->setMarkdownText(qs(todo.Details));
        setAccessibleNameIfChanged(details_, qs(locales::TodoDetailsLabel()));
        QPalette p = details_->palette();
        // The palette is set only when the text colour differs from the theme's, so an ordinary
        // render leaves it alone.
        if (p.color(QPalette::Text) != t.text) {
            p.setColor(QPalette::Text, t.text);
            p.setColor(QPalette::Link, t.accent);
            details_->setPalette(p);
        }
    }
    setTextIfChanged(noDetails_, qs(locales::NoAdditionalDetails()));
    setTextIfChanged(created_, qs(locales::Created() + todoTime(todo.CreatedAt)));
    setVisibleIfChanged(completed_, todo.CompletedAt.has_value());
    if (todo.CompletedAt)
        setTextIfChanged(completed_, qs(locales::Completed() + todoTime(*todo.CompletedAt)));
}

}  // namespace tavrick::gui
