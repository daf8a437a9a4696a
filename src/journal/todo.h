// Todos: the record, its validation, and the project folder rule.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tavrick::journal {

struct Todo {
    std::string ID;
    std::string Title;
    std::string Details;
    std::string Project;
    std::vector<std::string> Tags;
    std::string CreatedAt;
    std::optional<std::string> CompletedAt;

    bool open() const { return !CompletedAt.has_value(); }
    bool operator==(const Todo&) const = default;
};

struct TodoFilter {
    std::string Tag;
    std::string Query;
    std::string Status;
    int Limit = 0;
    bool Untagged = false;
};

struct TodoCountsResult {
    int64_t Open = 0;
    int64_t Done = 0;
};

struct NormalizedTodo {
    std::string Title;
    std::string Details;
    std::string Project;
    std::vector<std::string> Tags;
};

core::Result<NormalizedTodo> normalizeTodo(const std::string& title, const std::string& details,
                                           const std::string& project, const std::vector<std::string>& tags);

// The symbolic-link-free absolute directory that project names, relative ones taken against base.
core::Result<std::string> ProjectPath(const std::string& project, const std::string& base);

// ProjectPath against the working directory; "" stays "".
core::Result<std::string> resolveProject(const std::string& project);

struct Where {
    std::string sql;
    std::vector<std::string> args;
};
core::Result<Where> todoWhere(const TodoFilter& f);

// "id", "title", "details", "project", "tags", "created_at", "completed_at" (null while open).
nlohmann::ordered_json toJSON(const Todo& t);

inline constexpr const char* kTodoSelect = "SELECT id,title,details,project,tags,created_at,completed_at FROM todos";

}  // namespace tavrick::journal
