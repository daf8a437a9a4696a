#include "gui/widgets/theme.h"

#include <cmath>

#include <QApplication>
#include <QPalette>

namespace tavrick::gui {

namespace {

Theme current;
std::optional<QPalette> systemPalette;

Theme lightTheme() {
    Theme t;
    t.dark = false;
    t.background = QColor("#fbfaf6");
    t.surface = QColor("#f2f0e9");
    t.hoverSurface = QColor("#e9e6dc");
    t.border = QColor("#dedad0");
    t.text = QColor("#1d2624");
    t.muted = QColor("#69736f");
    t.accent = QColor("#217a6b");
    t.danger = QColor("#b3261e");
    return t;
}

Theme darkTheme() {
    Theme t;
    t.dark = true;
    t.background = QColor("#131716");
    t.surface = QColor("#1b201e");
    t.hoverSurface = QColor("#252b29");
    t.border = QColor("#2e3532");
    t.text = QColor("#ebe9e2");
    t.muted = QColor("#99a29e");
    t.accent = QColor("#71cbb6");
    t.danger = QColor("#f2b8b5");
    return t;
}

QString styleSheet(const Theme& t) {
    const QString r = QString::number(t.radius);
    return QStringLiteral(
               "QPushButton{background:%2;border:1px solid %3;border-radius:%4px;padding:6px 14px;}"
               "QPushButton:hover{background:%5;}"
               "QPushButton:pressed{background:%3;}"
               "QPushButton:focus{border-color:%6;}"
               "QLineEdit,QComboBox{background:%7;border:1px solid %3;border-radius:%4px;padding:6px 10px;"
               "selection-background-color:%8;}"
               "QLineEdit:focus,QComboBox:focus{border-color:%6;}"
               "QComboBox::drop-down{border:none;width:22px;}"
               "QComboBox QAbstractItemView{background:%7;border:1px solid %3;selection-background-color:%8;}"
               "QScrollArea{background:transparent;border:none;}"
               "QScrollArea>QWidget>QWidget{background:transparent;}"
               "QScrollBar:vertical{background:transparent;width:10px;margin:0;}"
               "QScrollBar::handle:vertical{background:%3;border-radius:4px;min-height:30px;}"
               "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
               "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"
               "QToolTip{background:%2;color:%1;border:1px solid %3;}"
               "QMenu{background:%2;border:1px solid %3;}"
               "QMenu::item:selected{background:%8;}")
        .arg(css(t.text), css(t.surface), css(t.border), r, css(t.hoverSurface), css(t.accent), css(t.background),
             css(t.accentAlpha(0.25)));
}

}  // namespace

QColor Theme::accentAlpha(double scale) const {
    QColor c = accent;
    c.setAlpha(static_cast<int>(std::lround(accent.alphaF() * scale * 255.0)));
    return c;
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

Theme applyTheme(QApplication& app, std::optional<bool> forceDark) {
    if (!systemPalette) systemPalette = QApplication::palette();
    bool dark = forceDark ? *forceDark : systemPalette->color(QPalette::Window).lightness() < 128;
    Theme t = dark ? darkTheme() : lightTheme();
    if (t.dark == current.dark && t.accent == current.accent && !app.styleSheet().isEmpty()) return current;
    QPalette p;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::Base, t.background);
    p.setColor(QPalette::AlternateBase, t.surface);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::ToolTipBase, t.surface);
    p.setColor(QPalette::ToolTipText, t.text);
    p.setColor(QPalette::PlaceholderText, t.muted);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, t.background);
    p.setColor(QPalette::Link, t.accent);
    p.setColor(QPalette::Mid, t.border);
    p.setColor(QPalette::Disabled, QPalette::Text, t.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.muted);
    QApplication::setPalette(p);
    app.setStyleSheet(styleSheet(t));
    current = t;
    return current;
}

const Theme& theme() { return current; }

}  // namespace tavrick::gui
