// The main window's state: which page is shown, each page's filters, lists and selection, and the
// hooks through which the pages reach the platform. Plain data and logic, no widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chatgpt/credential.h"
#include "core/error.h"
#include "gui/ai_action.h"
#include "gui/pages/recaps/recap_state.h"
#include "gui/pages/todos/todo_editor.h"
#include "gui/shell/desktop_state.h"
#include "journal/entry.h"
#include "journal/recap.h"
#include "journal/store.h"
#include "journal/tags.h"
#include "journal/todo.h"

namespace tavrick::chatgpt {
class Client;
}

namespace tavrick::gui {

class Reader;
class QuietReads;

inline constexpr const char* kAllEvents = "All events";
inline constexpr int kPageSize = 100;

struct app {
    std::string page;
    std::vector<journal::Todo> todos;
    std::string todoQuery;
    std::string todoStatus;
    std::string todoSelected;
    int todoLimit = 0;
    int64_t todoOpenCount = 0;
    int64_t todoDoneCount = 0;
    std::string tag;
    std::string journalTag;
    std::string todoTag;
    bool untagged = false;
    bool journalUntagged = false;
    bool todoUntagged = false;
    std::vector<journal::TagCount> tagCounts;
    int64_t total = 0;
    int64_t untaggedCount = 0;
    std::function<void(const std::optional<journal::Todo>&)> editTodo;
    std::optional<todoEditor> editor;
    std::function<void(bool json)> saveData;
    bool dataBusy = false;
    std::string settingsMessage;
    std::string settingsError;
    recapState recap;
    std::shared_ptr<chatgpt::Client> ai;
    std::vector<chatgpt::Profile> aiProfiles;
    std::string aiActive;
    std::string aiErr;
    bool aiBusy = false;
    bool aiWelcome = false;
    bool aiLoaded = false;
    bool aiReading = false;   // a quiet read of the account list is under way (readProfiles)
    uint64_t aiActions = 0;   // ChatGPT actions started, so a quiet read's answer knows it is stale
    std::function<void()> aiCancel;
    std::function<void(std::function<void()>)> background;
    std::function<void(std::function<void()>)> post;
    std::function<core::Status(const std::string& url)> openURL;
    std::function<void(const std::string& text)> copyText;
    std::function<void(const journal::Recap&)> exportRecap;
    desktopState desktop;  // the capture shortcut and the login start (Settings, Desktop)
    journal::Store* store = nullptr;
    std::vector<journal::Entry> entries;
    std::string query;
    std::string kind;
    std::string since;
    std::string until;
    std::string selected;
    std::string err;
    int limit = 0;

    // Starts loading the ChatGPT accounts (installed with the Settings page's ChatGPT section).
    std::function<void()> loadProfiles;

    // The export's progress while dataBusy: rows written of all rows (total 0 until counted).
    int64_t dataDone = 0;
    int64_t dataTotal = 0;

    // The reads that scan every row (a list with search text, the tag counts) run on these workers
    // when the app reads in the background (the shell's does); else on the calling thread. Each answer
    // comes back through post and is applied only if it answers the newest request of its kind.
    std::shared_ptr<QuietReads> quietReads;
    std::shared_ptr<Reader> listReader;
    std::shared_ptr<Reader> tagReader;
    uint64_t listRequest = 0;
    uint64_t tagRequest = 0;
    bool searching = false;  // a list read (or the recap history) is under way; the page keeps the previous one
    bool counting = false;   // a tag count read is under way
    // The todo editor's known tags, read on a worker of their own once an editor opens.
    std::shared_ptr<Reader> tagListReader;
    uint64_t tagListRequest = 0;
    bool readingTags = false;

    void refresh();
    void reset();
    void switchPage(const std::string& next);
    void refreshTags();
    // A listing's answer: the entries and the tag counts, or the error with the previous list kept.
    void showEntries(core::Result<std::vector<journal::Entry>> list);
    void showTags(const core::Result<journal::TagCountsResult>& counts);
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
