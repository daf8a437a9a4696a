#include "journal/todo.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/files.h"
#include "core/text.h"
#include "journal/tags.h"

namespace tavrick::journal {

using core::Error;

core::Result<std::string> ProjectPath(const std::string& project, const std::string& base) {
    // An absolute project ignores base. A relative one is joined to it: "app" against "/home/u"
    // gives "/home/u/app".
    std::string path = project[0] == '/' ? project : core::cleanPath(base + "/" + project);
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        return Error::wrap("resolve project", core::pathError("lstat", path, errno));
    }
    // realpath also succeeds for a regular file, so the type needs its own check.
    struct stat st{};
    if (::stat(resolved, &st) != 0) return core::pathError("stat", resolved, errno);
    if (!S_ISDIR(st.st_mode)) return Error("project must be a directory");
    return core::cleanPath(resolved);
}

core::Result<std::string> resolveProject(const std::string& project) {
    // Empty means no project; without this return it would be resolved against the working
    // directory.
    if (project.empty()) return std::string();
    auto cwd = core::absolutePath(".");
    if (!cwd) return cwd.error();
    return ProjectPath(project, *cwd);
}

core::Result<NormalizedTodo> normalizeTodo(const std::string& title, const std::string& details,
                                           const std::string& project, const std::vector<std::string>& tags) {
    NormalizedTodo out;
    out.Title = std::string(core::trimSpace(title));
    if (out.Title.empty()) return Error("title is required");
    auto norm = normalizeTags(tags);
    if (!norm) return norm.error();
    out.Tags = std::move(*norm);
    auto proj = resolveProject(project);
    if (!proj) return proj.error();
    out.Project = std::move(*proj);
    out.Details = details;
    return out;
}

core::Result<Where> todoWhere(const TodoFilter& f) {
    // The constant 1=1 lets each later clause start with AND. Placeholders bind by position, so
    // args must grow in the order the clauses are appended: Tag " Work " with Query "x" gives
    // {"work", "x", "x"}.
    Where w{"1=1", {}};
    if (f.Status.empty() || f.Status == "open") {
        w.sql += " AND completed_at IS NULL";
    } else if (f.Status == "done") {
        w.sql += " AND completed_at IS NOT NULL";
    } else if (f.Status != "all") {
        return Error("status must be open, done, or all");
    }
    if (f.Untagged) w.sql += " AND json_array_length(tags)=0";
    if (!f.Tag.empty()) {
        w.sql += " AND EXISTS (SELECT 1 FROM json_each(todos.tags) WHERE value=?)";
        w.args.push_back(core::toLower(core::trimSpace(f.Tag)));
    }
    if (!f.Query.empty()) {
        w.sql += " AND (instr(lower(title),lower(?))>0 OR instr(lower(details),lower(?))>0)";
        w.args.push_back(f.Query);
        w.args.push_back(f.Query);
    }
    return w;
}

nlohmann::ordered_json toJSON(const Todo& t) {
    nlohmann::ordered_json j;
    j["id"] = t.ID;
    j["title"] = t.Title;
    j["details"] = t.Details;
    j["project"] = t.Project;
    j["tags"] = t.Tags;
    j["created_at"] = t.CreatedAt;
    j["completed_at"] = t.CompletedAt ? nlohmann::ordered_json(*t.CompletedAt) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace tavrick::journal
