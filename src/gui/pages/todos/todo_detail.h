// The Todos page's detail pane: the open editor, else the selected todo, else a hint.
#pragma once

#include "gui/widgets/detail_frame.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QPushButton;
class QScrollArea;

namespace tavrick::gui {

class EditorView;
class MarkdownView;

class TodoDetail : public DetailFrame {
    Q_OBJECT

  public:
    TodoDetail(QWidget* parent, viewContext ctx);
    void render();
    EditorView* editorView() const { return editor_; }


  private:
    viewContext ctx_;
    EditorView* editor_ = nullptr;
    QWidget* header_;
    Text* heading_;
    QPushButton* edit_;
    QScrollArea* scroll_;
    Text* title_;
    Text* project_;
    Text* tags_;
    MarkdownView* details_;
    Text* noDetails_;
    Text* created_;
    Text* completed_;
    Text* hint_;
};

}  // namespace tavrick::gui
