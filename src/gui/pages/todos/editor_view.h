// The todo editor's view, in place of the Todos page's detail pane: title, project and tags with
// suggestions, the details in formatted or Markdown-source mode, the error line and the actions.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;
class QTextEdit;

namespace tavrick::gui {

class RichDetails;

class EditorView : public QWidget {
    Q_OBJECT

  public:
    // The view stays bound to the editor whose document it shows.
    EditorView(QWidget* parent, viewContext ctx);
    ~EditorView() override;
    void render();
    // The document of the editor this view was made for; a new editor gets a new view.
    const QTextDocument* boundDocument() const { return doc_.get(); }

  private:
    app& state() { return ctx_.state; }
    struct todoEditor* editor();
    void applyFormat(const char* which);
    void renderSuggestions(const struct todoEditor& e);
    void restyle(const Theme& t);

    viewContext ctx_;
    std::shared_ptr<QTextDocument> doc_;
    int imports_ = -1;
    bool focused_ = false;
    int styledDark_ = -1;

    Text* heading_;
    Text* subtitle_;
    QPlainTextEdit* title_;
    QLineEdit* project_;
    QLineEdit* tags_;
    QWidget* suggestions_;
    std::map<std::string, QPushButton*> suggest_;
    std::vector<QWidget*> suggestOrder_;
    Text* detailsLabel_;
    QPushButton* formatted_;
    QPushButton* source_;
    QWidget* toolbar_;
    QPushButton* bold_;
    QPushButton* italic_;
    QPushButton* list_;
    QPushButton* code_;
    RichDetails* rich_;
    QPlainTextEdit* sourceEdit_;
    std::string sourceFor_;  // the details the source editor was last given or edited into
    QString sourceHeld_;     // and what it held then (see sourceHeld)
    bool showingSource_ = false;
    MessageLine* sourceNotice_;
    MessageLine* error_;
    QWidget* confirm_;
    MessageLine* confirmText_;
    QPushButton* keep_;
    QPushButton* discard_;
    QWidget* actions_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Lays its children out in rows that wrap, with a gap between them.
class FlowRow : public QWidget {
    Q_OBJECT

  public:
    FlowRow(QWidget* parent, int gap);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Re-reads the children (after adding, removing or reordering them).
    void relayout();

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    int place(int width, bool apply) const;
    int gap_;
};

}  // namespace tavrick::gui
