#include "gui/widgets/theme.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QTimer>

#include <utility>

namespace tavrick::gui {

namespace {

Theme current;
bool applying = false;  // palette events of applyTheme's own making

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
               // A chosen option of a row (a span, Edit or Preview, the active account) is seen, not
               // only reported to assistive technology.
               "QPushButton:checked{background:%8;}"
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

namespace {

std::optional<QPalette> installed;  // the palette applyTheme set last

// The palette the system gives now. While ours is in place the platform's own is read by installing
// a palette that sets no role, which Qt fills from the platform theme.
QPalette systemPalette() {
    QPalette now = QApplication::palette();
    if (installed && now.color(QPalette::Window) == installed->color(QPalette::Window)) {
        QPalette unset = now;
        unset.setResolveMask(0);
        QApplication::setPalette(unset);
        now = QApplication::palette();
    }
    return now;
}

QPalette paletteOf(const Theme& t) {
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
    return p;
}

// Watches every object of the application for the events of a changed system look and re-applies
// the theme once per burst of them, on the next turn of the event loop.
class ThemeFollower : public QObject {
public:
    ThemeFollower(QApplication& app, std::function<void()> changed) : app_(app), changed_(std::move(changed)) {
        app.installEventFilter(this);
    }
    ~ThemeFollower() override { app_.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        const bool theme = e->type() == QEvent::ThemeChange;
        if (!applying && (theme || e->type() == QEvent::ApplicationPaletteChange)) {
            themeChanged_ = themeChanged_ || theme;
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, [this] { follow(); });
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    void follow() {
        pending_ = false;
        const bool theme = std::exchange(themeChanged_, false);
        // A palette change that leaves ours in place is our own.
        if (!theme && installed && QApplication::palette() == *installed) return;
        applyTheme(app_);
        if (changed_) changed_();
    }

    QApplication& app_;
    std::function<void()> changed_;
    bool pending_ = false;
    bool themeChanged_ = false;
};

}  // namespace

Theme applyTheme(QApplication& app, std::optional<bool> forceDark) {
    applying = true;
    const bool dark = forceDark ? *forceDark : systemPalette().color(QPalette::Window).lightness() < 128;
    Theme t = dark ? darkTheme() : lightTheme();
    const QPalette p = paletteOf(t);
    if (QApplication::palette() != p || !installed) QApplication::setPalette(p);
    installed = QApplication::palette();
    // Fusion draws a check box's outline a shade darker than the window colour, which vanishes on the
    // dark look; there the boxes take a window colour that keeps the outline at the muted text colour.
    QPalette box = p;
    box.setColor(QPalette::Window, t.dark ? t.muted.lighter(140) : t.background);
    QApplication::setPalette(box, "QCheckBox");
    const QString sheet = styleSheet(t);
    if (app.styleSheet() != sheet) app.setStyleSheet(sheet);
    current = t;
    applying = false;
    return current;
}

std::unique_ptr<QObject> followSystemTheme(QApplication& app, std::function<void()> changed) {
    return std::make_unique<ThemeFollower>(app, std::move(changed));
}

const Theme& theme() { return current; }

}  // namespace tavrick::gui
