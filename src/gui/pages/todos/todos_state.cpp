// The Todos page's methods of app: the reload, ticking a todo off from its row and opening the editor.
#include <algorithm>

#include "gui/app.h"
#include "gui/reader.h"

namespace tavrick::gui {

void app::refreshTodos() {
    journal::TodoFilter f;
    f.Tag = tag;
    f.Untagged = untagged;
    f.Query = todoQuery;
    f.Status = todoStatus;
    f.Limit = todoLimit;
    const uint64_t n = ++listRequest;
    if (listReader && !f.Query.empty()) {
        searching = true;
        listReader->submit([this, f, n](journal::Store& s) -> std::function<void()> {
            auto list = std::make_shared<core::Result<std::vector<journal::Todo>>>(s.ListTodos(f));
            auto counts = std::make_shared<core::Result<journal::TodoCountsResult>>(
                *list ? s.TodoCounts(f) : core::Result<journal::TodoCountsResult>(journal::TodoCountsResult{}));
            return [this, n, list, counts] {
                post([this, n, list, counts] {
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
    todos = std::move(*list);
    todoOpenCount = counts->Open;
    todoDoneCount = counts->Done;
    err.clear();
    refreshTags();
    auto still = std::find_if(todos.begin(), todos.end(),
                              [&](const journal::Todo& t) { return t.ID == todoSelected; });
    if (still == todos.end()) todoSelected = todos.empty() ? std::string() : todos.front().ID;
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
    if (editor) return;  // the open editor stays, whichever todo it edits
    // Reading every known tag scans every row's JSON: with the background readers it runs on a worker
    // of its own, and the form opens at once, its suggestions filling in when the answer comes.
    if (listReader && !tagListReader) {
        if (auto r = Reader::Open(store->Path())) tagListReader = std::move(*r);
    }
    editor = newTodoEditor(*store, todo, !tagListReader);
    if (tagListReader) {
        const uint64_t n = ++tagListRequest;
        readingTags = true;
        tagListReader->submit([this, n](journal::Store& s) -> Reader::Apply {
            auto known = std::make_shared<core::Result<std::vector<std::string>>>(s.Tags());
            return [this, n, known] {
                post([this, n, known] {
                    if (n != tagListRequest) return;  // a newer editor asked again
                    readingTags = false;
                    if (editor) editor->takeTags(std::move(*known));
                });
            };
        });
    }
    editor->close = [this] { editor.reset(); };
    editor->saved = [this] {
        todoSelected = editor->id;
        refreshTodos();
    };
}

}  // namespace tavrick::gui
