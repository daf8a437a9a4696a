// The Recaps page: the history column beside the source form (or the summary of a saved recap), the
// action row and the draft, shown as Markdown text or rendered.
#pragma once

#include <cstdint>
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
    // Source rows or preview pieces are still being made for the last render.
    bool building() const override { return sourceTurns_.building() || previewTurns_.building(); }

private:
    void renderSources(const Theme& t, bool formEnabled);
    void renderModels();
    void renderSelectKinds();
    // Sets the preview's pieces to show the report: as many as fit in a few milliseconds, the rest on
    // the next turns, so a long report never holds the window.
    void renderPreview();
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
    QString reservedFont_;  // the font the error line's reserved height was measured in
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
    QPushButton* selectAll_;
    QPushButton* selectNone_;
    QPushButton* selectKind_;
    QScrollArea* sources_;
    QWidget* sourcesContent_;
    QVBoxLayout* sourcesColumn_;
    Text* noSources_;
    std::unordered_map<std::string, SourceRow*> rows_;
    std::vector<std::string> rowOrder_;
    Turns sourceTurns_;
    std::vector<std::string> focusedOrder_;  // the rows the Tab order was last set for
    // The payload warning of the last render and what it was computed from (a load, the ticks, the
    // span and zone): encoding every ticked source again at each render is what a busy week cannot pay.
    struct payloadCheck {
        uint64_t loads = ~uint64_t(0);
        std::size_t ticks = 0;
        std::string frame;
        std::size_t over = 0;
    } payloadMemo_;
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
    QVBoxLayout* previewColumn_;
    MarkdownView* previewView_;  // the first piece
    std::vector<MarkdownView*> previewPieces_;
    std::vector<std::string> previewShown_;   // the Markdown each piece shows
    std::vector<std::string> previewWanted_;  // the pieces of the report to show
    std::string previewSource_;               // the report they were cut from
    Turns previewTurns_;
    RecapDraft* markdown_;
    MessageLine* message_;
    Text* usingPlan_;
    QPushButton* connect_;
    QPushButton* manageUsage_;
    QRgb styledAccent_ = 0;
};

}  // namespace tavrick::gui
