#include "gui/app.h"

#include <algorithm>
#include <thread>

namespace tavrick::gui {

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
    a->loadProfiles = [self] {
        if (!self->ai) return;
        aiAction(*self, [self, client = self->ai](const core::Context& ctx) { return loadProfiles(*self, *client, ctx); });
    };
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

// The store answers repeated counts from memory while the database is unchanged, so running this
// after every keystroke's reload costs little.
void app::refreshTags() {
    auto counts = store->TagCounts(page == "todos", todoStatus);
    if (!counts) {
        err = counts.error().message();
        return;
    }
    tagCounts = std::move(counts->Tags);
    total = counts->Total;
    untaggedCount = counts->Untagged;
}

}  // namespace tavrick::gui
