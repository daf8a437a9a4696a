/*
 * Turns SVG text held in string constants into pixmaps, and draws the tray mark directly as a
 * path. A logo or icon request first looks in a static cache; on a miss the SVG gets its colour by
 * text replacement, is rasterised by render and is stored. The tray images use neither the SVG
 * text nor a cache: each call paints a new image through trayImage and paintMark. The caches have
 * no lock, so requests belong on the GUI thread, as QPixmap does.
 */
#include "gui/widgets/images.h"

#include <map>
#include <tuple>

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace tavrick::gui {

namespace {

// The mark (two offset bars with rounded ends and a dot) followed by the wordmark.
QByteArray logo(const char* fill) {
    // The match is case-sensitive, so the placeholder FILL is replaced in all its places while the
    // attribute name fill stays.
    return QByteArray(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 456.08 100\" role=\"img\" "
               "aria-label=\"Tavrick\"><title>Tavrick</title>"
               "<rect x=\"8\" y=\"24\" width=\"56\" height=\"18\" rx=\"9\" fill=\"FILL\"/>"
               "<rect x=\"28\" y=\"56\" width=\"56\" height=\"18\" rx=\"9\" fill=\"FILL\"/>"
               "<circle cx=\"84\" cy=\"33\" r=\"9\" fill=\"FILL\"/>"
               "<text x=\"116\" y=\"73\" fill=\"FILL\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" "
               "font-size=\"66\" font-weight=\"bold\" letter-spacing=\"-1\">Tavrick</text></svg>")
        .replace("FILL", fill);
}

// currentColor is the text iconPixmap searches for, so an icon must spell it exactly like this to
// be coloured.
const char* const kJournal =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"1.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<rect x=\"5\" y=\"3\" width=\"15\" height=\"18\" rx=\"2\"/><path d=\"M9 3v18\"/>"
    "<path d=\"M3 7h3M3 12h3M3 17h3\"/><path d=\"M12.5 8h4.5M12.5 11.5h4.5\"/></svg>";
const char* const kTodos =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"1.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<path d=\"M3.5 6.5l1.8 1.8L8.8 4.8\"/><path d=\"M12 6.5h8.5\"/>"
    "<path d=\"M3.5 12.5l1.8 1.8 3.5-3.5\"/><path d=\"M12 12.5h8.5\"/>"
    "<circle cx=\"6\" cy=\"18.5\" r=\"0.9\"/><path d=\"M12 18.5h8.5\"/></svg>";
const char* const kRecaps =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"1.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<rect x=\"5\" y=\"3\" width=\"14\" height=\"18\" rx=\"2\"/>"
    "<path d=\"M8.5 8h7M8.5 12h7M8.5 16h4\"/></svg>";

QPixmap render(const QByteArray& svg, QSize size, qreal dpr) {
    // The pixmap is allocated in device pixels: 24 × 24 at a ratio of 2 gives 48 × 48. The ratio
    // is set only after painting, so the SVG fills all of them.
    QPixmap pm(size * dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer r(svg);
    QPainter p(&pm);
    r.render(&p);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

void paintMark(QPainter& p, const QBrush& brush, const QPen& pen) {
    // The logo's mark spans x 8..93 and y 24..74; fit it into 32 × 32 with a one-pixel margin.
    const qreal s = 30.0 / 85.0;
    p.translate(1.0, 16.0 - 49.0 * s);
    p.scale(s, s);
    // The last transform applies first: x 8 moves to 0, is scaled, then shifted to 1, while x 93
    // becomes 85, then 30, then 31.
    p.translate(-8.0, -24.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(8, 24, 56, 18), 9, 9);
    path.addRoundedRect(QRectF(28, 56, 56, 18), 9, 9);
    path.addEllipse(QPointF(84, 33), 9, 9);
    path.setFillRule(Qt::WindingFill);
    p.setPen(pen);
    p.setBrush(brush);
    p.drawPath(path.simplified());
}

QImage trayImage(const QColor& fill, const QColor& halo) {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid halo colour means no halo. The pen is scaled with the mark, so width 5 comes out
    // near 1.8 pixels, about half of it outside the shape.
    QPen pen = halo.isValid() ? QPen(halo, 5.0) : QPen(Qt::NoPen);
    if (halo.isValid()) pen.setJoinStyle(Qt::RoundJoin);
    if (halo.isValid()) {
        // paintMark leaves its transform on the painter; without the restore the second drawing
        // would be shifted and scaled twice.
        p.save();
        paintMark(p, QBrush(halo), pen);
        p.restore();
    }
    paintMark(p, QBrush(fill), QPen(Qt::NoPen));
    return img;
}

}  // namespace

const QByteArray& logoSvg(bool dark) {
    static const QByteArray light = logo("#163D35");
    static const QByteArray darkLogo = logo("#F7F5EF");
    return dark ? darkLogo : light;
}

const QByteArray& iconSvg(Icon icon) {
    static const QByteArray journal(kJournal), todos(kTodos), recaps(kRecaps);
    switch (icon) {
        case Icon::Todos: return todos;
        case Icon::Recaps: return recaps;
        // Journal shares the final return, which also gives any value outside the enum an icon.
        case Icon::Journal: break;
    }
    return journal;
}

QPixmap logoPixmap(bool dark, QSize size, qreal dpr) {
    static std::map<std::tuple<bool, int, int, qreal>, QPixmap> cache;
    auto key = std::make_tuple(dark, size.width(), size.height(), dpr);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, render(logoSvg(dark), size, dpr)).first;
    return it->second;
}

QPixmap iconPixmap(Icon icon, const QColor& color, QSize size, qreal dpr) {
    static std::map<std::tuple<int, QRgb, int, qreal>, QPixmap> cache;
    auto key = std::make_tuple(static_cast<int>(icon), color.rgba(), size.width(), dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // A copy, because iconSvg returns the shared document, which must keep its placeholder for
        // the next colour.
        QByteArray svg = iconSvg(icon);
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        it = cache.emplace(key, render(svg, size, dpr)).first;
    }
    return it->second;
}

QImage trayTemplateImage() { return trayImage(Qt::black, QColor()); }

QImage trayPanelImage() { return trayImage(QColor("#217a6b"), QColor("#f7f5ef")); }

}  // namespace tavrick::gui
