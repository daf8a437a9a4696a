#include "gui/widgets/keyed_list.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <QApplication>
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
    // A row that moves to another block is hidden on the way (Qt hides a widget whose parent changes),
    // and with it the focus it holds, which is given back once the rows show again.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && (!content_->isAncestorOf(focused) || focused == loadMore_)) focused = nullptr;
    if (order != order_) {
        std::vector<QWidget*> rows;
        rows.reserve(order.size());
        for (QWidget* w : order)
            if (w != empty_ && w != loadMore_) rows.push_back(w);
        group(rows);
        // The content's children, and each block's, in the order shown: assistive technology lists
        // them in that order.
        std::vector<QWidget*> stack;
        stack.reserve(blocks_.size() + 2);
        for (const blockRows& b : blocks_) stack.push_back(b.w);
        if (empty) stack.push_back(empty_);
        if (loadMore) stack.push_back(loadMore_);
        stackInOrder(stack);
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
    if (focused && !focused->hasFocus() && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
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

QWidget* KeyedList::newRowParent(const QWidget* previous) const {
    if (previous) return previous->parentWidget();
    return blocks_.empty() ? content_ : blocks_.front().w;
}

void KeyedList::rowChanged(QWidget* row) {
    if (auto* b = qobject_cast<RowBlock*>(row->parentWidget())) b->laid = false;
}

void KeyedList::group(const std::vector<QWidget*>& rows) {
    // A block holds up to this many rows; a run that grows past it is cut into runs of about half.
    constexpr std::size_t kBlockRows = 128;
    std::unordered_map<const QWidget*, const std::vector<QWidget*>*> was;
    was.reserve(blocks_.size());
    for (const blockRows& b : blocks_) was.emplace(b.w, &b.rows);
    std::unordered_set<const QWidget*> opened;
    // A present block not given its run yet, or null.
    auto unopened = [&](QWidget* w) -> RowBlock* {
        return was.count(w) && !opened.count(w) ? static_cast<RowBlock*>(w) : nullptr;
    };
    // The runs: a row stays with the rows of its block; a new row, or one whose block went before,
    // joins the run before it (at the top, the first block after it).
    struct run {
        RowBlock* w;  // null: a new block
        std::size_t begin, end;
    };
    std::vector<run> runs;
    const QWidget* previous = nullptr;  // the block of the row before, whose run this row follows too
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QWidget* parent = rows[i]->parentWidget();
        if (i > 0 && parent == previous) {
            runs.back().end = i + 1;
            continue;
        }
        previous = parent;
        RowBlock* b = unopened(rows[i]->parentWidget());
        for (std::size_t j = i + 1; !b && runs.empty() && j < rows.size(); ++j) {
            if (was.count(rows[j]->parentWidget())) {
                b = unopened(rows[j]->parentWidget());
                break;
            }
        }
        if (b || runs.empty()) {
            if (b) opened.insert(b);
            runs.push_back({b, i, i});
        }
        runs.back().end = i + 1;
    }
    std::vector<blockRows> next;
    next.reserve(runs.size());
    for (const run& r : runs) {
        const std::size_t n = r.end - r.begin;
        const std::size_t parts = n > kBlockRows ? (n + kBlockRows / 2 - 1) / (kBlockRows / 2) : 1;
        const std::size_t size = (n + parts - 1) / parts;
        for (std::size_t from = r.begin; from < r.end; from += size) {
            RowBlock* b = from == r.begin ? r.w : nullptr;
            if (!b) {
                b = new RowBlock(content_);
                b->show();
            }
            blockRows into{b, {}};
            into.rows.reserve(std::min(size, r.end - from));
            for (std::size_t i = from; i < std::min(from + size, r.end); ++i) {
                if (rows[i]->parentWidget() != b) rows[i]->setParent(b);
                into.rows.push_back(rows[i]);
            }
            auto w = was.find(b);
            if (w == was.end() || *w->second != into.rows) {
                stackInOrder(into.rows);
                b->laid = false;
            }
            next.push_back(std::move(into));
        }
    }
    for (const blockRows& b : blocks_) {
        if (opened.count(b.w)) continue;
        // It may still hold a row that goes later (one removed from inside its own signal).
        if (b.w->children().isEmpty()) {
            delete b.w;
        } else {
            b.w->hide();
            b.w->deleteLater();
        }
    }
    blocks_ = std::move(next);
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
    // A row's place is in its block, which moves with all its rows.
    auto lay = [&](QWidget* w, int from) {
        int h = rowHeight(w, width);
        if (h < 0) h = w->sizeHint().height();
        const QRect at = w->geometry();
        if (w->isHidden() || at.width() != width || near(y, h) || near(from + at.y(), at.height())) {
            placeRow(w, y - from, width, h);
        } else if (at.y() != y - from || at.height() != h) {
            pending_.push_back({w, y - from, y, h});
        }
        y += h + gap_;
    };
    const int font = fontGeneration();
    for (const blockRows& b : blocks_) {
        const int from = y;
        RowBlock* block = b.w;
        if (block->laid && block->laidWidth == width && block->laidFont == font) {
            y += block->laidHeight + gap_;
        } else {
            const std::size_t waiting = pending_.size();
            for (QWidget* w : b.rows) {
                lay(w, from);
                if (w->isHidden()) w->show();
            }
            // Rows left to place later are visited again by the next layout.
            block->laid = pending_.size() == waiting;
            block->laidWidth = width;
            block->laidFont = font;
            block->laidHeight = y - gap_ - from;
        }
        const QRect at(0, from, width, block->laidHeight);
        if (block->geometry() != at) block->setGeometry(at);
    }
    // The empty state and Load more follow the rows, in the content itself.
    auto tail = order_.end();
    while (tail != order_.begin() && (tail[-1] == empty_ || tail[-1] == loadMore_)) --tail;
    for (auto i = tail; i != order_.end(); ++i) {
        QWidget* w = *i;
        if (w == empty_) {
            const int h = empty_->layout()->hasHeightForWidth() ? empty_->layout()->heightForWidth(width)
                                                                : empty_->sizeHint().height();
            w->setGeometry(0, y, width, h);
            y += h + gap_;
        } else {
            lay(w, 0);
        }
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
        const int now = p.row->mapTo(content_, QPoint()).y();  // where it shows now
        if (all || (p.top < bottom && p.top + p.height > top) || (now < bottom && now + p.row->height() > top)) {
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
