/*
 * Holds the form's fields, keeps the two forms of the details in step and writes the result to the
 * store. newTodoEditor fills the fields, parses raw into doc and picks the starting mode. From
 * then on details() decides which form is current, and both switchMode and save go through it.
 * Saving, cancelling and discarding end through the close callback, which is copied first because
 * it may destroy the editor.
 */
#include "gui/pages/todos/todo_editor.h"

#include <algorithm>

#include "core/text.h"
#include "gui/pages/todos/markdown_import.h"
#include "gui/pages/todos/markdown_writer.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// Every piece between commas, untrimmed; "" gives one empty piece.
std::vector<std::string> splitCommas(const std::string& s) {
    // The result always has at least one piece, so callers may use back(). "a, b," gives "a", " b"
    // and "".
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = s.find(',', start);
        if (comma == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string typedTag(const std::string& piece) {
    return core::toLower(core::trimSpace(piece));
}

}  // namespace

QVariant inertDocument::loadResource(int, const QUrl&) {
    return {};
}

todoEditor newTodoEditor(journal::Store& store, const std::optional<journal::Todo>& todo, bool readTags) {
    todoEditor e;
    e.store = &store;
    e.mode = kFormatted;
    if (todo) {
        // The stored values are kept so that save can tell which fields changed.
        e.original = *todo;
        e.id = todo->ID;
        e.title = todo->Title;
        e.raw = todo->Details;
        for (size_t i = 0; i < todo->Tags.size(); ++i) e.tags += (i ? ", " : "") + todo->Tags[i];
        e.project = todo->Project;
    }
    e.doc = std::make_shared<inertDocument>();
    e.rebuildDoc();
    // Details the formatted view would rewrite (on the first character typed there) open as source.
    if (!formattedViewKeeps(QString::fromStdString(e.raw))) {
        e.mode = kSource;
        e.sourceNotice = true;
    }
    if (readTags) e.takeTags(store.Tags());
    return e;
}

void todoEditor::takeTags(core::Result<std::vector<std::string>> known) {
    if (known) {
        suggestions = std::move(*known);
    } else {
        err = known.error().message();
    }
}

void todoEditor::rebuildDoc() {
    // Changing doc notifies its listeners during the import, so the flag has to be up before the
    // call and down only after it.
    importing = true;
    importMarkdown(*doc, QString::fromStdString(raw));  // never an undo step
    importing = false;
    richChanged = false;
    ++imports;
}

std::string todoEditor::details() const {
    // An unedited document is not written out, since that could reword the user's Markdown.
    if (mode == kFormatted && richChanged) return markdownFromDocument(*doc);
    return raw;
}

void todoEditor::switchMode(const std::string& next) {
    if (next == mode) return;
    // details() depends on the old mode, so raw must be taken before mode changes, and doc is then
    // rebuilt from that raw.
    raw = details();
    rebuildDoc();
    mode = next;
    if (mode == kFormatted) sourceNotice = !formattedViewKeeps(QString::fromStdString(raw));
}

void todoEditor::save() {
    if (core::trimSpace(title).empty()) {
        err = locales::ATitleIsRequired();
        return;
    }
    const std::string body = details();
    const std::vector<std::string> pieces = splitCommas(tags);
    // A placeholder, overwritten by either branch below.
    core::Result<journal::Todo> stored = core::Error("");
    if (!id.empty()) {
        // An unset value stands for a field that still equals the original; title and tags are
        // passed every time.
        std::optional<std::string> changedDetails, changedProject;
        if (body != original.Details) changedDetails = body;
        if (project != original.Project) changedProject = project;
        stored = store->UpdateTodo(id, title, changedDetails, changedProject, pieces);
    } else {
        stored = store->AddTodo(title, body, project, pieces);
        if (stored) id = stored->ID;
    }
    if (!stored) {
        err = stored.error().message();
        return;
    }
    err.clear();
    dirty = false;
    // close ends this editor: keep copies of the callbacks and touch nothing after it.
    auto onSaved = saved;
    auto onClose = close;
    if (onSaved) onSaved();
    if (onClose) onClose();
}

void todoEditor::cancel() {
    if (dirty) {
        confirmDiscard = true;
        return;
    }
    auto onClose = close;
    if (onClose) onClose();
}

void todoEditor::discard() {
    dirty = false;
    auto onClose = close;
    if (onClose) onClose();
}

std::vector<std::string> todoEditor::matchingTags() const {
    std::vector<std::string> inUse;
    for (const auto& piece : splitCommas(tags)) inUse.push_back(typedTag(piece));
    // The last piece is the one being typed. When it is empty, find matches at 0, so the first
    // five unused suggestions are offered.
    const std::string typing = inUse.back();
    std::vector<std::string> out;
    for (const auto& known : suggestions) {
        if (out.size() == 5) break;
        if (std::find(inUse.begin(), inUse.end(), known) != inUse.end()) continue;
        if (known.find(typing) != std::string::npos) out.push_back(known);
    }
    return out;
}

void todoEditor::selectTag(const std::string& tag) {
    std::vector<std::string> pieces = splitCommas(tags);
    const std::string typing = typedTag(pieces.back());
    // A last piece that is already a known tag counts as finished, and the choice is added after
    // it: "work" plus "homework" gives "work,homework, ". Otherwise the choice replaces the
    // unfinished piece: "work, ho" plus "home" gives "work,home, ".
    if (std::find(suggestions.begin(), suggestions.end(), typing) != suggestions.end()) {
        pieces.push_back(tag);
    } else {
        pieces.back() = tag;
    }
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? "," : "") + pieces[i];
    // The trailing comma leaves an empty last piece, so the next choice fills it rather than
    // replacing this one.
    tags = joined + ", ";
    dirty = true;
}

}  // namespace tavrick::gui
