#include <algorithm>

#include "core/clock.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/scan.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Error;
using core::Result;

core::Status scanTodo(const sqlite::Stmt& row, Todo& t) {
    t.ID = row.text(0);
    t.Title = row.text(1);
    t.Details = row.text(2);
    t.Project = row.text(3);
    t.CreatedAt = row.text(5);
    t.CompletedAt = row.optionalText(6);
    return decodeTags(row.text(4), t.Tags);
}

Result<Todo> Store::AddTodo(const std::string& title, const std::string& details, const std::string& project,
                            const std::vector<std::string>& tags) {
    auto n = normalizeTodo(title, details, project, tags);
    if (!n) return n.error();
    auto id = core::newID();
    if (!id) return id.error();
    Todo t{*id, n->Title, n->Details, n->Project, n->Tags, core::formatInstant(core::now()), std::nullopt};

    std::lock_guard lock(mu_);
    auto stmt = db_.prepare(
        "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES (?,?,?,?,?,?,NULL)");
    if (!stmt) return stmt.error();
    stmt->bind(t.ID).bind(t.Title).bind(t.Details).bind(t.Project).bind(tagsJSON(t.Tags)).bind(t.CreatedAt);
    if (auto st = stmt->run(); !st) return st.error();
    return t;
}

// The caller must hold mu_. A missing row is an error here, not an empty result.
Result<Todo> Store::getTodo(const std::string& id) {
    auto stmt = db_.prepare(std::string(kTodoSelect) + " WHERE id=?");
    if (!stmt) return stmt.error();
    stmt->bind(id);
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return Error("todo not found: " + id);
    Todo t;
    if (auto st = scanTodo(*stmt, t); !st) return st.error();
    return t;
}

Result<Todo> Store::GetTodo(const std::string& id) {
    std::lock_guard lock(mu_);
    return getTodo(id);
}

// A field without a value keeps its column as it is. A title and tags, for example, give
// "title=?,tags=?" and two args in the same order, with the id bound after them.
Result<Todo> Store::UpdateTodo(const std::string& id, const std::optional<std::string>& title,
                               const std::optional<std::string>& details, const std::optional<std::string>& project,
                               const std::optional<std::vector<std::string>>& tags) {
    std::string sets;
    std::vector<std::string> args;
    // Adds to sets and args together, since the values are bound by position. The column text
    // comes from the literals below; what the caller supplies goes into args.
    auto assign = [&](const char* column, std::string value) {
        if (!sets.empty()) sets += ",";
        sets += column;
        args.push_back(std::move(value));
    };
    if (title) {
        std::string trimmed(core::trimSpace(*title));
        if (trimmed.empty()) return Error("title is required");
        assign("title=?", std::move(trimmed));
    }
    // Details are stored as given, without the trimming the title gets, and may be empty.
    if (details) assign("details=?", *details);
    if (project || tags) {
        // Both are checked by the add rules, tags first, before anything is assigned.
        auto norm = normalizeTags(tags.value_or(std::vector<std::string>{}));
        if (!norm) return norm.error();
        auto resolved = resolveProject(project.value_or(""));
        if (!resolved) return resolved.error();
        if (project) assign("project=?", *resolved);
        if (tags) assign("tags=?", tagsJSON(*norm));
    }
    // Without this check the statement would read "SET  WHERE", which SQLite refuses.
    if (sets.empty()) return Error("no todo fields supplied");

    std::lock_guard lock(mu_);
    {
        // The block ends the statement before getTodo prepares its own.
        auto stmt = db_.prepare("UPDATE todos SET " + sets + " WHERE id=?");
        if (!stmt) return stmt.error();
        for (const auto& a : args) stmt->bind(a);
        stmt->bind(id);
        if (auto st = stmt->run(); !st) return st.error();
    }
    // SQLite counts a matched row even when the new values equal the old, so zero means there is
    // no such id.
    if (db_.changes() == 0) return Error("todo not found: " + id);
    return getTodo(id);
}

Result<Todo> Store::CompleteTodo(const std::string& id, bool done) {
    std::lock_guard lock(mu_);
    {
        auto stmt = db_.prepare(done ? "UPDATE todos SET completed_at=COALESCE(completed_at,?) WHERE id=?"
                                     : "UPDATE todos SET completed_at=NULL WHERE id=?");
        if (!stmt) return stmt.error();
        // The reopening statement has no placeholder for a time, so the id must be its first bind.
        if (done) stmt->bind(core::formatInstant(core::now()));
        stmt->bind(id);
        if (auto st = stmt->run(); !st) return st.error();
    }
    if (db_.changes() == 0) return Error("todo not found: " + id);
    return getTodo(id);
}

Result<std::vector<Todo>> Store::ListTodos(const TodoFilter& f) {
    auto w = todoWhere(f);
    if (!w) return w.error();
    int limit = f.Limit > 0 ? f.Limit : 100;
    std::lock_guard lock(mu_);
    auto stmt = db_.prepare(std::string(kTodoSelect) + " WHERE " + w->sql +
                            " ORDER BY created_at DESC,id DESC LIMIT ? OFFSET ?");
    if (!stmt) return stmt.error();
    for (const auto& a : w->args) stmt->bind(a);
    stmt->bind(int64_t{limit}).bind(int64_t{0});
    // The cap of 1000 applies to this size argument alone; a limit of 5000 still goes into the SQL
    // unchanged.
    return readAll<Todo>(*stmt, scanTodo, static_cast<std::size_t>(std::min(limit, 1000)));
}

Result<TodoCountsResult> Store::TodoCounts(const TodoFilter& f) {
    TodoFilter all = f;
    // Replaces the caller's status so that both counts cover the same selection; the other filters
    // stay.
    all.Status = "all";
    auto w = todoWhere(all);
    if (!w) return w.error();
    std::lock_guard lock(mu_);
    auto stmt = db_.prepare(
        "SELECT count(*) FILTER (WHERE completed_at IS NULL), count(*) FILTER (WHERE completed_at IS NOT NULL) "
        "FROM todos WHERE " + w->sql);
    if (!stmt) return stmt.error();
    for (const auto& a : w->args) stmt->bind(a);
    auto row = stmt->step();
    if (!row) return row.error();
    TodoCountsResult out;
    // An aggregate without GROUP BY gives one row even when nothing matches, so an empty selection
    // yields two zeros.
    if (*row) out = {stmt->integer(0), stmt->integer(1)};
    return out;
}

}  // namespace tavrick::journal
