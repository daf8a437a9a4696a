// The Recaps page: the history column beside the source form (or the summary of a saved recap), the
// action row and the draft, shown as Markdown text or rendered.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "gui/widgets/view.h"
#include "gui/pages/recaps/source_row.h"
#include "gui/widgets/widgets.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tavrick::gui {

class MarkdownView;
class RecapDraft;
class RecapHistory;
class ValueSelect;

class RecapsPage : public Page {
    Q_OBJECT

public:
    RecapsPage(QWidget* parent, viewContext ctx);
    void render() override;
    RecapDraft* draft() const { return markdown_; }

private:
    void renderSources(const Theme& t, bool formEnabled);
    void renderModels();
    // Runs a command of the state, then asks for a render.
    template <class F>
    void act(F f) {
        f(state());
        invalidate();
    }

    Text* title_;
    Text* subtitle_;
    QPushButton* newRecap_;
    MessageLine* aiError_;
    MessageLine* error_;
    QWidget* confirm_;
    Text* confirmText_;
    QPushButton* keepEditing_;
    QPushButton* discard_;
    RecapHistory* history_;
    Text* summary_;
    QWidget* form_;
    SelectButton* spans_[3];
    QLineEdit* firstDate_;
    QLineEdit* date_;
    Text* days_;
    QLineEdit* zone_;
    QLineEdit* tag_;
    QCheckBox* includeOpen_;
    QPushButton* loadSources_;
    ValueSelect* language_;
    Text* count_;
    MessageLine* payload_;
    QScrollArea* sources_;
    QWidget* sourcesContent_;
    QVBoxLayout* sourcesColumn_;
    Text* noSources_;
    std::unordered_map<std::string, SourceRow*> rows_;
    std::vector<std::string> rowOrder_;
    Text* privacy_;
    ValueSelect* model_;
    std::vector<std::string> modelSlugs_;
    QPushButton* generate_;
    QPushButton* outline_;
    QPushButton* cancel_;
    QPushButton* edit_;
    QPushButton* preview_;
    QPushButton* copy_;
    QPushButton* export_;
    QPushButton* save_;
    Text* working_;
    QScrollArea* previewArea_;
    MarkdownView* previewView_;
    std::string previewShown_;
    RecapDraft* markdown_;
    MessageLine* message_;
    Text* usingPlan_;
    QPushButton* connect_;
    QPushButton* manageUsage_;
    QRgb styledAccent_ = 0;
};

}  // namespace tavrick::gui
