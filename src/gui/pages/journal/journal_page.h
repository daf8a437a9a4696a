// The Journal page: entries newest first under day headings, with search, kind, dates, the
// sidebar's tag filter, paging by 100 and the detail pane.
#pragma once

#include <string>
#include <vector>

#include "gui/pages/journal/entry_list.h"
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
    // The last render's cards with what each was made from: an entry that did not change is not
    // formatted again (a long list is rendered again on every arrival).
    struct madeFrom {
        std::size_t fields = 0;  // the hash of the entry's fields that its card shows
        std::string day;  // the day it falls on, as its heading says it
        QString dayText;
    };
    std::vector<cardItem> items_;
    std::vector<madeFrom> madeFrom_;
    std::string madeIn_;  // the language they were made in
};

}  // namespace tavrick::gui
