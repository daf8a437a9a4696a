/*
 * Fills the frame's whole rectangle with the theme's surface colour, without an outline, its
 * corners rounded by 14.
 */
#include "gui/widgets/detail_frame.h"

#include <QPainter>

#include "gui/widgets/theme.h"

namespace tavrick::gui {

void DetailFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme().surface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace tavrick::gui
