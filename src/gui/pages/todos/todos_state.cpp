// The Todos page's methods of app: the reload, ticking a todo off from its row and opening the editor.
#include <algorithm>

#include "gui/app.h"

namespace tavrick::gui {

void app::refreshTodos() {
    journal::TodoFilter f;
    f.Tag = sidebar.tag;
    f.Untagged = sidebar.untagged;
    f.Query = todos.query;
    f.Status = todos.status;
    f.Limit = todos.limit;
    using answer = std::pair<core::Result<std::vector<journal::Todo>>, core::Result<journal::TodoCountsResult>>;
    reads.request<answer>(
        readKind::list, "todos", !f.Query.empty(),
        [f](journal::Store& s) {
            auto list = s.ListTodos(f);
            auto counts = list ? s.TodoCounts(f) : core::Result<journal::TodoCountsResult>(journal::TodoCountsResult{});
            return answer(std::move(list), std::move(counts));
        },
        [this](answer& a) { showTodos(std::move(a.first), a.second); });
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
    const bool later = reads.worker(readKind::tagList) != nullptr;
    todos.editor = newTodoEditor(*store, todo, !later);
    if (later) {
        // A newer editor's request supersedes this one.
        reads.request<core::Result<std::vector<std::string>>>(
            readKind::tagList, kForEditor, true, [](journal::Store& s) { return s.Tags(); },
            [this](core::Result<std::vector<std::string>>& known) {
                if (todos.editor) todos.editor->takeTags(std::move(known));
            });
    }
    todos.editor->close = [this] { todos.editor.reset(); };
    todos.editor->saved = [this] {
        todos.selected = todos.editor->id;
        refreshTodos();
    };
}

}  // namespace tavrick::gui
