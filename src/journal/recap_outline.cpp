#include "journal/recap_outline.h"

#include <array>
#include <vector>

namespace tavrick::journal {

namespace {

struct Words {
    const char* title;
    const char* sections[5];  // in the order of Section
    const char* daily;
};

enum Section { kCompleted, kDecisions, kBlockers, kNotes, kFollowUps };

const Words& wordsFor(const std::string& language) {
    static const Words en{"Work report", {"Completed", "Decisions", "Blockers", "Notes", "Follow-ups"}, "Daily report"};
    static const Words hans{"工作报告", {"已完成", "决定", "阻碍", "备注", "后续事项"}, "日报"};
    static const Words hant{"工作報告", {"已完成", "決定", "阻礙", "備註", "後續事項"}, "日報"};
    if (language == "zh-Hans") return hans;
    if (language == "zh-Hant") return hant;
    return en;
}

// One line: runs of white space (line breaks included) become one blank.
std::string oneLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

Section sectionOf(const RecapSource& s) {
    if (s.Kind == "todo") return s.Status == "done" ? kCompleted : kFollowUps;
    if (s.Kind == "decision") return kDecisions;
    if (s.Kind == "blocker") return kBlockers;
    if (finishedKind(s.Kind)) return kCompleted;
    return kNotes;
}

}  // namespace

bool finishedKind(const std::string& kind) {
    for (const char* k : {"milestone", "release", "deployment", "migration", "commit"}) {
        if (kind == k) return true;
    }
    return false;
}

std::string outline(const Recap& recap) {
    const Words& w = wordsFor(recap.Language);
    std::array<std::vector<std::string>, 5> items;
    for (const auto& s : recap.Sources) {
        std::string bullet = "- ";
        if (s.Kind == "recap") {
            bullet += std::string(w.daily) + " " + oneLine(s.Title);
        } else {
            bullet += oneLine(s.Title);
            if (!s.Project.empty()) bullet += " (" + oneLine(s.Project) + ")";
            for (const auto& tag : s.Tags) bullet += " #" + tag;
        }
        items[sectionOf(s)].push_back(std::move(bullet));
    }

    std::string days = recap.Date;
    if (recap.isRange()) days = recap.FirstDate + " – " + recap.Date;
    std::string out = "# " + std::string(w.title) + " " + days + "\n";
    for (int i = 0; i < 5; ++i) {
        if (items[i].empty()) continue;
        out += "\n## " + std::string(w.sections[i]) + "\n\n";
        for (const auto& line : items[i]) out += line + "\n";
    }
    return out;
}

}  // namespace tavrick::journal
