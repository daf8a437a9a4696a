// The top of a list page, shared by the Journal and the Todos: the title over its subtitle with the
// page's buttons to the right, and a search field below. Built into the page's own layout, so the page
// keeps its widgets (and their order, which is the keyboard's) as if it had made them itself.
#pragma once

#include <string>

#include <QString>

#include "gui/widgets/widgets.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavrick::gui {

struct pageHeader {
    Text* title;
    Text* subtitle;
    QHBoxLayout* row;  // the page adds its buttons here, right of the titles, then adds row to its column
};

// The titles' row of page (not yet added to any layout).
pageHeader newPageHeader(QWidget* page);

// A search field with its clear button, named key (its objectName).
QLineEdit* newSearchField(QWidget* page, const QString& key);

// Sets a field's text, placeholder and accessible name where they differ.
void setField(QLineEdit* e, const std::string& value, const QString& placeholder, const QString& name);

// Sets a button's text and accessible name where they differ.
void setButton(QPushButton* b, const QString& text);

}  // namespace tavrick::gui
