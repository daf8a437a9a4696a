// tavrick recap: the Recaps page's report from the command line, for stand-up bots and cron jobs.
// The same sources, instructions, account, lock and refresh as the app; the report streams to
// standard output as it arrives.
#include <signal.h>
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

// --week takes an optional day, "--week DAY" or "--week=DAY"; recap takes no other words, so a word
// after --week is its day. The days are taken out here (days gets them in order) and --week stays a
// flag for the option reader.
std::vector<std::string> spellWeek(const std::vector<std::string>& args, std::vector<std::string>& days) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a == "--week" || a == "-week") {
            out.push_back("--week");
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) days.push_back(args[++i]);
        } else if (a.starts_with("--week=") || a.starts_with("-week=")) {
            out.push_back("--week");
            days.push_back(a.substr(a.find('=') + 1));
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

// A day as YYYY-MM-DD. A well-formed day of a year the journal's times cannot hold says so, rather
// than that its form is wrong.
core::Status checkDay(const std::string& d) {
    if (core::parseDate(d)) return core::ok();
    const bool yearDigits = d.size() == 10 && std::all_of(d.begin(), d.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
    if (yearDigits && core::parseDate("2000" + d.substr(4))) {
        const int year = std::stoi(d.substr(0, 4));
        if (year < core::kFirstYear || year > core::kLastYear) {
            return core::Error("date " + core::quote(d) + " is out of range: years " + std::to_string(core::kFirstYear) +
                               " to " + std::to_string(core::kLastYear));
        }
    }
    return core::Error("date must be YYYY-MM-DD, got " + core::quote(d));
}

// Reads the options into a request; errors are bad input (status 2). weekDays: the days given to --week.
core::Result<Request> readRequest(const Options& opts, const std::vector<std::string>& weekDays) {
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
    if (opts.has("week-start") && !opts.has("week")) return core::Error("--week-start goes with --week");
    if (opts.has("week")) {
        std::string day = weekDays.empty() ? today : weekDays.back();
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
        if (!core::parseDate(q.first) || !core::parseDate(q.last)) {
            return core::Error("the week of " + day + " reaches outside the years " + std::to_string(core::kFirstYear) +
                               " to " + std::to_string(core::kLastYear));
        }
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

// False once standard output is gone (a reader that quit early: SIGPIPE is ignored, so writes fail).
bool writeOut(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    return std::cout.good();
}

// The error of the ChatGPT connection as shown here. The secret store is reached over the desktop
// session's bus, which cron and other jobs started outside the session do not have: say what it needs.
std::string connectionError(const core::Error& e) {
    if (e.message() == "sign in with ChatGPT to continue") return kConnectHint;
    if (!e.message().starts_with("credential storage unavailable")) return e.message();
    return e.message() +
           " (the account connected in the app is kept in your desktop session's keyring, reached over its "
           "session bus: log in to the desktop, and outside it set DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/"
           "$(id -u)/bus as man tavrick shows for cron; or write a draft without one: tavrick recap --outline)";
}

}  // namespace

int runRecap(const std::vector<std::string>& rawArgs, const std::string& dbOption, const chatgpt::Config& cfg) {
    std::vector<std::string> weekDays;
    auto parsed = parseOptions(spellWeek(rawArgs, weekDays), {{"date"},
                                                    {"week", false},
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
    auto req = readRequest(opts, weekDays);
    if (!req) return fail(kExitUsage, req.error().message());
    const Request& q = *req;

    // Blocked before the store or the connection starts a thread, so the watcher is the one that takes them.
    InterruptCancels interrupt;
    // A reader that stops early (recap | head) must not end the program before --save is done.
    ::signal(SIGPIPE, SIG_IGN);

    auto path = databasePath(opts.last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    if (auto there = journalExists(*path); !there) return fail(kExitDatabase, there.error().message());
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
        if (!profiles) return fail(kExitDatabase, connectionError(profiles.error()));
        if (profiles->active.empty()) return fail(kExitDatabase, kConnectHint);

        // Once standard output is gone the report goes on only to be saved; without --save it stops.
        auto [ctx, stopReport] = core::Context::withCancel(interrupt.context());
        bool outputGone = false;
        std::string text;
        auto g = (*client)->Generate(ctx, {}, [&](std::string_view d) {
            text += d;
            if (!writeOut(d) && !outputGone) {
                outputGone = true;
                if (!q.save) stopReport();
            }
        }, recap);
        if (!text.empty() && text.back() != '\n') writeOut("\n");
        if (interrupt.interrupted()) return fail(kExitInterrupted, "interrupted; nothing saved");
        // The failed write is what the caller reports (flushedStatus).
        if (outputGone && !q.save) return kExitDatabase;
        if (!g.status) return fail(kExitDatabase, connectionError(g.status.error()));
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
