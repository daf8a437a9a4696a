// The Todos page's methods of app: the reload, ticking a todo off from its row and opening the editor.
#include <algorithm>

#include "gui/app.h"

namespace tavrick::gui {

void app::refreshTodos() {
    journal::TodoFilter f;
    f.Tag = tag;
    f.Untagged = untagged;
    f.Query = todoQuery;
    f.Status = todoStatus;
    f.Limit = todoLimit;
    auto list = store->ListTodos(f);
    if (!list) {
        err = list.error().message();
        return;
    }
    auto counts = store->TodoCounts(f);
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
    editor = newTodoEditor(*store, todo);
    editor->close = [this] { editor.reset(); };
    editor->saved = [this] {
        todoSelected = editor->id;
        refreshTodos();
    };
}

}  // namespace tavrick::gui
