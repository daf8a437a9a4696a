// The Journal page's detail pane: the selected entry's full story.
#pragma once

#include "gui/widgets/detail_frame.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QScrollArea;

namespace tavrick::gui {

class MarkdownView;

class DetailPane : public DetailFrame {
    Q_OBJECT

public:
    DetailPane(QWidget* parent, viewContext ctx);
    // Call it after construction, which sets no texts, and again when the entries, the selection
    // or the theme change.
    void render();


private:
    viewContext ctx_;
    // The widgets belong to Qt's parent tree; these pointers only serve to refill them.
    Text* heading_;
    Text* none_;
    QScrollArea* scroll_;
    Text* summary_;
    Text* time_;
    Text* kind_;
    Text* project_;
    Text* tags_;
    MarkdownView* details_;
    Text* noDetails_;
    Text* sourceHeading_;
    Text* source_;
};

}  // namespace tavrick::gui
