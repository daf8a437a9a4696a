/*
 * Holds the recap logic that needs no widgets, from the starting state to the exported file.
 * newRecapState() picks the zone and then today's date in it, recapDays() turns the chosen span
 * into a first and last day, and recapDraftOf() combines those days with the selected sources. The
 * remaining functions work on values handed to them: they name and write a recap, explain file
 * errors, count and select sources, and cut Markdown into pieces.
 */
#include "gui/pages/recaps/recap_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/files.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/recap_span.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The configured zone when TAVRICK_TIMEZONE names one that resolves; otherwise none, and the system's
// own zone stands in.
std::optional<journal::Zone> configuredZone() {
    const char* env = std::getenv("TAVRICK_TIMEZONE");
    if (!env || !*env || std::string(env) == "Local") return std::nullopt;
    auto z = journal::Location("");
    if (!z) return std::nullopt;
    return *z;
}

}  // namespace

std::string defaultRecapZone() {
    if (auto z = configuredZone()) return z->name();
    // The zone's name, not today's offset: a week or a range crossing a daylight-saving change has
    // days of the other offset, and the saved recap names the zone its days were read in.
    return journal::systemZoneText(core::now());
}

recapState newRecapState() {
    recapState s;
    s.timezone = defaultRecapZone();
    // Today where the zone text says, so the date and the zone shown never disagree.
    auto zone = journal::Location(s.timezone);
    // The zone must be set before this: at 23:30 UTC on the 1st, Asia/Tokyo already gives the 2nd.
    // A zone text that does not resolve falls back to the system's zone.
    s.date = core::formatDate((zone ? *zone : journal::systemZone()).local(core::now()).date);
    s.language = locales::current();
    // A switch to the range span therefore starts as a valid one-day range.
    s.firstDate = s.date;
    // Where a week starts: the locale's first day, the same rule as tavrick recap --week.
    s.firstWeekday = journal::userFirstWeekday();
    return s;
}

// Both days are inclusive. A range is checked but returned as typed, while a week is worked out
// from any day in it: Wednesday the 15th with Monday first gives the 13th to the 19th.
core::Result<std::pair<std::string, std::string>> recapDays(const recapState& s) {
    if (s.span == kSpanRange) {
        auto span = journal::parseSpan(s.firstDate, s.date);
        if (!span) return span.error();
        return std::pair{s.firstDate, s.date};
    }
    auto day = core::parseDate(s.date);
    if (!day) return core::Error("date must be YYYY-MM-DD");
    if (s.span == kSpanWeek) {
        auto week = journal::weekOf(*day, s.firstWeekday);
        return std::pair{core::formatDate(week.first), core::formatDate(week.last)};
    }
    return std::pair{s.date, s.date};
}

journal::Recap recapDraftOf(const recapState& s) {
    journal::Recap draft;
    if (auto days = recapDays(s)) {
        draft.Date = days->second;
        // A range or week of one day leaves FirstDate empty, so it is stored like a single day.
        if (days->first != days->second) draft.FirstDate = days->first;
    } else {
        // Unreadable dates are no error here: the raw text goes into the draft, and a caller that
        // needs the reason has to ask recapDays().
        draft.Date = s.date;
    }
    draft.Timezone = s.timezone;
    draft.Language = s.language;
    draft.Model = s.model;
    for (const recapChoice& c : s.choices)
        if (c.selected) draft.Sources.push_back(c.source);
    return draft;
}

std::string recapDaysText(const journal::Recap& r) {
    if (!r.isRange()) return r.Date;
    auto first = core::parseDate(r.FirstDate);
    auto last = core::parseDate(r.Date);
    // A saved recap whose dates do not parse still gets a readable label from its raw text.
    if (!first || !last) return r.FirstDate + " – " + r.Date;
    return locales::formatDayRange(*first, *last);
}

// A range puts both days in the name, as in "tavrick-recap-2024-05-13_2024-05-19.md"; a single day
// gives just the one.
std::string suggestedRecapName(const journal::Recap& r) {
    return "tavrick-recap-" + (r.isRange() ? r.FirstDate + "_" : "") + r.Date + ".md";
}

core::Status writeRecap(const std::string& path, const journal::Recap& r) {
    const std::string text = r.Markdown + "\n";
    // Creation is exclusive, so an existing file is an error and is not overwritten. Mode 0600
    // limits the new file to its owner.
    return core::createExclusive(path, 0600, [&](int fd) { return core::writeAll(fd, text, path); });
}

std::string fileErrorText(const std::string& path, const core::Error& e) {
    struct Reason {
        int errnum;
        std::string (*text)();
    };
    // The table holds functions instead of texts, so the reason is looked up at each call and
    // follows the current language.
    static const Reason reasons[] = {
        {EEXIST, locales::FileExists},          {EACCES, locales::FilePermissionDenied},
        {EPERM, locales::FilePermissionDenied}, {ENOENT, locales::FileNoSuchFolder},
        {ENOTDIR, locales::FileNoSuchFolder},   {ENOSPC, locales::FileNoSpace},
        {EDQUOT, locales::FileNoSpace},         {EROFS, locales::FileReadOnly},
        {EISDIR, locales::FileIsFolder},
    };
    for (const Reason& r : reasons) {
        // The error is recognised by its system message, compared with strerror() for each known
        // code; one that matches none is shown as it came.
        if (e.is(std::strerror(r.errnum))) return locales::FileNotSaved(path, r.text());
    }
    return e.message();
}

recapCounts countChoices(const std::vector<recapChoice>& choices) {
    recapCounts c;
    for (const recapChoice& ch : choices) {
        if (ch.source.Kind == "todo") {
            ++c.todos;
        } else if (ch.source.Kind == "recap") {
            ++c.recaps;
        } else {
            ++c.journals;
        }
        if (ch.selected) ++c.selected;
    }
    return c;
}

// An empty kind applies to all choices; otherwise the other kinds keep their selection.
void selectChoices(std::vector<recapChoice>& choices, const std::string& kind, bool on) {
    for (recapChoice& c : choices)
        if (kind.empty() || c.source.Kind == kind) c.selected = on;
}

std::vector<recapKind> choiceKinds(const std::vector<recapChoice>& choices) {
    std::vector<recapKind> out;
    for (const recapChoice& c : choices) {
        auto it = std::find_if(out.begin(), out.end(), [&](const recapKind& k) { return k.kind == c.source.Kind; });
        if (it == out.end()) it = out.insert(out.end(), recapKind{c.source.Kind});
        ++it->count;
        if (c.selected) ++it->selected;
    }
    return out;
}

namespace {

bool fence(std::string_view line) {
    // Markdown allows a fence up to three spaces of indent; a fourth would make the line indented
    // code.
    std::size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    return line.substr(i).starts_with("```") || line.substr(i).starts_with("~~~");
}

// A line that starts a block of its own at the top level: a heading or a list item.
bool blockStart(std::string_view line) {
    if (line.starts_with("#") || line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) return true;
    std::size_t n = 0;
    while (n < line.size() && n < 9 && line[n] >= '0' && line[n] <= '9') ++n;
    // One to nine digits, then a dot or bracket and a space: "12. x" passes, "2024 was" does not.
    // The length test comes first because line[n + 1] is read.
    return n > 0 && n + 1 < line.size() && (line[n] == '.' || line[n] == ')') && line[n + 1] == ' ';
}

}  // namespace

// The pieces joined together give the input back unchanged. maxLines is where cutting may begin,
// not a hard bound: with 2, "a\nb\nc\n\n# d" gives "a\nb\nc\n\n" and "# d", since c continues its
// paragraph.
std::vector<std::string> markdownPieces(const std::string& markdown, std::size_t maxLines) {
    std::vector<std::string> out;
    std::size_t pieceStart = 0, lines = 0, from = 0;
    bool fenced = false, afterBlank = false;
    while (from < markdown.size()) {
        std::size_t nl = markdown.find('\n', from);
        const std::size_t end = nl == std::string::npos ? markdown.size() : nl + 1;
        std::string_view line(markdown.data() + from, end - from);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        // Cuts stay out of fenced code. After a blank line an indented line does not start a
        // piece, as it may still belong to the list item above.
        if (!fenced && lines >= maxLines && (blockStart(line) || (afterBlank && !line.empty() && line[0] != ' ' && line[0] != '\t'))) {
            out.push_back(markdown.substr(pieceStart, from - pieceStart));
            pieceStart = from;
            lines = 0;
        }
        // Toggled after the cut test, so an opening fence can begin a new piece while its closing
        // line stays with the code.
        if (fence(line)) fenced = !fenced;
        afterBlank = line.find_first_not_of(" \t\r") == std::string_view::npos;
        ++lines;
        from = end;
    }
    // Empty input gives one empty piece, so the result has at least one element.
    if (pieceStart < markdown.size() || out.empty()) out.push_back(markdown.substr(pieceStart));
    return out;
}

}  // namespace tavrick::gui
