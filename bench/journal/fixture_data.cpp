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

// The repeats are weights: "note" fills three of the ten places, so about 30% of the entries are
// notes.
constexpr std::array kKinds = {"milestone", "release", "deployment", "migration", "decision",
                               "blocker",   "note",    "note",       "note",      "fix"};
constexpr std::array kZones = {"Europe/Berlin", "America/New_York", "Asia/Shanghai", "UTC", "+05:30",
                               "America/Los_Angeles"};
// The empty last item leaves about one row in six without a project.
constexpr std::array kProjects = {"/home/dev/src/tavrick", "/home/dev/src/billing-api", "/home/dev/src/web-app",
                                  "/home/dev/src/infra",   "/home/dev/src/mobile",      ""};
constexpr std::array kVerbs = {"Shipped", "Fixed", "Migrated", "Reviewed", "Decided on", "Refactored",
                               "Deployed", "Blocked on", "Documented", "Benchmarked", "Split", "Removed"};
constexpr std::array kThings = {"the login flow",   "invoice export",      "search indexing", "the sync job",
                                "rate limiting",    "the settings page",   "tag suggestions", "backup restore",
                                "the CI pipeline",  "database migrations", "dark mode",       "the parser",
                                "release notes",    "error reporting",     "token refresh",   "the tray menu"};

// Chinese texts, simplified [0] and traditional [1]. One thing in 500 is a rare one, so that searches for
// its words have few matches among many rows.
constexpr std::array<std::array<const char*, 12>, 2> kVerbsZh = {{
    {"发布", "修复", "迁移", "评审", "决定", "重构", "部署", "阻塞于", "记录", "测试", "拆分", "删除"},
    {"發佈", "修復", "遷移", "評審", "決定", "重構", "部署", "阻塞於", "記錄", "測試", "拆分", "刪除"},
}};
// Both rows keep the same order, so one index names the same thing in either script. The draws in
// generateFixture use the literal lengths 12 and 16, which must change along with these tables.
constexpr std::array<std::array<const char*, 16>, 2> kThingsZh = {{
    {"登录流程", "发票导出", "搜索索引", "同步任务", "速率限制", "设置页面", "标签建议", "备份恢复",
     "持续集成流水线", "数据库迁移", "深色模式", "解析器", "发布说明", "错误报告", "令牌刷新", "托盘菜单"},
    {"登入流程", "發票匯出", "搜尋索引", "同步任務", "速率限制", "設定頁面", "標籤建議", "備份還原",
     "持續整合管線", "資料庫遷移", "深色模式", "解析器", "發佈說明", "錯誤報告", "權杖重新整理", "系統匣選單"},
}};
constexpr std::array<const char*, 2> kRareThingZh = {"量子计算机模拟器", "量子計算機模擬器"};

// Script 0 is simplified and anything else traditional. The shapes match those of details(): one
// text in six is empty, three in six are fixed, and the remaining two values, 4 and 5, give one to
// four paragraphs.
std::string detailsZh(std::mt19937_64& rng, int script) {
    const bool s = script == 0;
    switch (static_cast<int>(rng() % 6)) {
        case 0:
            return "";
        case 1:
            return s ? "关于这次变更的简短说明。" : "關於這次變更的簡短說明。";
        case 2:
            return s ? "## 原因\n\n旧方案在数据量超过几千行后**无法扩展**。\n\n- 先做了测量\n- 保留了 API\n- 删除了 `legacy_mode`\n"
                     : "## 原因\n\n舊方案在數據量超過幾千行後**無法擴展**。\n\n- 先做了測量\n- 保留了 API\n- 刪除了 `legacy_mode`\n";
        case 3:
            return s ? "参见设计评审中的讨论。后续事项：\n\n1. 添加基准测试\n2. 更新文档\n3. 通知团队\n\n```sh\nmake test\n```\n"
                     : "參見設計評審中的討論。後續事項：\n\n1. 新增基準測試\n2. 更新文件\n3. 通知團隊\n\n```sh\nmake test\n```\n";
        default: {
            std::string out;
            const int paragraphs = 1 + static_cast<int>(rng() % 4);
            for (int p = 0; p < paragraphs; ++p) {
                out += "第 " + std::to_string(p + 1) +
                       (s ? " 段：我们又看了一遍数据，*决定*保留更简单的方案，因为它更容易推理，而且目前足够快。\n\n"
                          : " 段：我們又看了一遍數據，*決定*保留更簡單的方案，因為它更容易推理，而且目前足夠快。\n\n");
            }
            return out;
        }
    }
}

// Latin with accents, in French and German; a rare dessert for searches with few matches.
constexpr std::array kSummariesAccented = {"Überarbeitete Übersicht für die Straßenkarte", "Révision de l'équipe à Genève",
                                           "ÉTÉ: déploiement réussi", "Naïve Größenschätzung verworfen",
                                           "Café-Übergabe mit Zoë und Chloé"};

// About one text in 100 gets the dessert, and only among the accented entries, so its share of the
// whole table is smaller still.
std::string detailsAccented(std::mt19937_64& rng) {
    std::string out = "Überprüft: die Änderung läuft schneller. Déjà vu, même problème qu'en été.";
    if (rng() % 100 == 0) out += " Danach gab es Crème brûlée.";
    return out;
}

// The order matters, because pickTags favours low indices: the 16 real words come first and become
// the common tags, then topic-0 to topic-183 fill the list up to 200 and form the rare tail.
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
    // The language of each entry, drawn apart so that the rest stays as without the option.
    std::mt19937_64 language(size.seed ^ 0x9e3779b97f4a7c15ULL);
    auto vocab = vocabulary();
    // Draws zero to four tags. The same word can come up twice, so the list goes through
    // normalizeTags before it becomes the JSON text of the tags column.
    auto pickTags = [&] {
        std::vector<std::string> tags;
        int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            // A skewed pick: low indices (the common tags) come up far more often.
            double u = std::uniform_real_distribution<double>(0, 1)(rng);
            // Cubing u pulls it towards 0: u = 0.5 gives 0.125 * 200 = 25, which is topic-9, and u
            // = 0.9 gives 145, which is topic-129. About 43% of the picks land on the 16 real
            // words.
            tags.push_back(vocab[static_cast<std::size_t>(u * u * u * static_cast<double>(vocab.size()))]);
        }
        return journal::tagsJSON(*journal::normalizeTags(tags));
    };
    auto last = date::sys_days{date::year_month_day{}};
    {
        // The fields are cut at fixed positions, so lastDay must be written as YYYY-MM-DD with
        // leading zeros; stoi throws when a field does not start with a number.
        int y = std::stoi(size.lastDay.substr(0, 4));
        unsigned m = static_cast<unsigned>(std::stoi(size.lastDay.substr(5, 2)));
        unsigned d = static_cast<unsigned>(std::stoi(size.lastDay.substr(8, 2)));
        last = date::sys_days{date::year{y} / date::month{m} / date::day{d}};
    }
    // 20:00 UTC on the last day. Each loop steps back before it writes, so the newest entry is at
    // least a minute earlier.
    core::TimePoint end = last + std::chrono::hours{20};

    // One transaction for all rows spares SQLite a commit, with its sync to disk, per insert.
    // Every error returns before the commit at the end.
    auto st = (*store)->withConnection([&](journal::sqlite::Conn& db) -> core::Status {
        journal::sqlite::Transaction tx(db);
        if (auto b = tx.begin(); !b) return b;
        auto ins = db.prepare(
            "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
            "VALUES (?,?,?,?,?,?,?,?,?,?)");
        if (!ins) return ins.error();
        core::TimePoint t = end;
        for (int i = 0; i < size.entries; ++i) {
            // Steps of 60 to 7259 seconds average about an hour, so there are some 24 entries a
            // day and 10,000 of them reach back about 14 months. No step is zero, so no two
            // entries share a time.
            t -= std::chrono::seconds{60 + static_cast<int64_t>(rng() % 7200)};
            char id[32];
            // One letter and 25 digits take 27 bytes with the terminator. The zero padding makes
            // text order follow i, so a higher id means an older entry.
            std::snprintf(id, sizeof id, "E%025d", i);
            auto kind = kKinds[rng() % kKinds.size()];
            std::string summary = std::string(kVerbs[rng() % kVerbs.size()]) + " " + kThings[rng() % kThings.size()];
            journal::sqlite::Stmt& s = *ins;
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            // The binds below must then follow the column order of the INSERT.
            s.reset();
            s.bind(id).bind(core::formatEntryInstant(t)).bind(kZones[rng() % kZones.size()])
                .bind(kProjects[rng() % kProjects.size()]).bind(pickTags()).bind(kind);
            // Drawn even when a translated text replaces it below, so that the main generator
            // advances equally with and without the language options.
            std::string text = details(rng);
            if (size.chinesePercent > 0 || size.accentedPercent > 0) {
                // One number from 0 to 99 is split into ranges: with 10% Chinese and 5% accented,
                // 0 to 9 is Chinese, 10 to 14 accented and the rest stays English.
                const int pick = static_cast<int>(language() % 100);
                if (pick < size.chinesePercent) {
                    const int script = static_cast<int>(language() % 2);
                    summary = std::string(kVerbsZh[script][language() % 12]) +
                              (language() % 500 == 0 ? kRareThingZh[script] : kThingsZh[script][language() % 16]);
                    text = detailsZh(language, script);
                } else if (pick < size.chinesePercent + size.accentedPercent) {
                    summary = kSummariesAccented[language() % kSummariesAccented.size()];
                    text = detailsAccented(language);
                }
            }
            s.bind(summary).bind(text).bind(rng() % 3 == 0 ? "git:" + std::to_string(rng() % 100000) : "");
            // About a quarter of the entries have an event key, made unique by i; the others store
            // NULL and not an empty text.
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

    // Walks back one day at a time from the last day, so i = 0 is the last day itself.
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
        // Keeps at most the first 40 sources of a busy day.
        if (r.Sources.size() > 40) r.Sources.resize(40);
        // A day without sources gets no recap, so fewer than size.recaps may be saved.
        if (r.Sources.empty()) continue;
        if (auto saved = (*store)->SaveRecap(r); !saved) return saved.error().message();
    }
    return "";
}

}  // namespace tavrick::bench
