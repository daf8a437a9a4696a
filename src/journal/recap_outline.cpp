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

bool wordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "&name;", "&#123;" or "&#x1F;" at i: an entity a Markdown reader would turn into its character.
bool entityAt(const std::string& t, std::size_t i) {
    std::size_t j = i + 1;
    bool numeric = j < t.size() && t[j] == '#';
    if (numeric) {
        ++j;
        if (j < t.size() && (t[j] == 'x' || t[j] == 'X')) ++j;
    }
    std::size_t from = j;
    while (j < t.size() && wordChar(t[j])) ++j;
    return j > from && j < t.size() && t[j] == ';';
}

}  // namespace

std::string markdownLiteral(const std::string& text, bool lineStart) {
    // A line that begins with digits and "." or ")" would start a numbered list.
    std::size_t listMark = std::string::npos;
    if (lineStart) {
        std::size_t n = 0;
        while (n < text.size() && n < 10 && text[n] >= '0' && text[n] <= '9') ++n;
        if (n > 0 && n < 10 && n < text.size() && (text[n] == '.' || text[n] == ')') &&
            (n + 1 == text.size() || text[n + 1] == ' '))
            listMark = n;
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool escape = false;
        switch (c) {
            // Emphasis, code spans, links and images, HTML and autolinks, strikethrough, and the escape
            // character itself: anywhere.
            case '\\':
            case '`':
            case '*':
            case '[':
            case ']':
            case '<':
            case '~':
                escape = true;
                break;
            // Inside a word an underscore never opens or closes emphasis (snake_case stays as it is).
            case '_':
                escape = !(i > 0 && wordChar(text[i - 1]) && i + 1 < text.size() && wordChar(text[i + 1]));
                break;
            case '&':
                escape = entityAt(text, i);
                break;
            // A heading, a quote, a list item or a rule: only at the start of a line.
            case '#':
            case '>':
            case '-':
            case '+':
                escape = lineStart && i == 0;
                break;
            default:
                escape = i == listMark;
        }
        if (escape) out += '\\';
        out += c;
    }
    return out;
}

namespace {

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
            bullet += std::string(w.daily) + " " + markdownLiteral(oneLine(s.Title), false);
        } else {
            bullet += markdownLiteral(oneLine(s.Title), true);
            if (!s.Project.empty()) bullet += " (" + markdownLiteral(oneLine(s.Project), false) + ")";
            for (const auto& tag : s.Tags) bullet += " #" + markdownLiteral(oneLine(tag), false);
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
