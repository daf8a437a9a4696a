#include "gui/pages/recaps/recap_draft.h"

#include <cstring>

#include <QScrollBar>
#include <QTextCursor>

namespace tavrick::gui {

RecapDraft::RecapDraft(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::StyledPanel);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (applying_) return;
        shown_ = toPlainText().toStdString();
        if (onEdited) onEdited(shown_);
    });
}

void RecapDraft::sync(const std::string& markdown) {
    if (markdown.size() == shown_.size() && markdown == shown_) return;
    applying_ = true;
    const bool grows = markdown.size() > shown_.size() && !shown_.empty() &&
                       std::memcmp(markdown.data(), shown_.data(), shown_.size()) == 0;
    if (grows) {
        QScrollBar* bar = verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        // A streamed piece is not an undo step: the generated text is where the user's own edits start.
        document()->setUndoRedoEnabled(false);
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        c.insertText(QString::fromUtf8(markdown.data() + shown_.size(),
                                       static_cast<qsizetype>(markdown.size() - shown_.size())));
        document()->setUndoRedoEnabled(true);
        shown_.append(markdown, shown_.size());
        // A reader at the bottom follows the stream; one who scrolled up stays where they are.
        if (atEnd) bar->setValue(bar->maximum());
    } else {
        setPlainText(QString::fromStdString(markdown));  // which also clears the undo history
        shown_ = markdown;
        ++replacements_;
    }
    applying_ = false;
}

}  // namespace tavrick::gui
