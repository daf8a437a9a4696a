#include "gui/app.h"

#include <algorithm>
#include <thread>

#include "gui/quiet_reads.h"
#include "gui/reader.h"

namespace tavrick::gui {

std::unique_ptr<app> newApp(journal::Store& store, bool background) {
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
    a->quietReads = std::make_shared<QuietReads>();
    a->loadProfiles = [self] {
        if (!self->ai) return;
        aiAction(*self, [self, client = self->ai](const core::Context& ctx) { return loadProfiles(*self, *client, ctx); });
    };
    if (background) {
        // Without the workers every read runs here, as it did before they existed: slower, still right.
        auto lists = Reader::Open(store.Path());
        auto tags = Reader::Open(store.Path());
        if (lists && tags) {
            a->listReader = std::move(*lists);
            a->tagReader = std::move(*tags);
        }
    }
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
    const uint64_t n = ++listRequest;
    if (listReader && !f.Query.empty()) {
        searching = true;
        listReader->submit([this, f, n](journal::Store& s) -> std::function<void()> {
            auto list = std::make_shared<core::Result<std::vector<journal::Entry>>>(s.List(f));
            return [this, n, list] {
                post([this, n, list] {
                    if (n != listRequest) return;  // a newer request is under way, or answered
                    searching = false;
                    showEntries(std::move(*list));
                });
            };
        });
        return;
    }
    // The first pages without search text come from the indexes at once.
    if (listReader) listReader->cancel();
    searching = false;
    showEntries(store->List(f));
}

void app::showEntries(core::Result<std::vector<journal::Entry>> list) {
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
    const bool ofTodos = page == "todos";
    if (!tagReader) return showTags(store->TagCounts(ofTodos, todoStatus));
    const uint64_t n = ++tagRequest;
    counting = true;
    tagReader->submit([this, n, ofTodos, status = todoStatus](journal::Store& s) -> std::function<void()> {
        auto counts = std::make_shared<core::Result<journal::TagCountsResult>>(s.TagCounts(ofTodos, status));
        return [this, n, counts] {
            post([this, n, counts] {
                if (n != tagRequest) return;
                counting = false;
                showTags(*counts);
            });
        };
    });
}

void app::showTags(const core::Result<journal::TagCountsResult>& counts) {
    if (!counts) {
        err = counts.error().message();
        return;
    }
    tagCounts = counts->Tags;
    total = counts->Total;
    untaggedCount = counts->Untagged;
}

}  // namespace tavrick::gui
