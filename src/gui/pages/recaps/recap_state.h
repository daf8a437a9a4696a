// State of the Recaps page: the source form, the candidate sources, the report being written or
// shown, the saved history; and the file writer of the Markdown export. Plain data, no widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chatgpt/client.h"
#include "core/error.h"
#include "journal/recap.h"

namespace tavrick::gui {

struct recapChoice {
    journal::RecapSource source;
    bool selected = true;
    bool expanded = false;
};

// The days a report covers.
inline constexpr const char* kSpanDay = "day";
inline constexpr const char* kSpanWeek = "week";
inline constexpr const char* kSpanRange = "range";

struct recapState {
    std::string span = kSpanDay;  // kSpanDay, kSpanWeek or kSpanRange
    std::string date;      // YYYY-MM-DD, the date input: the day, a day of the week, the range's last day
    std::string firstDate;  // the range's first day
    unsigned firstWeekday = 1;  // the locale's first day of the week, 1 Monday ... 7 Sunday
    std::string timezone;  // the zone input
    std::string tag;
    std::string language;  // "en", "zh-Hans" or "zh-Hant"
    std::string model;     // a slug; "" is the automatic model
    bool includeOpen = false;
    bool loaded = false;    // choices belong to the form's current values
    bool dirty = false;     // the report holds text that is not saved
    bool complete = false;  // a finished generation or a saved recap: it may be saved and exported
    bool preview = false;
    bool initialized = false;  // language was taken from the UI locale
    std::vector<recapChoice> choices;
    uint64_t loads = 0;  // counts the loads of choices (what the page keeps of them is per load)
    std::vector<journal::Recap> history;
    journal::Recap report;
    std::vector<chatgpt::Model> models;
    std::function<void()> confirm;  // the action waiting for the discard question
    std::string message;            // "Saved", "Copied", "File saved: …"
};

// A new draft: today in the journal's display zone, that zone's name, the UI language.
recapState newRecapState();

// The zone text of a new draft: TAVRICK_TIMEZONE as Location reads it, else the system zone's name
// (its offset now only when it has no usable name).
std::string defaultRecapZone();

// The first and last day the form's span covers (equal for a day); the date errors of the store.
core::Result<std::pair<std::string, std::string>> recapDays(const recapState& s);

// The draft the form describes: its days, zone, language, model and ticked sources (no text yet).
journal::Recap recapDraftOf(const recapState& s);

// How the history and the summary name a recap's days: the day as stored, a range in the UI
// language's interval form ("Mar 10 – 16, 2026").
std::string recapDaysText(const journal::Recap& r);

// "tavrick-recap-" + date + ".md" (a range: first + "_" + last), the name the export dialog suggests.
std::string suggestedRecapName(const journal::Recap& r);

// Writes the Markdown and one line feed to a new file (mode 0600) at path; an existing file fails with
// the system's message and stays untouched; a failed write leaves no file behind.
core::Status writeRecap(const std::string& path, const journal::Recap& r);

// A failed file write in the UI language: "Could not save PATH: File exists"; an error of another
// kind as it is.
std::string fileErrorText(const std::string& path, const core::Error& e);

// Counts for the line above the sources: journal entries, todos, saved dailies, selected.
struct recapCounts {
    int64_t journals = 0, todos = 0, recaps = 0, selected = 0;
};
recapCounts countChoices(const std::vector<recapChoice>& choices);

// Ticks (on) or unticks every choice of a kind ("" for every choice): the bulk choices of a busy span.
void selectChoices(std::vector<recapChoice>& choices, const std::string& kind, bool on);

// The kinds among the choices, in the order they first appear, with how many there are and are ticked.
struct recapKind {
    std::string kind;
    int64_t count = 0, selected = 0;
};
std::vector<recapKind> choiceKinds(const std::vector<recapChoice>& choices);

// The Markdown cut into pieces of about maxLines lines each, at the start of a top-level block (a
// heading, a list item, after a blank line), never inside a code block or an indented part, so that
// each piece reads as the whole did: the preview lays out a long report piece by piece.
std::vector<std::string> markdownPieces(const std::string& markdown, std::size_t maxLines);

}  // namespace tavrick::gui
