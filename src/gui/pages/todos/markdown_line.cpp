// The inline Markdown of the editor's writer, in one fixed form that Qt's own importer (setMarkdown,
// md4c with the GitHub dialect) reads back as the same characters and marks. Two facts of that
// importer shape it:
//  - inline HTML is collected until its tags balance and inserted with insertHtml, so nothing of the
//    Markdown around it (open spans, links) reaches its text: an HTML stretch carries every mark itself,
//    and Markdown spans are closed before it and reopened after it;
//  - a lone entity goes through insertHtml too, so "&#32;" reads back as nothing: blanks that Markdown
//    would strip (line edges, span edges) are kept inside HTML with white-space:pre instead.
// Each written line is read back once; where it differs, the marks around the difference move into HTML.
#include "gui/pages/todos/markdown_line.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cctype>
#include <set>

namespace tavrick::gui::markdown {
namespace {

const QChar kObject(0xFFFC);

// Addresses are written with < and > as %3C and %3E, which is the same address.
QString address(QString a) {
    return a.replace("<", "%3C").replace(">", "%3E");
}

bool sameMarks(const Cell& a, const Cell& b) {
    return a.bold == b.bold && a.italic == b.italic && a.strike == b.strike && a.underline == b.underline &&
           a.code == b.code && address(a.href) == address(b.href) && a.image == b.image &&
           address(a.src) == address(b.src) && a.alt == b.alt;
}
bool sameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && sameMarks(a, b);
}

bool isCodeFormat(const QTextCharFormat& f) {
    if (f.fontFixedPitch()) return true;
    const QStringList families = f.fontFamilies().toStringList();
    return !families.isEmpty() && families.first().compare("monospace", Qt::CaseInsensitive) == 0;
}

}  // namespace

std::vector<Cell> cellsOf(const QTextBlock& block, bool heading) {
    std::vector<Cell> cells;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const QTextCharFormat f = frag.charFormat();
        Cell c;
        c.bold = !heading && f.fontWeight() >= QFont::DemiBold;
        c.italic = f.fontItalic();
        c.strike = f.fontStrikeOut();
        c.underline = f.fontUnderline();
        c.code = isCodeFormat(f);
        if (f.isAnchor()) c.href = f.anchorHref();
        for (QChar ch : frag.text()) {
            c.ch = ch.isNull() ? QChar::ReplacementCharacter : ch;  // as Markdown reads a NUL
            c.image = ch == kObject && f.isImageFormat();
            if (c.image) {
                c.src = f.toImageFormat().name();
                c.alt = f.stringProperty(QTextFormat::ImageAltText);
            } else {
                c.src.clear();
                c.alt.clear();
            }
            cells.push_back(c);
        }
    }
    return cells;
}

bool isBlank(QChar c) {
    return c == ' ' || c == '\t';
}

namespace {

bool isSpace(QChar c) {
    return c.isSpace() || c == kLineBreak;
}
bool isPunct(QChar c) {
    if (c.unicode() < 128) return std::ispunct(c.unicode()) != 0;
    return c.isPunct() || c.isSymbol();
}
bool isAlnum(QChar c) {
    return c.unicode() < 128 && std::isalnum(c.unicode());
}

QString linkAddress(const QString& href) {
    QString a;
    for (int i = 0; i < href.size(); ++i) {
        const QChar c = href[i];
        if (c == '\\') {
            a += "\\\\";
        } else if (c == '&' && i + 1 < href.size() &&
                   (href[i + 1] == '#' || href[i + 1].isLetterOrNumber())) {
            a += "\\&";
        } else {
            a += c;
        }
    }
    // < and > become %3C and %3E before anything else: an address that had them reads back without them,
    // and so is written the same way the second time.
    a = address(a);
    static const QRegularExpression needsAngles("[\\s()]");
    return a.contains(needsAngles) ? "<" + a + ">" : a;
}

QString htmlAttr(QString s) {
    return s.replace("&", "&amp;").replace("\"", "&quot;").replace("<", "&lt;").replace(">", "&gt;");
}

// Backslash escapes that stop md4c's permissive autolinks (www., scheme://, user@host).
bool breaksAutolink(const std::vector<Cell>& cells, int i) {
    const QChar c = cells[i].ch;
    auto at = [&](int j) { return j >= 0 && j < int(cells.size()) ? cells[j].ch : QChar(' '); };
    if (c == '@') return isAlnum(at(i - 1)) && isAlnum(at(i + 1));
    if (c == ':') return at(i + 1) == '/' && at(i + 2) == '/';
    if (c == '.') {
        return at(i - 1).toLower() == 'w' && at(i - 2).toLower() == 'w' && at(i - 3).toLower() == 'w';
    }
    return false;
}

// A mark as the writer nests it: a link (by address) or one of the character marks.
enum class Mark { Link, Underline, Bold, Italic, Strike, Code };

struct Token {
    enum Kind { Text, Open, Close } kind = Text;
    QString out;
    int span = -1;  // for Open/Close: index into spans
    bool delimiter = false;
};

struct Span {
    Mark mark;
    int begin, end;  // cells
};

class LineWriter {
  public:
    LineWriter(const std::vector<Cell>& cells, int begin, int end, bool lineStart, bool headingEnd, bool table)
        : cells_(cells), begin_(begin), end_(end), lineStart_(lineStart), headingEnd_(headingEnd), table_(table) {}

    // Writes with the cells of `html` in HTML form, and adds to it the spans whose delimiters would not
    // open or close where they stand. Returns true when nothing more needs HTML.
    QString write(std::set<int>& html, bool& settled) {
        tokens_.clear();
        spans_.clear();
        int i = begin_;
        while (i < end_) {
            int j = i;
            const bool inHtml = html.count(i) > 0;
            while (j < end_ && (html.count(j) > 0) == inHtml) ++j;
            if (inHtml) {
                writeHtml(i, j);
            } else {
                writeMarkdown(i, j);
            }
            i = j;
        }
        QString out;
        std::vector<std::pair<int, int>> where(tokens_.size());
        for (size_t t = 0; t < tokens_.size(); ++t) {
            where[t].first = out.size();
            out += tokens_[t].out;
            where[t].second = out.size();
        }
        settled = true;
        for (size_t t = 0; t < tokens_.size(); ++t) {
            if (!tokens_[t].delimiter) continue;
            // The delimiter run: this token and its neighbours of the same character.
            size_t first = t, last = t;
            const QChar ch = tokens_[t].out[0];
            while (first > 0 && tokens_[first - 1].delimiter && tokens_[first - 1].out[0] == ch &&
                   where[first - 1].second == where[first].first)
                --first;
            while (last + 1 < tokens_.size() && tokens_[last + 1].delimiter &&
                   tokens_[last + 1].out[0] == ch && where[last + 1].first == where[last].second)
                ++last;
            bool mixed = false;
            for (size_t k = first; k <= last; ++k) mixed = mixed || tokens_[k].kind != tokens_[t].kind;
            const int from = where[first].first, to = where[last].second;
            const QChar before = from > 0 ? out[from - 1] : QChar(' ');
            const QChar after = to < out.size() ? out[to] : QChar(' ');
            const bool left = !isSpace(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
            const bool right = !isSpace(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
            const bool ok = !mixed && (tokens_[t].kind == Token::Open ? left : right);
            if (!ok) {
                const Span& s = spans_[tokens_[t].span];
                for (int c = s.begin; c < s.end; ++c) {
                    if (c != keepOut_ && html.insert(c).second) settled = false;
                }
            }
        }
        return out;
    }

    // The spans of the last write that cover cell `at` (or end just before it).
    std::vector<Span> spansAround(int at) const {
        std::vector<Span> found;
        for (const Span& s : spans_) {
            if (s.begin <= at && at <= s.end) found.push_back(s);
        }
        return found;
    }

  private:
    bool has(int i, Mark m, const QString& href) const {
        const Cell& c = cells_[i];
        switch (m) {
            case Mark::Link:
                return c.href == href && !href.isEmpty();
            case Mark::Underline:
                return c.underline;
            case Mark::Bold:
                return c.bold;
            case Mark::Italic:
                return c.italic;
            case Mark::Strike:
                return c.strike;
            case Mark::Code:
                return c.code;
        }
        return false;
    }

    struct Open {
        Mark mark;
        QString href;
        int span;
    };

    // Writes cells [from, to) with nested marks; `html` picks tags instead of delimiters.
    void writeSpans(int from, int to, bool html) {
        std::vector<Mark> kinds = {Mark::Link, Mark::Bold, Mark::Italic, Mark::Strike};
        if (html) kinds = {Mark::Link, Mark::Underline, Mark::Bold, Mark::Italic, Mark::Strike, Mark::Code};
        std::vector<Open> stack;
        auto close = [&](size_t keep) {
            while (stack.size() > keep) {
                Open o = stack.back();
                stack.pop_back();
                spans_[o.span].end = pos_;
                tokens_.push_back({Token::Close, closeText(o, html), o.span, !html && o.mark != Mark::Link});
            }
        };
        pos_ = from;
        while (pos_ < to) {
            const Cell& c = cells_[pos_];
            // Close from the first stacked mark this cell lacks.
            size_t keep = 0;
            while (keep < stack.size() && has(pos_, stack[keep].mark, stack[keep].href)) ++keep;
            if (html && !c.href.isEmpty() && (stack.empty() || stack.front().mark != Mark::Link)) keep = 0;
            close(keep);
            if (stack.empty()) groupStarts_.insert(pos_);
            // Open the missing marks, the longest-lasting outermost.
            std::vector<std::pair<int, Mark>> opening;
            for (Mark m : kinds) {
                if (!has(pos_, m, c.href)) continue;
                if (std::any_of(stack.begin(), stack.end(), [&](const Open& o) { return o.mark == m; }))
                    continue;
                int e = pos_;
                while (e < to && has(e, m, c.href)) ++e;
                opening.push_back({e, m});
            }
            std::stable_sort(opening.begin(), opening.end(), [html](const auto& a, const auto& b) {
                if (html && (a.second == Mark::Link) != (b.second == Mark::Link))
                    return a.second == Mark::Link;
                return a.first > b.first;
            });
            for (auto& [e, m] : opening) {
                Open o{m, m == Mark::Link ? c.href : QString(), int(spans_.size())};
                spans_.push_back({m, pos_, e});
                tokens_.push_back({Token::Open, openText(o, html), o.span, !html && m != Mark::Link});
                stack.push_back(o);
            }
            // Text up to the next change of marks; code and images are written whole.
            int e = pos_ + 1;
            while (e < to && sameMarks(cells_[e], c) && !cells_[e].image && !c.image) ++e;
            if (c.image) {
                tokens_.push_back({Token::Text, image(c, html)});
            } else if (c.code && !html) {
                tokens_.push_back({Token::Text, codeSpan(pos_, e)});
            } else {
                tokens_.push_back({Token::Text, html ? htmlText(pos_, e) : text(pos_, e)});
            }
            pos_ = e;
        }
        close(0);
    }

    void writeMarkdown(int from, int to) { writeSpans(from, to, false); }

    void writeHtml(int from, int to) {
        // HTML collapses runs of white space and drops it at the start of what it inserts.
        // Each balanced group of tags is inserted on its own, so a blank after a change of marks is at
        // such a start too.
        const size_t first = tokens_.size();
        groupStarts_.clear();
        writeSpans(from, to, true);
        bool pre = alwaysPre_ || isBlank(cells_[from].ch) || isBlank(cells_[to - 1].ch);
        for (int i = from; i < to && !pre; ++i) {
            pre = cells_[i].ch == '\t' || (cells_[i].ch == ' ' && i + 1 < to && cells_[i + 1].ch == ' ') ||
                  (cells_[i].ch == ' ' && groupStarts_.count(i));
        }
        if (pre) {
            tokens_.insert(tokens_.begin() + first, Token{Token::Text, "<span style=\"white-space:pre\">"});
            tokens_.push_back({Token::Text, "</span>"});
        }
    }

    QString openText(const Open& o, bool html) const {
        switch (o.mark) {
            case Mark::Link:
                if (!html) return "[";
                // An HTML link sets the decorations of its text: it comes outermost, its own underline
                // turned off, and the marks inside it carry theirs.
                return "<a href=\"" + htmlAttr(o.href) + "\" style=\"text-decoration:none\">";
            case Mark::Underline:
                return "<u>";
            case Mark::Bold:
                return html ? "<strong>" : "**";
            case Mark::Italic:
                return html ? "<em>" : "*";
            case Mark::Strike:
                return html ? "<s>" : "~~";
            case Mark::Code:
                return "<code>";
        }
        return {};
    }

    QString closeText(const Open& o, bool html) const {
        switch (o.mark) {
            case Mark::Link:
                return html ? "</a>" : "](" + linkAddress(o.href) + ")";
            case Mark::Underline:
                return "</u>";
            case Mark::Bold:
                return html ? "</strong>" : "**";
            case Mark::Italic:
                return html ? "</em>" : "*";
            case Mark::Strike:
                return html ? "</s>" : "~~";
            case Mark::Code:
                return "</code>";
        }
        return {};
    }

    QString image(const Cell& c, bool html) const {
        if (html) return "<img src=\"" + htmlAttr(c.src) + "\" alt=\"" + htmlAttr(c.alt) + "\" />";
        QString alt;
        for (QChar ch : c.alt) {
            if (QStringLiteral("*<[\\]_`~").contains(ch)) alt += '\\';
            alt += ch;
        }
        return "![" + alt + "](" + linkAddress(c.src) + ")";
    }

    QString codeSpan(int from, int to) const {
        QString body;
        int run = 0, longest = 0;
        for (int i = from; i < to; ++i) {
            body += cells_[i].ch;
            run = cells_[i].ch == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const QString fence(longest + 1, '`');
        const bool allBlank = body.trimmed().isEmpty();
        const bool pad = body.startsWith('`') || body.endsWith('`') ||
                         (!allBlank && body.startsWith(' ') && body.endsWith(' '));
        return pad ? fence + " " + body + " " + fence : fence + body + fence;
    }

    QString text(int from, int to) const {
        QString out;
        int i = from;
        if (lineStart_ && from == begin_) {
            // What would begin a heading, quote, list, rule or setext underline at the start of a block.
            if (QStringLiteral("#>-+=").contains(cells_[i].ch)) {
                out += '\\';
                out += cells_[i++].ch;
            } else {
                int d = i;
                while (d < to && cells_[d].ch.unicode() < 128 && cells_[d].ch.isDigit()) ++d;
                if (d > i && d < to && (cells_[d].ch == '.' || cells_[d].ch == ')')) {
                    for (; i < d; ++i) out += cells_[i].ch;
                    out += '\\';
                    out += cells_[i++].ch;
                }
            }
        }
        // A heading's closing "#" run would be dropped: escape its first "#".
        int closing = -1;
        if (headingEnd_ && to == end_ && cells_[to - 1].ch == '#') {
            closing = to - 1;
            while (closing > from && cells_[closing - 1].ch == '#') --closing;
        }
        for (; i < to; ++i) {
            const QChar c = cells_[i].ch;
            const bool entity =
                c == '&' && i + 1 < to && (cells_[i + 1].ch == '#' || cells_[i + 1].ch.isLetterOrNumber());
            if (QStringLiteral("*<[\\]_`~").contains(c) || entity || i == closing ||
                breaksAutolink(cells_, i) || (c == '!' && i == to - 1) || (table_ && c == '|'))
                out += '\\';
            out += c;
        }
        return out;
    }

    QString htmlText(int from, int to) const {
        QString out;
        for (int i = from; i < to; ++i) {
            const QChar c = cells_[i].ch;
            if (c == '&') {
                out += "&amp;";
            } else if (c == '<') {
                out += "&lt;";
            } else if (c == '>') {
                out += "&gt;";
            } else {
                // Markdown still reads the text between tags: keep its marks and autolinks out.
                if (QStringLiteral("*[\\]_`~").contains(c) || breaksAutolink(cells_, i) || (table_ && c == '|'))
                    out += '\\';
                out += c;
            }
        }
        return out;
    }

  public:
    bool alwaysPre_ = false;
    int keepOut_ = -1;  // a cell that stays in Markdown form

  private:
    const std::vector<Cell>& cells_;
    int begin_, end_;
    bool lineStart_, headingEnd_;
    bool table_;  // a table cell: a pipe would end it
    int pos_ = 0;
    std::vector<Token> tokens_;
    std::vector<Span> spans_;
    std::set<int> groupStarts_;  // cells that begin a balanced group of tags
};

// Reads `markdown` back and compares its first block with cells [begin, end).
int firstDifference(const QString& markdown, const std::vector<Cell>& cells, int begin, int end,
                    bool heading) {
    QTextDocument doc;
    doc.setMarkdown(markdown);
    if (doc.blockCount() != 1) return begin;
    const std::vector<Cell> back = cellsOf(doc.firstBlock(), heading);
    const int n = end - begin;
    for (int i = 0; i < n; ++i) {
        if (i >= int(back.size()) || !sameCell(back[i], cells[begin + i])) return begin + i;
    }
    return int(back.size()) == n ? -1 : end;
}

// One line of inline content, read back and mended until it reads as the cells.
QString writeLine(const std::vector<Cell>& cells, int begin, int end, bool lineStart, bool headingEnd,
                  const QString& lead, bool heading, int keepOut, bool table = false) {
    if (begin == end) return {};
    std::set<int> html;
    for (int i = begin; i < end; ++i) {
        // In a table md4c keeps the backslash of an escaped pipe in a code span: such a pipe goes in HTML.
        if (cells[i].underline || (table && cells[i].code && cells[i].ch == '|')) html.insert(i);
    }
    // Blanks at the edges of a line are stripped by Markdown.
    for (int i = begin; i < end && isBlank(cells[i].ch); ++i) html.insert(i);
    for (int i = end - 1; i >= begin && isBlank(cells[i].ch); --i) html.insert(i);
    LineWriter w(cells, begin, end, lineStart, headingEnd, table);
    w.keepOut_ = keepOut;
    const int most = end - begin - (keepOut >= 0 ? 1 : 0);
    QString out;
    for (int round = 0; round < 2 * (end - begin) + 4; ++round) {
        bool settled = false;
        while (!settled) out = w.write(html, settled);
        // A line of one tag alone would be read as an HTML block.
        static const QRegularExpression oneTag("^<[^<>]*>$");
        if (!w.alwaysPre_ && oneTag.match(out).hasMatch()) {
            w.alwaysPre_ = true;
            continue;
        }
        const int diff = firstDifference(lead + out, cells, begin, end, heading);
        if (diff < 0) break;
        const size_t before = html.size();
        for (const Span& s : w.spansAround(diff)) {
            for (int c = s.begin; c < s.end; ++c) {
                if (c != keepOut) html.insert(c);
            }
        }
        if (html.size() == before) {
            if (int(html.size()) == most) {
                if (w.alwaysPre_) break;  // nothing left to try
                w.alwaysPre_ = true;
            }
            for (int c = begin; c < end; ++c) {
                if (c != keepOut) html.insert(c);
            }
        }
    }
    return out;
}
}  // namespace

QString inlineLines(const std::vector<Cell>& cells, const QString& marker, const QString& cont, bool heading,
                    bool keepFirst, bool oneLine, bool table) {
    QString out = marker;
    int start = 0;
    bool allBreaks = true;
    const int n = int(cells.size());
    for (int i = 0; i <= n; ++i) {
        if (i < n && cells[i].ch != kLineBreak) continue;
        const bool last = i == n;
        QString line = writeLine(cells, start, i, true, heading && last, start == 0 ? marker : QString(),
                                 heading, keepFirst && start == 0 ? 0 : -1, table);
        allBreaks = allBreaks && line.isEmpty();
        out += line;
        // A backslash ends a line only between two lines with text: at the start or the end of a block,
        // or on a line of its own, it would be read as a backslash.
        const bool nextEmpty = i + 1 == n || (i + 1 < n && cells[i + 1].ch == kLineBreak);
        if (!last) out += oneLine || line.isEmpty() || nextEmpty ? "<br/>" : "\\\n" + cont;
        start = i + 1;
    }
    // Tags alone on a line would be read as an HTML block.
    if (allBreaks && n > 0) out = marker + "<span style=\"white-space:pre\">" + out.mid(marker.size()) + "</span>";
    return out;
}

bool hasLineBreak(const std::vector<Cell>& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.ch == kLineBreak; });
}

}  // namespace tavrick::gui::markdown
