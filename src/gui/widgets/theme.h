// The colour theme of both windows: the roles every view uses, light and dark.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>

class QApplication;
class QObject;

namespace tavrick::gui {

struct Theme {
    bool dark = false;
    QColor background, surface, hoverSurface, border, text, muted, accent, danger;
    int radius = 10;

    // The accent with its opacity scaled (0.12 for sidebar rows, 0.055 for a selected card), rounded
    // to the nearest step of 1/255.
    QColor accentAlpha(double scale) const;
};

// Installs the palette and the one style sheet for the system's appearance (or the forced one) and
// returns the theme. Later calls without a forced appearance follow the system again.
Theme applyTheme(QApplication& app, std::optional<bool> forceDark = std::nullopt);

// While the returned object lives, a change of the system's palette or colour scheme (the
// application palette-change and theme-change events) applies the theme again, then calls changed
// (to render the windows anew).
std::unique_ptr<QObject> followSystemTheme(QApplication& app, std::function<void()> changed);

// The theme installed last.
const Theme& theme();

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& c);

}  // namespace tavrick::gui
