// The Todos page's methods of app: the reload, ticking a todo off from its row and opening the editor.
#include <algorithm>

#include "gui/app.h"
#include "gui/reader.h"

namespace tavrick::gui {

void app::refreshTodos() {
    journal::TodoFilter f;
    f.Tag = sidebar.tag;
    f.Untagged = sidebar.untagged;
    f.Query = todos.query;
    f.Status = todos.status;
    f.Limit = todos.limit;
    const uint64_t n = ++listRequest;
    if (listReader && !f.Query.empty()) {
        searching = true;
        listReader->submit([this, f, n](journal::Store& s) -> std::function<void()> {
            auto list = std::make_shared<core::Result<std::vector<journal::Todo>>>(s.ListTodos(f));
            auto counts = std::make_shared<core::Result<journal::TodoCountsResult>>(
                *list ? s.TodoCounts(f) : core::Result<journal::TodoCountsResult>(journal::TodoCountsResult{}));
            return [this, n, list, counts] {
                hooks.post([this, n, list, counts] {
                    if (n != listRequest) return;
                    searching = false;
                    showTodos(std::move(*list), *counts);
                });
            };
        });
        return;
    }
    if (listReader) listReader->cancel();
    searching = false;
    auto list = store->ListTodos(f);
    auto counts = list ? store->TodoCounts(f) : core::Result<journal::TodoCountsResult>(journal::TodoCountsResult{});
    showTodos(std::move(list), counts);
}

void app::showTodos(core::Result<std::vector<journal::Todo>> list,
                    const core::Result<journal::TodoCountsResult>& counts) {
    if (!list) {
        err = list.error().message();
        return;
    }
    if (!counts) {
        err = counts.error().message();
        return;
    }
    todos.list = std::move(*list);
    todos.openCount = counts->Open;
    todos.doneCount = counts->Done;
    err.clear();
    refreshTags();
    auto& t = todos;
    auto still = std::find_if(t.list.begin(), t.list.end(), [&](const journal::Todo& x) { return x.ID == t.selected; });
    if (still == t.list.end()) t.selected = t.list.empty() ? std::string() : t.list.front().ID;
}

void app::setDone(const std::string& id, bool done) {
    if (auto t = store->CompleteTodo(id, done); !t) {
        // Not reloaded: the next render shows the stored state of the checkbox again.
        err = t.error().message();
        return;
    }
    refreshTodos();
}

void app::beginTodo(const std::optional<journal::Todo>& todo) {
    switchPage("todos");
    if (todos.editor) return;  // the open editor stays, whichever todo it edits
    // Reading every known tag scans every row's JSON: with the background readers it runs on a worker
    // of its own, and the form opens at once, its suggestions filling in when the answer comes.
    if (listReader && !tagListReader) {
        if (auto r = Reader::Open(store->Path())) tagListReader = std::move(*r);
    }
    todos.editor = newTodoEditor(*store, todo, !tagListReader);
    if (tagListReader) {
        const uint64_t n = ++tagListRequest;
        readingTags = true;
        tagListReader->submit([this, n](journal::Store& s) -> Reader::Apply {
            auto known = std::make_shared<core::Result<std::vector<std::string>>>(s.Tags());
            return [this, n, known] {
                hooks.post([this, n, known] {
                    if (n != tagListRequest) return;  // a newer editor asked again
                    readingTags = false;
                    if (todos.editor) todos.editor->takeTags(std::move(*known));
                });
            };
        });
    }
    todos.editor->close = [this] { todos.editor.reset(); };
    todos.editor->saved = [this] {
        todos.selected = todos.editor->id;
        refreshTodos();
    };
}

}  // namespace tavrick::gui
