// What a screen reader meets in a window, read from its QAccessible tree: every element a user can
// click or focus must have a name, a role that says what kind of control it is and an action, and the
// selected items of a page must report their state. Faults name the widget by its identity key.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMetaEnum>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

namespace tavrick::test {

namespace a11y_detail {

inline QString roleName(QAccessible::Role r) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(r);
    return key ? QString::fromLatin1(key) : QString::number(r);
}

// The identity key of the element, or its class inside the nearest keyed ancestor.
inline QString identify(QAccessibleInterface* acc) {
    QObject* o = acc->object();
    if (!o) {
        QAccessibleInterface* p = acc->parent();
        return roleName(acc->role()) + QStringLiteral(" item of ") + (p ? identify(p) : QStringLiteral("?"));
    }
    if (!o->objectName().isEmpty() && !o->objectName().startsWith(QStringLiteral("qt_")))
        return QStringLiteral("\"") + o->objectName() + QStringLiteral("\"");
    QString out = QString::fromLatin1(o->metaObject()->className());
    for (QObject* p = o->parent(); p; p = p->parent()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QStringLiteral("qt_")))
            return out + QStringLiteral(" in \"") + p->objectName() + QStringLiteral("\"");
    }
    return out;
}

// Roles a user acts on by pressing: they need an action beyond taking the focus.
inline bool pressable(QAccessible::Role r) {
    switch (r) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::MenuItem:
            return true;
        default:
            return false;
    }
}

// Roles that say what a focusable element is: the pressable ones, inputs and read-only texts.
inline bool controlRole(QAccessible::Role r) {
    switch (r) {
        case QAccessible::EditableText:
        case QAccessible::StaticText:
        case QAccessible::AlertMessage:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ScrollBar:
        case QAccessible::List:
        case QAccessible::ListItem:
        case QAccessible::MenuBar:
        case QAccessible::PopupMenu:
            return true;
        default:
            return pressable(r);
    }
}

inline bool actionable(QAccessibleInterface* acc) {
    QAccessibleActionInterface* act = acc->actionInterface();
    if (!act) return false;
    for (const QString& n : act->actionNames())
        if (n != QAccessibleActionInterface::setFocusAction()) return true;
    return false;
}

inline void walk(QAccessibleInterface* acc, const QStringList& selected, QStringList& faults,
                 QStringList& seen, int depth) {
    if (!acc || !acc->isValid() || depth > 64) return;
    const QAccessible::State st = acc->state();
    if (st.invisible) return;  // hidden, with everything inside it
    const QAccessible::Role role = acc->role();
    const QString who = identify(acc);
    const bool focusable = st.focusable && !st.disabled;
    if (focusable || pressable(role)) {
        const QString what = who + QStringLiteral(" (") + roleName(role) + QStringLiteral(")");
        if (acc->text(QAccessible::Name).trimmed().isEmpty()) faults << what + QStringLiteral(": no name");
        if (!controlRole(role))
            faults << what + QStringLiteral(": focusable, but its role says it is no control");
        else if (pressable(role) && !st.disabled && !actionable(acc))  // a disabled one has none
            faults << what + QStringLiteral(": no action to press it by");
    }
    const QString key = acc->object() ? acc->object()->objectName() : QString();
    if (!key.isEmpty() && selected.contains(key)) {
        seen << key;
        if (!st.checked && !st.selected)
            faults << who + QStringLiteral(" (") + roleName(role) +
                          QStringLiteral("): selected, but reports neither checked nor selected");
    } else if (role == QAccessible::Button && st.checkable && st.checked) {
        faults << who + QStringLiteral(" (Button): reports checked, but is not the selected item");
    }
    for (int i = 0; i < acc->childCount(); ++i) walk(acc->child(i), selected, faults, seen, depth + 1);
}

}  // namespace a11y_detail

// The faults of a window's accessibility tree, one line each (empty when there are none), for
// EXPECT_EQ(accessibilityFaults(w, {...}), ""). `selected` lists the identity keys of the items the
// page shows as selected or active: each must report its state, and no other item of button role may
// report itself checked.
inline std::string accessibilityFaults(QWidget* window, const QStringList& selected = {}) {
    QStringList faults, seen;
    a11y_detail::walk(QAccessible::queryAccessibleInterface(window), selected, faults, seen, 0);
    for (const QString& key : selected)
        if (!seen.contains(key))
            faults << QStringLiteral("\"") + key + QStringLiteral("\": selected, but not in the tree");
    return faults.join(QStringLiteral("\n")).toStdString();
}

namespace a11y_detail {

// Walks the whole tree, hidden parts included: an element reported as showing (not invisible) is on
// screen only when its widget is visible and nothing above it is reported hidden.
inline void walkShowing(QAccessibleInterface* acc, bool hiddenAbove, QStringList& faults, int depth) {
    if (!acc || !acc->isValid() || depth > 64) return;
    const bool invisible = acc->state().invisible;
    auto* w = qobject_cast<QWidget*>(acc->object());
    if (!invisible && (hiddenAbove || (w && !w->isVisible())))
        faults << identify(acc) + QStringLiteral(" (") + roleName(acc->role()) + QStringLiteral(" \"") +
                      acc->text(QAccessible::Name) + QStringLiteral("\"): reported showing, but not on screen");
    for (int i = 0; i < acc->childCount(); ++i) walkShowing(acc->child(i), hiddenAbove || invisible, faults, depth + 1);
}

}  // namespace a11y_detail

// The elements of a window reported to assistive technology as showing that are nowhere on screen
// (inside something hidden), one line each; empty when there are none.
inline std::string showingButHidden(QWidget* window) {
    QStringList faults;
    a11y_detail::walkShowing(QAccessible::queryAccessibleInterface(window), false, faults, 0);
    return faults.join(QStringLiteral("\n")).toStdString();
}

// The widgets Tab visits in `window`, in order once round: the focus chain as Tab follows it,
// skipping what is hidden, disabled or not taken by Tab.
inline std::vector<QWidget*> tabWidgets(QWidget* window) {
    std::vector<QWidget*> out;
    QWidget* w = window;
    for (int guard = 0; guard < 100000; ++guard) {
        w = w->nextInFocusChain();
        if (w == window) break;
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled() || w->focusProxy() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        out.push_back(w);
    }
    return out;
}

// The same by identity key (a widget without one as its class in the nearest keyed ancestor).
inline QStringList tabOrder(QWidget* window) {
    QStringList out;
    for (QWidget* w : tabWidgets(window)) {
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(w);
        out << (acc ? a11y_detail::identify(acc) : w->objectName()).remove(QLatin1Char('"'));
    }
    return out;
}

}  // namespace tavrick::test
