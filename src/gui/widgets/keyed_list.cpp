#include "gui/widgets/keyed_list.h"

#include <QEvent>
#include <QTimer>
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
        focusBefore_ = chainFocus(this, focus, focusBefore_);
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

void KeyedList::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    if (!pending_.empty()) placePending(false);
}

bool KeyedList::focusNextPrevChild(bool next) {
    // The scroll area brings the row that gets the focus into view by its geometry.
    if (!pending_.empty()) placePending(true);
    return QScrollArea::focusNextPrevChild(next);
}

void KeyedList::relayout() {
    const int width = viewport()->width();
    // Near: a screen above and below what shows. A row placed later must not show meanwhile, so a
    // row whose present place is near moves now as well.
    const int view = viewport()->height();
    const int top = -content_->y() - view, bottom = -content_->y() + 2 * view;
    auto near = [&](int y, int h) { return y < bottom && y + h > top; };
    pending_.clear();
    int y = 0;
    for (QWidget* w : order_) {
        int h = -1;
        if (w == empty_) {
            h = empty_->layout()->hasHeightForWidth() ? empty_->layout()->heightForWidth(width)
                                                      : empty_->sizeHint().height();
            w->setGeometry(0, y, width, h);
        } else {
            h = rowHeight(w, width);
            if (h < 0) h = w->sizeHint().height();
            const QRect at = w->geometry();
            if (w->isHidden() || at.width() != width || near(y, h) || near(at.y(), at.height())) {
                placeRow(w, y, width, h);
            } else if (at.y() != y || at.height() != h) {
                pending_.push_back({w, y, h});
            }
        }
        if (w->isHidden() && w != empty_ && w != loadMore_) w->show();
        y += h + gap_;
    }
    if (!order_.empty()) y -= gap_;
    if (content_->size() != QSize(width, y)) content_->resize(width, y);
    laidWidth_ = width;
    if (!pending_.empty() && !pendingAsked_) {
        pendingAsked_ = true;
        QTimer::singleShot(0, this, [this] { placePendingTurn(); });
    }
}

void KeyedList::placeRow(QWidget* row, int y, int width, int height) {
    if (place(row, y, width) < 0) row->setGeometry(0, y, width, height);
}

void KeyedList::placePending(bool all) {
    const int width = laidWidth_;
    const int view = viewport()->height();
    const int top = -content_->y() - view, bottom = -content_->y() + 2 * view;
    std::vector<pendingRow> left;
    for (const auto& p : pending_) {
        if (all || (p.y < bottom && p.y + p.height > top) ||
            (p.row->y() < bottom && p.row->y() + p.row->height() > top)) {
            placeRow(p.row, p.y, width, p.height);
        } else {
            left.push_back(p);
        }
    }
    pending_ = std::move(left);
}

void KeyedList::placePendingTurn() {
    pendingAsked_ = false;
    // About a frame's worth of moves a turn.
    constexpr std::size_t kRowsPerTurn = 2000;
    const std::size_t n = std::min(kRowsPerTurn, pending_.size());
    for (std::size_t i = 0; i < n; ++i) placeRow(pending_[i].row, pending_[i].y, laidWidth_, pending_[i].height);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    if (!pending_.empty()) {
        pendingAsked_ = true;
        QTimer::singleShot(0, this, [this] { placePendingTurn(); });
    } else if (n > 0 && !turns_.building()) {
        emit built();
    }
}

}  // namespace tavrick::gui
