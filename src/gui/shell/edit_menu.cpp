/*
 * Runs the edit items on the widget that target() finds at that moment, so the menu keeps no
 * pointer to an input. can() decides whether an operation is possible there; updateEditMenu uses
 * it to enable the items, and act() asks it again before doing the work. Each action carries its
 * operation as data, which ties the table, the menu and the update together.
 */
#include "gui/shell/edit_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace tavrick::gui {

namespace {

enum class Op { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

bool clipboardHasText() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasText();
}

// The length of a label's text as its selection counts it (rich text without its markup).
int labelLength(const QLabel* l) {
    // AutoText leaves the format open, so the text itself is tested for markup.
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    return static_cast<int>(rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText().size()
                                 : l->text().size());
}

// QTextEdit and QPlainTextEdit share every edit slot but no base class that has them.
template <class Edit>
bool textCan(const Edit* e, Op op) {
    const bool editable = !e->isReadOnly();
    const bool selection = e->textCursor().hasSelection();
    switch (op) {
        case Op::Undo:
            return editable && e->document()->isUndoAvailable();
        case Op::Redo:
            return editable && e->document()->isRedoAvailable();
        case Op::Cut:
            return editable && selection;
        case Op::Copy:
            return selection;
        case Op::Paste:
            return editable && e->canPaste();
        case Op::Delete:
            return editable && selection;
        case Op::SelectAll:
            return !e->document()->isEmpty();
    }
    return false;
}

// Removes the selection: a line edit has its own call, the text edits go through their cursor.
void removeSelection(QLineEdit* e) { e->del(); }
// A QLineEdit pointer picks the plain overload above; the other edit classes land here.
template <class Edit>
void removeSelection(Edit* e) {
    e->textCursor().removeSelectedText();
}

// One body serves all three edit classes, as their slots share names. It checks nothing itself:
// act() has asked can() first.
template <class Edit>
void textDo(Edit* e, Op op) {
    switch (op) {
        case Op::Undo:
            e->undo();
            break;
        case Op::Redo:
            e->redo();
            break;
        case Op::Cut:
            e->cut();
            break;
        case Op::Copy:
            e->copy();
            break;
        case Op::Paste:
            e->paste();
            break;
        case Op::Delete:
            removeSelection(e);
            break;
        case Op::SelectAll:
            e->selectAll();
            break;
    }
}

// The widget the items act on: the focused one, or an editable combo box's line edit.
QWidget* target() {
    QWidget* w = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) return combo->lineEdit();
    return w;
}

// Takes null, so can() may pass the result of a failed cast straight in. Either flag, mouse or
// keyboard, is enough.
bool selectableLabel(const QLabel* l) {
    return l && (l->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

// A null widget (nothing focused) fails every cast and ends at false, as does any widget of
// another kind.
bool can(QWidget* w, Op op) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const bool editable = !e->isReadOnly();
        // A password field gives nothing away.
        const bool shown = e->echoMode() == QLineEdit::Normal;
        switch (op) {
            case Op::Undo:
                return editable && e->isUndoAvailable();
            case Op::Redo:
                return editable && e->isRedoAvailable();
            case Op::Cut:
                return editable && shown && e->hasSelectedText();
            case Op::Copy:
                return shown && e->hasSelectedText();
            case Op::Paste:
                return editable && clipboardHasText();
            case Op::Delete:
                // Unlike Cut, this leaves out the echo mode: deleting puts nothing on the
                // clipboard, so it works in a password field too.
                return editable && e->hasSelectedText();
            case Op::SelectAll:
                return !e->text().isEmpty();
        }
    }
    if (auto* e = qobject_cast<QTextEdit*>(w)) return textCan(e, op);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return textCan(e, op);
    if (auto* l = qobject_cast<QLabel*>(w); selectableLabel(l)) {
        if (op == Op::Copy) return l->hasSelectedText();
        if (op == Op::SelectAll) return labelLength(l) > 0;
    }
    return false;
}

// Checks again because the enabled state may be stale: it is refreshed when the focus moves or the
// menu opens, not when a selection or the clipboard changes.
void act(Op op) {
    QWidget* w = target();
    if (!can(w, op)) return;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        textDo(e, op);
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
        textDo(te, op);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
        textDo(pe, op);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (op == Op::Copy) QGuiApplication::clipboard()->setText(l->selectedText());
        // The length must leave markup out: a label holding <b>Hi</b> has 9 characters but only 2
        // to select.
        if (op == Op::SelectAll) l->setSelection(0, labelLength(l));
    }
}

struct Item {
    const char* label;
    const char* key;
    Op op;
    QKeySequence::StandardKey shortcut;
};

// The order here is the order in the menu. fillEditMenu puts separators before Cut and Select All,
// which gives the groups Undo to Redo, Cut to Delete, and Select All alone.
constexpr Item kItems[] = {
    {"Undo", "action-undo", Op::Undo, QKeySequence::Undo},
    {"Redo", "action-redo", Op::Redo, QKeySequence::Redo},
    {"Cut", "action-cut", Op::Cut, QKeySequence::Cut},
    {"Copy", "action-copy", Op::Copy, QKeySequence::Copy},
    {"Paste", "action-paste", Op::Paste, QKeySequence::Paste},
    {"Delete", "action-delete", Op::Delete, QKeySequence::Delete},
    {"Select All", "action-select-all", Op::SelectAll, QKeySequence::SelectAll},
};

}  // namespace

void fillEditMenu(QMenu* menu) {
    for (const Item& it : kItems) {
        if (it.op == Op::Cut || it.op == Op::SelectAll) menu->addSeparator();
        // The menu is parent of the action and context of its handler, so both end with it. The
        // label is translated once, at this call.
        QAction* a =
            menu->addAction(QApplication::translate("QMenuBar", it.label), menu, [op = it.op] { act(op); });
        a->setObjectName(QString::fromLatin1(it.key));
        a->setData(static_cast<int>(it.op));
        a->setShortcut(it.shortcut);
        a->setShortcutContext(Qt::WidgetShortcut);  // shown; the focused input handles the keys itself
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { updateEditMenu(menu); });
    // Needs the QApplication to exist already. With the menu as context the connection goes when
    // the menu does, though the application lives on.
    QObject::connect(qApp, &QApplication::focusChanged, menu, [menu] { updateEditMenu(menu); });
    // Sets the first state, as neither signal may have fired yet.
    updateEditMenu(menu);
}

void updateEditMenu(QMenu* menu) {
    QWidget* w = target();
    for (QAction* a : menu->actions()) {
        // An action without data must be skipped: toInt() would give 0 for it, which is Op::Undo.
        if (a->isSeparator() || !a->data().isValid()) continue;
        a->setEnabled(can(w, static_cast<Op>(a->data().toInt())));
    }
}

}  // namespace tavrick::gui
