// The Markdown text area of the Recaps page. A streamed report grows by appending each new piece at
// the end of the document, so a delta costs the size of the delta, not of the whole draft.
#pragma once

#include <functional>
#include <string>

#include <QPlainTextEdit>

namespace tavrick::gui {

class RecapDraft : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit RecapDraft(QWidget* parent);
    // Shows the text: appends what was added behind the shown text, else replaces it all.
    void sync(const std::string& markdown);
    // The user changed the text: the whole new text.
    std::function<void(const std::string&)> onEdited;
    // Whole-text replacements so far (a stream should cause none).
    int replacements() const { return replacements_; }

private:
    std::string shown_;  // the text as last synced or edited, in UTF-8
    bool applying_ = false;
    int replacements_ = 0;
};

}  // namespace tavrick::gui
