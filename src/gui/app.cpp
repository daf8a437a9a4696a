#include "gui/app.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace tavrick::gui {

namespace {

// The store's view of "has anything changed": other connections' commits and our own writes.
core::Result<tagStamp> readStamp(journal::Store& store, bool todos, const std::string& status) {
    tagStamp s;
    s.todos = todos;
    s.status = status;
    auto st = store.withConnection([&](journal::sqlite::Conn& c) -> core::Status {
        auto stmt = c.prepare("PRAGMA data_version");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        s.dataVersion = *row ? stmt->integer(0) : -1;
        s.ownChanges = sqlite3_total_changes64(c.handle());
        return core::ok();
    });
    if (!st) return st.error();
    return s;
}

}  // namespace

std::unique_ptr<app> newApp(journal::Store& store) {
    auto a = std::make_unique<app>();
    a->store = &store;
    a->kind = kAllEvents;
    a->limit = kPageSize;
    a->todoStatus = "open";
    a->todoLimit = kPageSize;
    app* self = a.get();
    a->editTodo = [self](const std::optional<journal::Todo>& t) { self->beginTodo(t); };
    a->recap = newRecapState();
    a->background = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
    a->post = [](std::function<void()> fn) { fn(); };
    a->refresh();
    return a;
}

std::string app::shownPage() const {
    if (page == "todos" || page == "recaps" || page == "settings") return page;
    return "journal";
}

void app::refresh() {
    const std::string p = shownPage();
    if (p == "recaps") return refreshRecaps();
    if (p == "settings") return;
    if (p == "todos") return refreshTodos();

    journal::EntryFilter f;
    f.Tag = tag;
    f.Untagged = untagged;
    f.Kind = kind == kAllEvents ? std::string() : kind;
    f.Query = query;
    f.Since = since;
    f.Until = until;
    f.Limit = limit;
    auto list = store->List(f);
    if (!list) {
        err = list.error().message();
        return;
    }
    entries = std::move(*list);
    err.clear();
    refreshTags();
    auto still = std::find_if(entries.begin(), entries.end(), [&](const journal::Entry& e) { return e.ID == selected; });
    if (still == entries.end()) selected = entries.empty() ? std::string() : entries.front().ID;
}

void app::reset() {
    limit = kPageSize;
    todoLimit = kPageSize;
    refresh();
}

void app::switchPage(const std::string& next) {
    if (page == "todos") {
        todoTag = tag;
        todoUntagged = untagged;
    } else if (page != "settings" && page != "recaps") {
        journalTag = tag;
        journalUntagged = untagged;
    }
    if (next == "settings" && ai && !aiLoaded && !aiBusy && loadProfiles) loadProfiles();
    page = next;
    if (page == "todos") {
        tag = todoTag;
        untagged = todoUntagged;
    } else {
        tag = journalTag;
        untagged = journalUntagged;
    }
}

// The counts do not depend on the page's filters, only on the data, the item kind and the todo
// status; they are read again only when one of those changed since the last successful read.
void app::refreshTags() {
    const bool todosPage = page == "todos";
    auto stamp = readStamp(*store, todosPage, todosPage ? todoStatus : std::string());
    if (stamp && tagsRead && *tagsRead == *stamp) return;
    auto counts = store->TagCounts(todosPage, todoStatus);
    if (!counts) {
        err = counts.error().message();
        tagsRead.reset();
        return;
    }
    tagCounts = std::move(counts->Tags);
    total = counts->Total;
    untaggedCount = counts->Untagged;
    if (stamp) tagsRead = *stamp; else tagsRead.reset();
}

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
    auto still = std::find_if(todos.begin(), todos.end(), [&](const journal::Todo& t) { return t.ID == todoSelected; });
    if (still == todos.end()) todoSelected = todos.empty() ? std::string() : todos.front().ID;
}

void app::refreshRecaps() {}

void app::beginTodo(const std::optional<journal::Todo>& todo) {
    switchPage("todos");
    editor = todoEditor{todo, false};
}

}  // namespace tavrick::gui
