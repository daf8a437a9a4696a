// tavrick recap: the Recaps page's report from the command line, for stand-up bots and cron jobs.
// The same sources, instructions, account, lock and refresh as the app; the report streams to
// standard output as it arrives.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "chatgpt/client.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/recap_outline.h"
#include "journal/recap_span.h"
#include "journal/store.h"
#include "recorder/commands.h"
#include "recorder/entry_zone.h"
#include "recorder/interrupt.h"
#include "recorder/report_commands.h"

namespace tavrick::recorder {

namespace {

constexpr const char* kConnectHint =
    "no ChatGPT account is connected: open the Tavrick app, go to Settings > ChatGPT and sign in "
    "(or write a draft without one: tavrick recap --outline)";

// "--week DAY" and "--week=DAY" become "--week --week-day DAY": the day is optional, and recap takes
// no other words, so a word after --week is its day.
std::vector<std::string> spellWeek(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a == "--week" || a == "-week") {
            out.push_back("--week");
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                out.push_back("--week-day");
                out.push_back(args[++i]);
            }
        } else if (a.starts_with("--week=") || a.starts_with("-week=")) {
            out.push_back("--week");
            out.push_back("--week-day");
            out.push_back(a.substr(a.find('=') + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

struct Request {
    std::string first, last;  // equal for one day
    std::string zone;
    std::string tag;
    bool includeOpen = false;
    std::string language = "en";
    std::string model;
    std::vector<std::string> exclude;
    bool outline = false, save = false, list = false, json = false;
};

// Reads the options into a request; errors are bad input (status 2).
core::Result<Request> readRequest(const Options& opts) {
    Request q;
    auto zoneName = zoneText(opts.last("timezone"), core::now());
    if (!zoneName) return zoneName.error();
    q.zone = *zoneName;
    auto zone = journal::Location(q.zone);
    if (!zone) return zone.error();
    const std::string today = core::formatDate(zone->local(core::now()).date);

    int spans = int(opts.has("date")) + int(opts.has("week")) + int(opts.has("since") || opts.has("until"));
    if (spans > 1) return core::Error("choose one of --date, --week, or --since with --until");
    if (opts.has("since") != opts.has("until")) return core::Error("--since and --until go together");
    auto checkDay = [](const std::string& d) -> core::Status {
        if (!core::parseDate(d)) return core::Error("date must be YYYY-MM-DD, got " + core::quote(d));
        return core::ok();
    };
    if (opts.has("week-start") && !opts.has("week")) return core::Error("--week-start goes with --week");
    if (opts.has("week")) {
        std::string day = opts.last("week-day", today);
        if (auto st = checkDay(day); !st) return st.error();
        // The app's rule: the locale's first day of the week, unless the command names one.
        unsigned firstWeekday = journal::userFirstWeekday();
        if (opts.has("week-start")) {
            firstWeekday = journal::weekdayNamed(opts.last("week-start"));
            if (firstWeekday == 0) {
                return core::Error("--week-start must be a day of the week (monday ... sunday), got " +
                                   core::quote(opts.last("week-start")));
            }
        }
        auto week = journal::weekOf(*core::parseDate(day), firstWeekday);
        q.first = core::formatDate(week.first);
        q.last = core::formatDate(week.last);
    } else if (opts.has("since")) {
        q.first = opts.last("since");
        q.last = opts.last("until");
        if (auto span = journal::parseSpan(q.first, q.last); !span) {
            for (const auto& d : {q.first, q.last}) {
                if (auto st = checkDay(d); !st) return st.error();
            }
            return span.error();
        }
    } else {
        q.first = q.last = opts.last("date", today);
        if (auto st = checkDay(q.first); !st) return st.error();
    }
    q.tag = opts.last("tag");
    q.includeOpen = opts.has("open-todos");
    q.language = opts.last("language", "en");
    if (q.language != "en" && q.language != "zh-Hans" && q.language != "zh-Hant") {
        return core::Error("--language must be en, zh-Hans or zh-Hant, got " + core::quote(q.language));
    }
    q.model = opts.last("model");
    q.exclude = opts.all("exclude");
    q.outline = opts.has("outline");
    q.save = opts.has("save");
    q.list = opts.has("list-sources");
    q.json = opts.has("json");
    if (q.json && !q.list) return core::Error("--json goes with --list-sources");
    if (q.list && (q.save || q.outline)) return core::Error("--list-sources prints the sources only; drop --save and --outline");
    if (q.outline && !q.model.empty()) return core::Error("--outline uses no model; drop --model");
    return q;
}

std::string sourceLine(const journal::RecapSource& s) {
    std::string kind = s.Kind + (s.Status.empty() ? "" : "/" + s.Status);
    std::string title = s.Title;
    std::replace(title.begin(), title.end(), '\n', ' ');
    std::string out = s.ID + "  " + kind + "  " + title;
    if (!s.Project.empty()) out += "  (" + s.Project + ")";
    for (const auto& t : s.Tags) out += " #" + t;
    return out;
}

void writeOut(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

}  // namespace

int runRecap(const std::vector<std::string>& rawArgs, const std::string& dbOption, const chatgpt::Config& cfg) {
    auto parsed = parseOptions(spellWeek(rawArgs), {{"date"},
                                                    {"week", false},
                                                    {"week-day"},
                                                    {"week-start"},
                                                    {"since"},
                                                    {"until"},
                                                    {"timezone"},
                                                    {"tag"},
                                                    {"open-todos", false},
                                                    {"language"},
                                                    {"model"},
                                                    {"outline", false},
                                                    {"save", false},
                                                    {"exclude"},
                                                    {"list-sources", false},
                                                    {"json", false},
                                                    {"db"}});
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick recap --help)");
    const Options& opts = *parsed;
    if (opts.help) {
        std::cout << kRecapUsage;
        return kExitOK;
    }
    if (!opts.positional.empty()) {
        return fail(kExitUsage, "recap takes no arguments, got " + core::quote(opts.positional.front()));
    }
    auto req = readRequest(opts);
    if (!req) return fail(kExitUsage, req.error().message());
    const Request& q = *req;

    // Blocked before the store or the connection starts a thread, so the watcher is the one that takes them.
    InterruptCancels interrupt;

    auto path = databasePath(opts.last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto store = journal::Store::Open(*path);
    if (!store) return fail(kExitDatabase, store.error().message());
    auto sources = q.first == q.last ? (*store)->RecapSources(q.first, q.zone, q.tag, q.includeOpen)
                                     : (*store)->RangeSources(q.first, q.last, q.zone, q.tag, q.includeOpen);
    if (!sources) return fail(kExitDatabase, sources.error().message());

    std::set<std::string> unknown(q.exclude.begin(), q.exclude.end());
    std::erase_if(*sources, [&](const journal::RecapSource& s) {
        bool out = std::find(q.exclude.begin(), q.exclude.end(), s.ID) != q.exclude.end();
        unknown.erase(s.ID);
        return out;
    });
    if (!unknown.empty()) {
        return fail(kExitUsage, "--exclude " + core::quote(*unknown.begin()) + " is not one of the sources (see --list-sources)");
    }

    journal::Recap recap;
    recap.Date = q.last;
    recap.FirstDate = q.first == q.last ? "" : q.first;
    recap.Timezone = q.zone;
    recap.Language = q.language;
    recap.Model = q.model;
    recap.Sources = std::move(*sources);

    if (q.list) {
        if (q.json) {
            writeOut(chatgpt::sourcePayload(recap) + "\n");
        } else {
            for (const auto& s : recap.Sources) writeOut(sourceLine(s) + "\n");
        }
        return kExitOK;
    }
    const std::string span = q.first == q.last ? q.first : q.first + ".." + q.last;
    if (recap.Sources.empty()) return fail(kExitDatabase, "no sources for " + span + " (" + q.zone + ")");

    if (q.outline) {
        recap.Markdown = journal::outline(recap);
        recap.Model = journal::kOutlineModel;
        writeOut(recap.Markdown);
    } else {
        auto client = chatgpt::Client::New("", cfg);
        if (!client) return fail(kExitDatabase, client.error().message());
        auto profiles = (*client)->Profiles(interrupt.context());
        if (!profiles) return fail(kExitDatabase, profiles.error().message());
        if (profiles->active.empty()) return fail(kExitDatabase, kConnectHint);

        std::string text;
        auto g = (*client)->Generate(interrupt.context(), {}, [&](std::string_view d) {
            text += d;
            writeOut(d);
        }, recap);
        if (!text.empty() && text.back() != '\n') writeOut("\n");
        if (interrupt.interrupted()) return fail(kExitInterrupted, "interrupted; nothing saved");
        if (!g.status) {
            if (g.status.error().message() == "sign in with ChatGPT to continue") return fail(kExitDatabase, kConnectHint);
            return fail(kExitDatabase, g.status.error().message());
        }
        recap.Markdown = std::move(text);
        recap.Model = g.model;
    }

    if (interrupt.interrupted()) return fail(kExitInterrupted, "interrupted; nothing saved");
    if (q.save) {
        auto saved = (*store)->SaveRecap(recap);
        if (!saved) return fail(kExitDatabase, "not saved: " + saved.error().message());
        std::cerr << "tavrick: saved recap " << saved->ID << " (" << span << ")\n";
    }
    return kExitOK;
}

}  // namespace tavrick::recorder
