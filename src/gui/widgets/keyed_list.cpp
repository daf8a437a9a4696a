#include "gui/widgets/keyed_list.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tavrick::gui {

KeyedList::KeyedList(QWidget* parent, listKeys k, int gap, int rowsPerTurn)
    : QScrollArea(parent), gap_(gap), rowsPerTurn_(rowsPerTurn) {
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);  // Tab goes to its rows, which scroll into view
    content_ = new QWidget;
    content_->setObjectName(QString::fromUtf8(k.content));
    setWidget(content_);

    loadMore_ = new QPushButton(content_);
    loadMore_->setObjectName(QString::fromUtf8(k.loadMore));
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        if (onLoadMore) onLoadMore();
    });
    loadMore_->hide();

    empty_ = new QWidget(content_);
    empty_->setObjectName(QString::fromUtf8(k.empty));
    auto* col = new QVBoxLayout(empty_);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(10);
    emptyTitle_ = new Text(empty_, 18, true, Role::Text);
    if (*k.emptyHeading) emptyTitle_->setObjectName(QString::fromUtf8(k.emptyHeading));
    emptyText_ = new Text(empty_, 13, false, Role::Muted);
    emptyTitle_->setWordWrap(true);
    emptyText_->setWordWrap(true);
    col->addWidget(emptyTitle_);
    col->addWidget(emptyText_);
    empty_->hide();
}

void KeyedList::restyle(const Theme& t) {
    emptyTitle_->restyle(t);
    emptyText_->restyle(t);
}

void KeyedList::finish(std::vector<QWidget*> order, bool geometry, bool empty, const QString& emptyTitle,
                       const QString& emptyText, bool loadMore, const QString& loadMoreLabel,
                       std::function<void()> again) {
    const bool more = static_cast<bool>(again);  // before again is moved into the call
    const bool completed = turns_.end(this, more, std::move(again));
    if (turns_.building()) loadMore = false;  // it follows the last row
    if (empty) {
        setTextIfChanged(emptyTitle_, emptyTitle);
        setTextIfChanged(emptyText_, emptyText);
        order.push_back(empty_);
    }
    if (loadMore) {
        if (loadMore_->text() != loadMoreLabel) {
            loadMore_->setText(loadMoreLabel);
            loadMore_->setAccessibleName(loadMoreLabel);
        }
        order.push_back(loadMore_);
    }
    if (order != order_) {
        // The content's children in the order shown: assistive technology lists them in that order.
        stackInOrder(order);
        std::vector<QWidget*> focus;
        focus.reserve(order.size() * 2);
        for (QWidget* w : order) focusParts(w, focus);
        chainFocus(this, focus);
    }
    if (order != order_ || fontGen_ != fontGeneration()) geometry = true;
    fontGen_ = fontGeneration();
    // Hiding the focused Load more would send the focus out of the list (Qt gives it to the next
    // widget in the chain, the detail pane): the row that takes the button's place gets it.
    QWidget* heir = !loadMore && loadMore_->hasFocus() ? successor(order) : nullptr;
    order_ = std::move(order);
    if (geometry) {
        laidWidth_ = -1;
        relayout();
    }
    if (heir) {
        std::vector<QWidget*> parts;
        focusParts(heir, parts);
        if (!parts.empty()) parts.front()->setFocus(Qt::TabFocusReason);
    }
    setVisibleIfChanged(empty_, empty);
    setVisibleIfChanged(loadMore_, loadMore);
    if (completed) emit built();
}

QWidget* KeyedList::successor(const std::vector<QWidget*>& order) const {
    // The first row after the last one shown before; else the last row, so the focus stays here.
    QWidget* last = nullptr;
    for (auto i = order_.rbegin(); i != order_.rend() && !last; ++i)
        if (*i != loadMore_ && *i != empty_) last = *i;
    QWidget* fallback = nullptr;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == empty_ || order[i] == loadMore_) continue;
        if (order[i] == last && i + 1 < order.size() && order[i + 1] != loadMore_ && order[i + 1] != empty_)
            return order[i + 1];
        fallback = order[i];
    }
    return fallback;
}

bool KeyedList::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Resize && viewport()->width() != laidWidth_) relayout();
    return QScrollArea::viewportEvent(e);
}

void KeyedList::relayout() {
    const int width = viewport()->width();
    int y = 0;
    for (QWidget* w : order_) {
        int h = -1;
        if (w == empty_) {
            h = empty_->layout()->hasHeightForWidth() ? empty_->layout()->heightForWidth(width)
                                                      : empty_->sizeHint().height();
            w->setGeometry(0, y, width, h);
        } else {
            h = place(w, y, width);
        }
        if (h < 0) {
            h = w->sizeHint().height();
            w->setGeometry(0, y, width, h);
        }
        if (w->isHidden() && w != empty_ && w != loadMore_) w->show();
        y += h + gap_;
    }
    if (!order_.empty()) y -= gap_;
    if (content_->size() != QSize(width, y)) content_->resize(width, y);
    laidWidth_ = width;
}

}  // namespace tavrick::gui
