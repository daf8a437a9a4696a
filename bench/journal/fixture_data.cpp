#include "fixture_data.h"

#include <date/date.h>

#include <array>
#include <random>
#include <vector>

#include "core/timefmt.h"
#include "journal/sqlite.h"
#include "journal/store.h"
#include "journal/tags.h"

namespace tavrick::bench {
namespace {

constexpr std::array kKinds = {"milestone", "release", "deployment", "migration", "decision",
                               "blocker",   "note",    "note",       "note",      "fix"};
constexpr std::array kZones = {"Europe/Berlin", "America/New_York", "Asia/Shanghai", "UTC", "+05:30",
                               "America/Los_Angeles"};
constexpr std::array kProjects = {"/home/dev/src/tavrick", "/home/dev/src/billing-api", "/home/dev/src/web-app",
                                  "/home/dev/src/infra",   "/home/dev/src/mobile",      ""};
constexpr std::array kVerbs = {"Shipped", "Fixed", "Migrated", "Reviewed", "Decided on", "Refactored",
                               "Deployed", "Blocked on", "Documented", "Benchmarked", "Split", "Removed"};
constexpr std::array kThings = {"the login flow",   "invoice export",      "search indexing", "the sync job",
                                "rate limiting",    "the settings page",   "tag suggestions", "backup restore",
                                "the CI pipeline",  "database migrations", "dark mode",       "the parser",
                                "release notes",    "error reporting",     "token refresh",   "the tray menu"};

std::vector<std::string> vocabulary() {
    std::vector<std::string> words = {"api", "docs", "backend", "frontend", "infra", "release", "perf", "bug",
                                      "security", "ux", "db", "ci", "auth", "billing", "search", "mobile"};
    for (int i = 0; words.size() < 200; ++i) words.push_back("topic-" + std::to_string(i));
    return words;
}

std::string details(std::mt19937_64& rng) {
    int shape = static_cast<int>(rng() % 6);
    switch (shape) {
        case 0:
            return "";
        case 1:
            return "Short note about the change.";
        case 2:
            return "## Why\n\nThe old approach **did not scale** past a few thousand rows.\n\n- measured first\n"
                   "- kept the API\n- removed `legacy_mode`\n";
        case 3:
            return "See the discussion in the design review. Follow-up items:\n\n1. add a benchmark\n"
                   "2. update the docs\n3. tell the team\n\n```sh\nmake test\n```\n";
        default: {
            std::string s;
            int paragraphs = 1 + static_cast<int>(rng() % 4);
            for (int p = 0; p < paragraphs; ++p) {
                s += "Paragraph " + std::to_string(p + 1) +
                     ": we looked at the numbers again and *decided* to keep the simpler path, "
                     "because it is easier to reason about and fast enough for now.\n\n";
            }
            return s;
        }
    }
}

}  // namespace

std::string generateFixture(const std::string& path, const FixtureSize& size) {
    auto store = journal::Store::Open(path);
    if (!store) return store.error().message();
    std::mt19937_64 rng(size.seed);
    auto vocab = vocabulary();
    auto pickTags = [&] {
        std::vector<std::string> tags;
        int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            // A skewed pick: low indices (the common tags) come up far more often.
            double u = std::uniform_real_distribution<double>(0, 1)(rng);
            tags.push_back(vocab[static_cast<std::size_t>(u * u * u * static_cast<double>(vocab.size()))]);
        }
        return journal::tagsJSON(*journal::normalizeTags(tags));
    };
    auto last = date::sys_days{date::year_month_day{}};
    {
        int y = std::stoi(size.lastDay.substr(0, 4));
        unsigned m = static_cast<unsigned>(std::stoi(size.lastDay.substr(5, 2)));
        unsigned d = static_cast<unsigned>(std::stoi(size.lastDay.substr(8, 2)));
        last = date::sys_days{date::year{y} / date::month{m} / date::day{d}};
    }
    core::TimePoint end = last + std::chrono::hours{20};

    auto st = (*store)->withConnection([&](journal::sqlite::Conn& db) -> core::Status {
        journal::sqlite::Transaction tx(db);
        if (auto b = tx.begin(); !b) return b;
        auto ins = db.prepare(
            "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
            "VALUES (?,?,?,?,?,?,?,?,?,?)");
        if (!ins) return ins.error();
        core::TimePoint t = end;
        for (int i = 0; i < size.entries; ++i) {
            t -= std::chrono::seconds{60 + static_cast<int64_t>(rng() % 7200)};
            char id[32];
            std::snprintf(id, sizeof id, "E%025d", i);
            auto kind = kKinds[rng() % kKinds.size()];
            std::string summary = std::string(kVerbs[rng() % kVerbs.size()]) + " " + kThings[rng() % kThings.size()];
            journal::sqlite::Stmt& s = *ins;
            s.reset();
            s.bind(id).bind(core::formatEntryInstant(t)).bind(kZones[rng() % kZones.size()])
                .bind(kProjects[rng() % kProjects.size()]).bind(pickTags()).bind(kind).bind(summary)
                .bind(details(rng)).bind(rng() % 3 == 0 ? "git:" + std::to_string(rng() % 100000) : "");
            if (rng() % 4 == 0) s.bind("evt-" + std::to_string(i)); else s.bindNull();
            if (auto r = s.run(); !r) return r;
        }
        auto todo = db.prepare(
            "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES (?,?,?,?,?,?,?)");
        if (!todo) return todo.error();
        t = end;
        for (int i = 0; i < size.todos; ++i) {
            t -= std::chrono::seconds{600 + static_cast<int64_t>(rng() % 20000)};
            char id[32];
            std::snprintf(id, sizeof id, "T%025d", i);
            auto& s = *todo;
            s.reset();
            s.bind(id).bind(std::string("Follow up: ") + kThings[rng() % kThings.size()]).bind(details(rng))
                .bind(kProjects[rng() % kProjects.size()]).bind(pickTags()).bind(core::formatInstant(t));
            if (rng() % 3 != 0) {
                s.bind(core::formatInstant(t + std::chrono::hours{1 + static_cast<int64_t>(rng() % 72)}));
            } else {
                s.bindNull();
            }
            if (auto r = s.run(); !r) return r;
        }
        return tx.commit();
    });
    if (!st) return st.error().message();

    for (int i = 0; i < size.recaps; ++i) {
        journal::Recap r;
        auto day = date::year_month_day{last - date::days{i}};
        r.Date = core::formatDate({static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                                   static_cast<unsigned>(day.day())});
        r.Timezone = "Europe/Berlin";
        r.Language = i % 3 == 0 ? "zh-Hans" : "en";
        r.Model = "gpt-5";
        r.Markdown = "# Daily recap\n\n## Highlights\n\n- shipped things\n- fixed things\n";
        auto sources = (*store)->RecapSources(r.Date, r.Timezone, "", true);
        if (!sources) return sources.error().message();
        r.Sources = std::move(*sources);
        if (r.Sources.size() > 40) r.Sources.resize(40);
        if (r.Sources.empty()) continue;
        if (auto saved = (*store)->SaveRecap(r); !saved) return saved.error().message();
    }
    return "";
}

}  // namespace tavrick::bench
