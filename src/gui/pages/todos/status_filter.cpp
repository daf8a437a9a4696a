/*
 * Draws a row of clickable segments inside a rounded frame and reports which status was clicked. A
 * click only calls onChoose; the highlight moves when render is next called with the chosen
 * status. render builds each label with its count and hands it to the segment, which skips the
 * work when nothing changed.
 */
#include "gui/pages/todos/status_filter.h"

#include <QHBoxLayout>
#include <QPainter>

#include "gui/widgets/language.h"

namespace tavrick::gui {

namespace {

// The order is shared with counts in render and with segments_, so all three must change together.
const char* const kStatuses[] = {"open", "done", "all"};

const QFont& segmentFont() {
    return cachedFont(13, true);
}

}  // namespace

StatusSegment::StatusSegment(QWidget* parent, std::string status)
    : Clickable(parent), status_(std::move(status)) {
    setObjectName(QStringLiteral("todo-status-") + qs(status_));
    setSelectedState(false);
}

void StatusSegment::set(const QString& text, bool selected) {
    if (text == this->text() && selected == selected_) return;
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
    }
    selected_ = selected;
    setSelectedState(selected);
    update();
}

QSize StatusSegment::sizeHint() const {
    const QFontMetrics fm(segmentFont());
    // The extra 28 and 16 are the 14 and 8 pixels that paintEvent trims from each side of the
    // text.
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 16};
}

void StatusSegment::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (selected_ || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? t.accentAlpha(0.12) : t.hoverSurface);
        p.drawRoundedRect(r, 7, 7);
    }
    paintFocus(p, r, 7);
    p.setFont(segmentFont());
    p.setPen(selected_ ? t.accent : t.muted);
    p.drawText(r.adjusted(14, 8, -14, -8), Qt::AlignCenter | Qt::TextSingleLine, text());
}

StatusFilter::StatusFilter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("todo-status"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    for (size_t i = 0; i < segments_.size(); ++i) {
        auto* s = new StatusSegment(this, kStatuses[i]);
        s->onClick = [this, status = std::string(kStatuses[i])] {
            if (onChoose) onChoose(status);
        };
        segments_[i] = s;
        row->addWidget(s);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusFilter::render(const std::string& status, int64_t open, int64_t done) {
    // With 3 open and 5 done, the segments show 3, 5 and 8.
    const int64_t counts[] = {open, done, open + done};
    size_t chosen = 0;
    for (size_t i = 0; i < segments_.size(); ++i)
        if (status == kStatuses[i]) chosen = i;
    for (size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->set(qs(statusLabel(kStatuses[i]) + " " + std::to_string(counts[i])), i == chosen);
}

void StatusFilter::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(t.surface);
    p.setPen(QPen(t.border, 1.0));
    // The half-pixel inset keeps the whole one-pixel border inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace tavrick::gui
