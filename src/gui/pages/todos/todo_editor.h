// The todo editor's state: the form for a new or an existing todo, its two forms of the details
// (Markdown source and a formatted document), tag suggestions, saving and the discard question.
// Plain state and logic; the view (editor_view) renders it.
#pragma once

#include <QTextDocument>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/store.h"
#include "journal/todo.h"

namespace tavrick::gui {

inline constexpr const char* kFormatted = "Formatted";
inline constexpr const char* kSource = "Source";

struct todoEditor {
    journal::Store* store = nullptr;
    std::string id;  // empty while new; the stored id after the first successful add
    std::string title;
    std::string project;
    std::string tags;  // as typed, comma-separated
    std::string raw;   // the details as Markdown source
    std::string mode = kFormatted;
    std::string err;
    std::vector<std::string> suggestions;  // every known tag, most used first
    // The details as a formatted document. While mode is Formatted and richChanged is false it is
    // exactly what raw parses to, so raw stays the text that is saved.
    // Shared with the rich-text view, which may outlive the editor by one turn of the event loop.
    std::shared_ptr<QTextDocument> doc;
    bool richChanged = false;
    // The details hold Markdown the formatted view would change: they opened as source, and a line
    // says why (in formatted mode too, once the user switches).
    bool sourceNotice = false;
    bool dirty = false;
    bool confirmDiscard = false;
    journal::Todo original;  // empty for a new todo
    std::function<void()> close;
    std::function<void()> saved;

    // Counts the imports into doc; the view puts the caret at the end of the text after each.
    int imports = 0;
    // Set while raw is imported into doc, so the view does not take the import for an edit.
    bool importing = false;

    // The details as Markdown: the formatted document written out when it was edited, else raw.
    std::string details() const;
    // "Formatted" or "Source"; the other form is rebuilt from the current one.
    void switchMode(const std::string& next);
    // Validates, stores, and on success runs saved then close (which may end this editor).
    void save();
    // Closes, or asks first when there are unsaved changes.
    void cancel();
    // Up to five known tags for the tag being typed (the text after the last comma).
    std::vector<std::string> matchingTags() const;
    // Puts a chosen suggestion into tags, ready for the next one.
    void selectTag(const std::string& tag);
    // The discard question's Discard: drops the changes and closes.
    void discard();
    // Imports raw into doc (caret and anchor at the end, no undo step) and clears richChanged.
    void rebuildDoc();
    // The known tags as read from the store: the suggestions, or the read's error.
    void takeTags(core::Result<std::vector<std::string>> known);
};

// The form for the todo, or for a new todo when absent. With readTags the known tags are read from
// the store at once (else the caller hands them to takeTags when read); a failure leaves the
// suggestions empty and shows its message, and the form still opens.
todoEditor newTodoEditor(journal::Store& store, const std::optional<journal::Todo>& todo, bool readTags = true);

// A document that never loads a resource: stored details may name local files or remote images.
class inertDocument : public QTextDocument {
    Q_OBJECT

  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace tavrick::gui
