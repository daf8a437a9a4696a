// The Edit menu: Undo, Redo, Cut, Copy, Paste, Delete and Select All on whatever has the keyboard
// focus (line edits, text edits, selectable labels), each enabled only where it can act.
#pragma once

class QMenu;

namespace tavrick::gui {

// Fills the menu with the edit items (object names "action-undo", "action-redo", "action-cut",
// "action-copy", "action-paste", "action-delete", "action-select-all"). Their enabled state follows
// the focus and is brought up to date whenever the menu opens.
void fillEditMenu(QMenu* menu);

// Brings the items' enabled state up to date with the focused widget now.
void updateEditMenu(QMenu* menu);

}  // namespace tavrick::gui
