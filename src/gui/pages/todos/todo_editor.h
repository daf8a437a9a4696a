// State of the todo editor; grows with the editor.
#pragma once

#include <optional>

#include "journal/todo.h"

namespace tavrick::gui {

struct todoEditor {
    std::optional<journal::Todo> todo;
    bool dirty = false;
};

}  // namespace tavrick::gui
