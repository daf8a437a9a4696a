// The Journal page: entries newest first under day headings, with search, kind, dates, the
// sidebar's tag filter, paging by 100 and the detail pane.
#pragma once

#include <string>
#include <vector>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QLineEdit;
class QPushButton;

namespace tavrick::gui {

class ActivityStrip;
class DetailPane;
class EntryList;
class ValueSelect;

class JournalPage : public Page {
    Q_OBJECT

public:
    JournalPage(QWidget* parent, viewContext ctx);
    void render() override;

private:
    Text* title_;
    Text* subtitle_;
    QPushButton* refresh_;
    QLineEdit* search_;
    ValueSelect* kind_;
    Text* dates_;
    QLineEdit* since_;
    QLineEdit* until_;
    QPushButton* apply_;
    QPushButton* clear_;
    MessageLine* error_;
    ActivityStrip* strip_;
    Text* count_;
    EntryList* list_;
    DetailPane* detail_;
};

}  // namespace tavrick::gui
