#include "gui/pages/settings/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tavrick::gui {

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), gap_(gap) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(gap);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    // A push button's height is fixed to its own size hint, which its layout item keeps to whatever
    // geometry it is given: a button whose label falls back to a taller font (简体中文 in an English
    // locale) stood taller than the rest. Let the row's common height apply.
    if (QWidget* w = item->widget(); w && w->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
        QSizePolicy p = w->sizePolicy();
        p.setVerticalPolicy(QSizePolicy::Preferred);
        w->setSizePolicy(p);
    }
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

void FlowLayout::moveWidget(QWidget* w, int index) {
    const int from = indexOf(w);
    if (from < 0 || from == index || index < 0 || index >= items_.size()) return;
    items_.move(from, index);
    invalidate();
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        width += s.width() + (shown++ > 0 ? gap_ : 0);
        height = std::max(height, s.height());
    }
    return QSize(width, height);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // One height for every item, so that buttons line up whatever script their labels are in (a
    // Chinese autonym's font is taller than a Latin one's).
    int height = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) height = std::max(height, item->sizeHint().height());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = QSize(item->sizeHint().width(), height).boundedTo(item->maximumSize());
        if (x > area.x() && x + s.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + gap_;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + gap_;
        lineHeight = std::max(lineHeight, s.height());
    }
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace tavrick::gui
