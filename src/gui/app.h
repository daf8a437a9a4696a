// The main window's state: which page is shown and one record per concern (each page's, the
// sidebar's, the ChatGPT connection's, the platform hooks), tied together by navigation, the reloads
// and the quit rules. Plain data and logic, no widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gui/ai_action.h"
#include "gui/ai_state.h"
#include "gui/pages/journal/journal_state.h"
#include "gui/pages/recaps/recap_state.h"
#include "gui/pages/settings/data_state.h"
#include "gui/pages/todos/todos_state.h"
#include "gui/platform_hooks.h"
#include "gui/reads.h"
#include "gui/shell/desktop_state.h"
#include "gui/shell/sidebar_state.h"
#include "journal/entry.h"
#include "journal/recap.h"
#include "journal/store.h"
#include "journal/tags.h"
#include "journal/todo.h"

namespace tavrick::gui {

class QuietReads;

struct app {
    std::string page;
    journal::Store* store = nullptr;
    std::string err;  // the shown page's error line

    journalState journal;
    todosState todos;
    recapState recap;
    dataState data;
    aiState ai;
    sidebarState sidebar;
    platformHooks hooks;
    desktopState desktop;  // the capture shortcut and the login start (Settings, Desktop)

    // Every read whose answer comes later (gui/reads.h says the rule).
    Reads reads;
    // The account list's quiet reads (see ai_action.h).
    std::shared_ptr<QuietReads> quietReads;

    // Reloads the shown page's list (and with it the sidebar's counts).
    void refresh();
    // Back to the first page of each list, then refresh.
    void reset();
    // Shows another page: the sidebar's tag filter follows the page, and the reads of the page left stop.
    void switchPage(const std::string& next);
    void refreshTags();
    // The shown list page's activity strip (strip_reads.cpp): placed on today's 53 weeks in the display
    // zone, its counts read whenever the tag counts are, with the page's filters but not its search
    // text: on the Journal the entries of the kind and tag, on the Todos the todos of the tag completed.
    void refreshDays();
    // A day chosen on the Journal's strip (pages/journal/journal_state.cpp): the date range becomes that
    // day, or, when it already is, is cleared.
    void chooseDay(const core::CivilDate& day);
    // A listing's answer: the entries and the tag counts, or the error with the previous list kept.
    void showEntries(core::Result<std::vector<journal::Entry>> list);
    // The tag counts of a list page ("journal" or "todos"), shown only while that page's side is.
    void showTags(const std::string& side, const core::Result<journal::TagCountsResult>& counts);
    void showTodos(core::Result<std::vector<journal::Todo>> list, const core::Result<journal::TodoCountsResult>& counts);
    void showHistory(core::Result<std::vector<journal::Recap>> list);
    // The Todos and Recaps pages' reloads.
    void refreshTodos();
    void refreshRecaps();
    // The Recaps page's commands (pages/recaps/recaps_state.cpp).
    void loadRecapSources();
    // Runs an action that replaces the report, or parks it behind the discard question when dirty.
    void changeRecap(std::function<void()> action);
    void discardRecapDraft();  // the question's Discard
    void keepEditingRecap();   // the question's Keep editing
    void newRecap();
    void openRecap(const journal::Recap& r);
    void generateRecap();
    // The outline of the ticked sources as the draft, at once and with no account.
    void draftOutline();
    void saveRecap();
    void copyRecap();
    // Switches to the Todos page and opens the editor on the todo, or on a new one.
    void beginTodo(const std::optional<journal::Todo>& todo);
    // Completes (done) or reopens one todo from its row, then reloads the Todos page.
    void setDone(const std::string& id, bool done);

    // The page name the window shows: one of the four, unknown names being the Journal.
    std::string shownPage() const;
};

// A new state on the store with every default, after one refresh. With background, the scanning
// reads run on workers with their own connections and their answers arrive through the event loop of
// the calling thread.
std::unique_ptr<app> newApp(journal::Store& store, bool background = false);

}  // namespace tavrick::gui
