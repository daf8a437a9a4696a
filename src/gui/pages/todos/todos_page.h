// The Todos page: todos newest first with search, status and the sidebar's tag filter, ticked off
// from their rows, read in the detail pane, and written in the inline editor that takes its place.
#pragma once

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QLineEdit;
class QPushButton;

namespace tavrick::gui {

class ActivityStrip;
class StatusFilter;
class TodoDetail;
class TodoList;

class TodosPage : public Page {
    Q_OBJECT

  public:
    TodosPage(QWidget* parent, viewContext ctx);
    void render() override;

  private:
    Text* title_;
    Text* subtitle_;
    QPushButton* refresh_;
    QPushButton* new_;
    QLineEdit* search_;
    StatusFilter* status_;
    MessageLine* error_;
    Text* searching_;
    ActivityStrip* strip_;
    TodoList* list_;
    TodoDetail* detail_;
    int styledDark_ = -1;
};

}  // namespace tavrick::gui
