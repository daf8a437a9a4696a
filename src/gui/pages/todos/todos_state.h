// The Todos page's state: its filters, the todos they found with the status counts, the selection, the
// page size and the inline editor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/pages/journal/journal_state.h"
#include "gui/pages/todos/todo_editor.h"
#include "journal/todo.h"

namespace tavrick::gui {

struct todosState {
    std::vector<journal::Todo> list;
    std::string query;
    std::string status = "open";
    std::string selected;  // a todo's ID, or ""
    int limit = kPageSize;
    int64_t openCount = 0;
    int64_t doneCount = 0;
    std::optional<todoEditor> editor;
    // Todos completed per day of the last 53 weeks, under the tag filter (not the search text or status).
    activityStrip strip;
    // Opens the editor on the todo, or on a new one (app::beginTodo; the shell also renders).
    std::function<void(const std::optional<journal::Todo>&)> edit;
};

}  // namespace tavrick::gui
