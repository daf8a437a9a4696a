/*
 * Builds the title row and search field of a page, and updates fields and buttons only where
 * something differs, so a render can call the setters each time.
 */
#include "gui/widgets/page_header.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrick::gui {

pageHeader newPageHeader(QWidget* page) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    pageHeader h{new Text(page, 28, true, Role::Text), new Text(page, 12, false, Role::Muted), row};
    titles->addWidget(h.title);
    titles->addWidget(h.subtitle);
    // The stretch gives the titles the spare width, which pushes buttons added later to the right
    // edge.
    row->addLayout(titles, 1);
    return h;
}

QLineEdit* newSearchField(QWidget* page, const QString& key) {
    auto* e = new QLineEdit(page);
    e->setObjectName(key);
    e->setClearButtonEnabled(true);
    return e;
}

void setField(QLineEdit* e, const std::string& value, const QString& placeholder, const QString& name) {
    const QString v = qs(value);
    // Setting the same text again would move the caret to the end while the user types.
    if (e->text() != v) e->setText(v);
    if (e->placeholderText() != placeholder) e->setPlaceholderText(placeholder);
    setAccessibleNameIfChanged(e, name);
}

void setButton(QPushButton* b, const QString& text) {
    if (b->text() != text) b->setText(text);
    setAccessibleNameIfChanged(b, text);
}

}  // namespace tavrick::gui
