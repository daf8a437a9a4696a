// The built-in images: the logos, the navigation icons and the tray image.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace tavrick::gui {

enum class Icon { Journal, Todos, Recaps };

// The SVG documents, as built in.
const QByteArray& logoSvg(bool dark);
const QByteArray& iconSvg(Icon icon);

// Rendered at the widget's device pixel ratio.
QPixmap logoPixmap(bool dark, QSize size, qreal dpr);
// A navigation icon with its strokes in the given colour.
QPixmap iconPixmap(Icon icon, const QColor& color, QSize size, qreal dpr);

// The 32 × 32 tray image: the mark alone. The template image is black for a tinting menu bar; the
// panel variant keeps its colour and a light halo so it stays visible on light and dark panels.
QImage trayTemplateImage();
QImage trayPanelImage();
QIcon trayIcon();

}  // namespace tavrick::gui
