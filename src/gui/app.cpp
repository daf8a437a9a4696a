#include "gui/app.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "gui/quiet_reads.h"
#include "locales/locale.h"

namespace tavrick::gui {

std::unique_ptr<app> newApp(journal::Store& store, bool background) {
    auto a = std::make_unique<app>();
    a->store = &store;
    app* self = a.get();
    a->todos.edit = [self](const std::optional<journal::Todo>& t) { self->beginTodo(t); };
    a->recap = newRecapState();
    a->hooks.background = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
    a->hooks.post = [](std::function<void()> fn) { fn(); };
    a->quietReads = std::make_shared<QuietReads>();
    // Each strip's fold is remembered beside the language setting.
    if (std::string loc = locales::defaultSettingsPath(); !loc.empty()) {
        const std::string dir = loc.substr(0, loc.find_last_of('/') + 1);
        a->journal.strip.foldPath = dir + "activity";
        a->journal.strip.loadFold();
        a->todos.strip.foldPath = dir + "activity-todos";
        a->todos.strip.loadFold();
    }
    a->ai.load = [self] {
        if (!self->ai.client) return;
        aiAction(*self, [self, client = self->ai.client](const core::Context& ctx) { return loadProfiles(*self, *client, ctx); });
    };
    a->reads.open(store, background, a->hooks.post);
    a->refresh();
    return a;
}

namespace {

// The page a page name shows: one of the four, unknown names being the Journal.
std::string shownName(const std::string& page) {
    if (page == "todos" || page == "recaps" || page == "settings") return page;
    return "journal";
}

// The list page whose tag filter and counts the sidebar holds while page is shown.
std::string listSide(const std::string& page) { return page == "todos" ? "todos" : "journal"; }

}  // namespace

std::string app::shownPage() const { return shownName(page); }

void app::refresh() {
    const std::string p = shownPage();
    if (p == "recaps") return refreshRecaps();
    if (p == "settings") return;
    if (p == "todos") return refreshTodos();

    journal::EntryFilter f;
    f.Tag = sidebar.tag;
    f.Untagged = sidebar.untagged;
    f.Kind = journal.kind == kAllEvents ? std::string() : journal.kind;
    f.Query = journal.query;
    f.Since = journal.since;
    f.Until = journal.until;
    f.Limit = journal.limit;
    // The first pages without search text come from the indexes at once.
    reads.request<core::Result<std::vector<journal::Entry>>>(
        readKind::list, "journal", !f.Query.empty(), [f](journal::Store& s) { return s.List(f); },
        [this](core::Result<std::vector<journal::Entry>>& list) { showEntries(std::move(list)); });
}

void app::showEntries(core::Result<std::vector<journal::Entry>> list) {
    if (!list) {
        err = list.error().message();
        return;
    }
    journal.entries = std::move(*list);
    err.clear();
    refreshTags();
    auto& j = journal;
    auto still = std::find_if(j.entries.begin(), j.entries.end(), [&](const journal::Entry& e) { return e.ID == j.selected; });
    if (still == j.entries.end()) j.selected = j.entries.empty() ? std::string() : j.entries.front().ID;
}

void app::reset() {
    journal.limit = kPageSize;
    todos.limit = kPageSize;
    refresh();
}

void app::switchPage(const std::string& next) {
    if (shownName(next) != shownPage()) reads.leave(shownPage());
    if (next == "settings" && ai.client && !ai.loaded && !ai.busy && ai.load) ai.load();
    // Each list page keeps its tag filter; Recaps and Settings show the Journal's and store none.
    auto& s = sidebar;
    if (page == "todos") {
        s.todoTag = s.tag;
        s.todoUntagged = s.untagged;
    } else if (page != "settings" && page != "recaps") {
        s.journalTag = s.tag;
        s.journalUntagged = s.untagged;
    }
    const std::string from = listSide(page), to = listSide(next);
    page = next;
    const bool toTodos = to == "todos";
    s.tag = toTodos ? s.todoTag : s.journalTag;
    s.untagged = toTodos ? s.todoUntagged : s.journalUntagged;
    if (from == to) return;
    // So do their counts: the side shown gets its own back, never the other's while its reload runs.
    tagTotals& kept = toTodos ? s.journalCounts : s.todoCounts;
    tagTotals& back = toTodos ? s.todoCounts : s.journalCounts;
    kept = tagTotals{std::exchange(s.counts, std::move(back.counts)), std::exchange(s.total, back.total),
                     std::exchange(s.untaggedCount, back.untaggedCount)};
}

// The store answers repeated counts from memory while the database is unchanged, so running this
// after every keystroke's reload costs little.
void app::refreshTags() {
    const std::string side = listSide(page);
    // The strip's counts follow the same events: a filter change, a reload on focus after the recorder
    // wrote (and each search keystroke's reload: 1–3 ms of the strip's worker, stopped by the next).
    refreshDays();
    const bool ofTodos = side == "todos";
    reads.request<core::Result<journal::TagCountsResult>>(
        readKind::tags, side, true,
        [ofTodos, status = todos.status](journal::Store& s) { return s.TagCounts(ofTodos, status); },
        [this, side](core::Result<journal::TagCountsResult>& counts) { showTags(side, counts); });
}

void app::showTags(const std::string& side, const core::Result<journal::TagCountsResult>& counts) {
    if (side != listSide(page)) return;  // left meanwhile: its reload on return counts again
    if (!counts) {
        err = counts.error().message();
        return;
    }
    sidebar.counts = counts->Tags;
    sidebar.total = counts->Total;
    sidebar.untaggedCount = counts->Untagged;
}

}  // namespace tavrick::gui
