// tavrick list: the journal listing of the app, as lines for people or JSON for scripts.
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/timefmt.h"
#include "journal/entry.h"
#include "journal/location.h"
#include "journal/store.h"
#include "recorder/commands.h"

namespace tavrick::recorder {
namespace {

// The event's time in its own zone, to the second; the stored UTC text when the zone is unreadable.
std::string localTime(const journal::Entry& e) {
    auto t = core::parseInstant(e.OccurredAt);
    auto zone = journal::Location(e.Timezone);
    if (!t || !zone || e.Timezone.empty()) return e.OccurredAt;
    // floor rounds towards the past for times before 1970 as well, where a plain cast would round
    // up towards zero.
    auto whole = std::chrono::floor<std::chrono::seconds>(*t);
    return core::formatInstant(whole, zone->local(whole).offset);
}

std::string line(const journal::Entry& e) {
    std::string out = localTime(e) + "  " + e.Kind + "  " + e.Summary;
    if (!e.Tags.empty()) {
        out += " ";
        for (const auto& tag : e.Tags) out += " #" + tag;
    }
    return out;
}

}  // namespace

// Checks everything the user typed before the database is touched, so bad input gives kExitUsage
// and a journal that cannot be found, opened or read gives kExitDatabase. An option given more
// than once counts with its last value.
int runList(const std::vector<std::string>& args, const std::string& dbOption) {
    auto parsed = parseOptions(
        args, {{"since"}, {"until"}, {"kind"}, {"tag"}, {"query"}, {"limit"}, {"json", false}, {"db"}});
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick list --help)");
    const Options& opts = *parsed;
    if (opts.help) {
        std::cout << kListUsage;
        return kExitOK;
    }
    if (!opts.positional.empty()) {
        return fail(kExitUsage, "list takes no arguments, got " + core::quote(opts.positional.front()));
    }

    journal::EntryFilter f;
    f.Kind = opts.last("kind");
    f.Tag = opts.last("tag");
    f.Query = opts.last("query");
    f.Since = opts.last("since");
    f.Until = opts.last("until");
    // Without --limit the filter keeps the default that EntryFilter gives it.
    if (opts.has("limit")) {
        std::string text = opts.last("limit");
        int limit = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
        // from_chars stops at the first character that is no digit, so "10x" leaves end short of
        // the text and is refused. It takes no leading space or plus sign, and a number too large
        // for int comes back in ec.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || limit < 1) {
            return fail(kExitUsage, "--limit must be a positive whole number, got " + core::quote(text));
        }
        f.Limit = limit;
    }
    // The listing's own input checks, made here so that they count as bad input rather than as
    // failures of the database.
    if (auto zone = journal::Location(""); !zone) return fail(kExitUsage, zone.error().message());
    for (const auto* day : {&f.Since, &f.Until}) {
        // An empty day means no bound on that side and is not checked.
        if (day->empty()) continue;
        if (auto d = core::parseDate(*day); !d) {
            return fail(kExitUsage, core::Error::wrap("date must be YYYY-MM-DD", d.error()).message());
        }
    }
    // Both days have passed the date check, and in YYYY-MM-DD form the order of the text is the
    // order of the days: "2024-02-01" sorts after "2024-01-31".
    if (!f.Since.empty() && !f.Until.empty() && f.Since > f.Until) {
        return fail(kExitUsage, "since must not be after until");
    }

    // A --db after the command wins over the one given before it, which arrives as dbOption.
    auto path = databasePath(opts.last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    if (auto there = journalExists(*path); !there) return fail(kExitDatabase, there.error().message());
    auto store = journal::Store::OpenReadOnly(*path);
    if (!store) return fail(kExitDatabase, store.error().message());
    auto entries = (*store)->List(f);
    if (!entries) return fail(kExitDatabase, entries.error().message());

    if (opts.has("json")) {
        auto doc = nlohmann::ordered_json::array();
        for (const auto& e : *entries) doc.push_back(journal::toJSON(e));
        // Text that is not valid UTF-8 is printed with replacement characters; under the library's
        // default handling, dump would throw on it. With no entries the output is still valid
        // JSON, an empty array.
        std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        for (const auto& e : *entries) std::cout << line(e) << '\n';
    }
    return kExitOK;
}

}  // namespace tavrick::recorder
