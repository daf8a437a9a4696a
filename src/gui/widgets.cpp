/*
 * Holds the small shared pieces of the interface: fonts and colours by role, setters that skip
 * unchanged values, a themed label, and a base for clickable widgets. Text and Clickable both take
 * their colours from the Theme, Text when restyle() is called and Clickable while painting its
 * focus ring. Clickable turns mouse and keyboard input into one onClick callback and keeps the
 * hover and press flags.
 */
#include "gui/widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavrick::gui {

QColor roleColor(const Theme& t, Role r) {
    switch (r) {
        case Role::Muted: return t.muted;
        case Role::Accent: return t.accent;
        case Role::Danger: return t.danger;
        case Role::Text: break;
    }
    return t.text;
}

// The size is in pixels, and so is the letter spacing; a spacing of 0 leaves the application
// font's own.
QFont sizedFont(int px, bool bold, qreal letterSpacing) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void setObjectNameIfChanged(QObject* o, const QString& name) {
    if (o->objectName() != name) o->setObjectName(name);
}

void setAccessibleNameIfChanged(QWidget* w, const QString& name) {
    if (w->accessibleName() != name) w->setAccessibleName(name);
}

void setVisibleIfChanged(QWidget* w, bool visible) {
    // Asks whether the widget would show if its parent did, so a page that is itself hidden does
    // not cause needless calls.
    if (w->isVisibleTo(w->parentWidget()) != visible || (visible && w->isHidden())) w->setVisible(visible);
}

Text::Text(QWidget* parent, int px, bool bold, Role role, qreal letterSpacing) : QLabel(parent), role_(role) {
    setFont(sizedFont(px, bold, letterSpacing));
    // Plain text keeps Qt from reading markup in the strings shown.
    setTextFormat(Qt::PlainText);
}

void Text::restyle(const Theme& t) {
    const QColor c = roleColor(t, role_);
    // Setting a palette makes the widget update, so a colour already applied is skipped; restyle()
    // can run on every render.
    if (c.rgba() == applied_) return;
    applied_ = c.rgba();
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

Clickable::Clickable(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void Clickable::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QWidget::enterEvent(e);
}

void Clickable::leaveEvent(QEvent* e) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(e);
}

void Clickable::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    e->accept();
}

// A click needs the left button pressed and released on the widget, with the release inside its
// bounds.
void Clickable::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    // The callback comes last, after the press flag is reset, so no member is touched once it has
    // run.
    if (click && onClick) onClick();
}

void Clickable::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        if (onClick) onClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Clickable::focusInEvent(QFocusEvent* e) {
    update();
    QWidget::focusInEvent(e);
}

void Clickable::focusOutEvent(QFocusEvent* e) {
    update();
    QWidget::focusOutEvent(e);
}

void Clickable::paintFocus(QPainter& p, const QRectF& r, qreal radius) {
    if (!hasFocus() || focusPolicy() == Qt::NoFocus) return;
    QPen pen(theme().accent, 1.5);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by 1 pixel: half of the 1.5 pixel pen reaches 0.75 outwards, so the ring stays inside
    // the rectangle.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
}

}  // namespace tavrick::gui
