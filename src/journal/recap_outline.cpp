#include "journal/recap_outline.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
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

namespace {

// One bullet of an item: its title, project folder name and tags, as text.
std::string bulletOf(const RecapSource& s) {
    std::string bullet = "- " + markdownLiteral(oneLine(s.Title), true);
    if (!s.Project.empty()) bullet += " (" + markdownLiteral(oneLine(s.Project), false) + ")";
    for (const auto& tag : s.Tags) bullet += " #" + markdownLiteral(oneLine(tag), false);
    return bullet;
}

using Sections = std::array<std::vector<std::string>, 5>;

void writeSections(std::string& out, const Words& w, const Sections& items, const char* level) {
    for (int i = 0; i < 5; ++i) {
        if (items[i].empty()) continue;
        out += "\n" + std::string(level) + " " + w.sections[i] + "\n\n";
        for (const auto& line : items[i]) out += line + "\n";
    }
}

// An ATX heading's level (1..6) and where its text starts; 0 when the line is none.
int headingLevel(std::string_view line, std::size_t& text) {
    std::size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    std::size_t hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
    if (hashes == 0 || hashes > 6) return 0;
    std::size_t after = i + hashes;
    if (after < line.size() && line[after] != ' ' && line[after] != '\t') return 0;
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
    text = after;
    return static_cast<int>(hashes);
}

bool fenceLine(std::string_view line) {
    std::size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    return line.substr(i).starts_with("```") || line.substr(i).starts_with("~~~");
}

// A saved daily's report inside its day: its sections without its title (a first level-one heading),
// every heading moved below the day's (level three at least), code blocks left as they are.
std::string dailySections(const std::string& markdown) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= markdown.size()) {
        std::size_t nl = markdown.find('\n', from);
        if (nl == std::string::npos) nl = markdown.size();
        std::string line = markdown.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        from = nl + 1;
    }
    std::size_t first = 0;
    while (first < lines.size() && oneLine(lines[first]).empty()) ++first;
    std::size_t at = 0;
    if (first < lines.size() && headingLevel(lines[first], at) == 1) ++first;
    std::string out;
    bool fenced = false;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (fenceLine(line)) fenced = !fenced;
        int level = fenced ? 0 : headingLevel(line, at);
        if (level) line = std::string(static_cast<std::size_t>(std::min(6, std::max(3, level + 1))), '#') + " " + line.substr(at);
        out += line + "\n";
    }
    while (out.starts_with("\n")) out.erase(0, 1);
    while (out.ends_with("\n\n")) out.pop_back();
    return oneLine(out).empty() ? "" : out;
}

}  // namespace

std::string outline(const Recap& recap) {
    const Words& w = wordsFor(recap.Language);
    std::string span = recap.Date;
    if (recap.isRange()) span = recap.FirstDate + " – " + recap.Date;
    std::string out = "# " + std::string(w.title) + " " + span + "\n";

    // Over several days the items are grouped by their day, in order; a saved daily gives its day its
    // sections. Items without a day (open todos) follow the days.
    struct Day {
        Sections items;
        std::vector<std::string> dailies;
    };
    std::map<std::string, Day> days;
    Sections undated;
    const bool byDay = recap.isRange();
    for (const auto& s : recap.Sources) {
        const std::string day = s.Day.empty() && s.Kind == "recap" ? s.Title : s.Day;
        if (s.Kind == "recap") {
            // The saved daily's own sections stand for it; one saved before days existed is named.
            std::string sections = dailySections(s.Details);
            if (byDay && !day.empty()) {
                if (!sections.empty()) days[day].dailies.push_back(std::move(sections));
            } else {
                undated[kNotes].push_back("- " + std::string(w.daily) + " " + markdownLiteral(oneLine(s.Title), false));
            }
            continue;
        }
        Sections& into = byDay && !day.empty() ? days[day].items : undated;
        into[sectionOf(s)].push_back(bulletOf(s));
    }
    for (const auto& [day, d] : days) {
        // The daily first: text of its own before its first heading stays under the day, not in the
        // last list of the day's items.
        out += "\n## " + day + "\n";
        for (const auto& daily : d.dailies) out += "\n" + daily;
        writeSections(out, w, d.items, "###");
    }
    writeSections(out, w, undated, "##");
    return out;
}

}  // namespace tavrick::journal
