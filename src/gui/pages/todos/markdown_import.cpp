// Qt's import (setMarkdown) runs md4c and inserts a hard break as a new block, the same as a paragraph
// break. md4c itself tells where the hard breaks are: a second reading with each of them written as
// <br/> (which Qt inserts as a line separator, followed by the soft break's blank) shows which blocks of
// the first reading belong together, and those are joined with a line separator, keeping the first
// reading's formats.
#include "gui/pages/todos/markdown_import.h"

#include <md4c.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <string_view>
#include <vector>

#include "gui/pages/todos/markdown_writer.h"

namespace tavrick::gui {
namespace {

const QChar kLineBreak(0x2028);

// What md4c finds in the UTF-8 text: the byte offset of the newline of every hard break, and what
// Qt's import drops, so that no document can keep it: HTML comments, and the quote or list item around
// a table or a rule.
struct Scan {
    const char* begin = nullptr;
    size_t size = 0;
    size_t lastEnd = 0;  // the end of the last text that lies in the source
    std::vector<size_t> newlines;
    int containers = 0;  // quotes and list items open
    bool dropped = false;

    static int text(MD_TEXTTYPE type, const MD_CHAR* t, MD_SIZE n, void* self) {
        auto* f = static_cast<Scan*>(self);
        if (type == MD_TEXT_HTML && std::string_view(t, n).find("<!--") != std::string_view::npos)
            f->dropped = true;
        if (t >= f->begin && t + n <= f->begin + f->size) {
            f->lastEnd = static_cast<size_t>(t - f->begin) + n;
        } else if (type == MD_TEXT_BR) {
            size_t at = f->lastEnd;
            while (at < f->size && f->begin[at] != '\n' && f->begin[at] != '\r') ++at;
            if (at < f->size) f->newlines.push_back(at);
        }
        return 0;
    }
    static int enter(MD_BLOCKTYPE type, void*, void* self) {
        auto* f = static_cast<Scan*>(self);
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_LI) ++f->containers;
        if ((type == MD_BLOCK_TABLE || type == MD_BLOCK_HR) && f->containers > 0) f->dropped = true;
        return 0;
    }
    static int leave(MD_BLOCKTYPE type, void*, void* self) {
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_LI) --static_cast<Scan*>(self)->containers;
        return 0;
    }
    static int span(MD_SPANTYPE, void*, void*) { return 0; }
};

Scan scan(const QByteArray& utf8) {
    Scan f;
    f.begin = utf8.constData();
    f.size = static_cast<size_t>(utf8.size());
    MD_PARSER parser{};
    // The flags setMarkdown runs md4c with (Qt's features are md4c's flags): underline included.
    parser.flags = static_cast<unsigned>(QTextDocument::MarkdownDialectGitHub);
    parser.enter_block = Scan::enter;
    parser.leave_block = Scan::leave;
    parser.enter_span = Scan::span;
    parser.leave_span = Scan::span;
    parser.text = Scan::text;
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &f);
    return f;
}

// The text with each hard break (its blanks or backslash before the newline) written as <br/>.
QByteArray withBreakTags(const QByteArray& utf8, const std::vector<size_t>& newlines) {
    QByteArray out;
    size_t from = 0;
    for (size_t nl : newlines) {
        size_t mark = nl;
        if (mark > from && utf8[qsizetype(mark - 1)] == '\\') {
            --mark;
        } else {
            while (mark > from && (utf8[qsizetype(mark - 1)] == ' ' || utf8[qsizetype(mark - 1)] == '\t')) --mark;
        }
        out += utf8.mid(qsizetype(from), qsizetype(mark - from));
        out += "<br/>";
        from = nl;
    }
    out += utf8.mid(qsizetype(from));
    return out;
}

// The block ends of `plain` (setMarkdown's reading) that `tagged` (the reading with <br/>) shows as
// line breaks; false when the two readings differ otherwise.
bool joinsOf(const QTextDocument& plain, const QTextDocument& tagged, std::vector<int>& joins) {
    QTextBlock p = plain.begin();
    for (QTextBlock t = tagged.begin(); t.isValid(); t = t.next()) {
        const QString text = t.text();
        qsizetype at = 0;
        for (;;) {
            if (!p.isValid()) return false;
            const QString piece = p.text();
            if (QStringView(text).mid(at, piece.size()) != piece) return false;
            at += piece.size();
            if (at == text.size()) break;
            if (text[at] != kLineBreak) return false;
            ++at;
            if (at < text.size() && text[at] == ' ') ++at;  // the soft break after the tag
            joins.push_back(p.position() + p.length() - 1);
            p = p.next();
        }
        p = p.next();
    }
    return !p.isValid();
}

void read(QTextDocument& doc, const QString& markdown) {
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);  // also drops whatever history there was
    doc.setMarkdown(markdown);
    doc.setUndoRedoEnabled(undo);
}

// The kind of each block and its runs of marks, as far as the writer expresses them.
QString layout(const QTextDocument& doc) {
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        const bool code =
            bf.hasProperty(QTextFormat::BlockCodeFence) || bf.hasProperty(QTextFormat::BlockCodeLanguage);
        const bool rule = bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        if (b.text().isEmpty() && !code && !rule) continue;
        out += QStringLiteral("[q%1 h%2").arg(bf.intProperty(QTextFormat::BlockQuoteLevel)).arg(bf.headingLevel());
        if (code) out += " code:" + bf.stringProperty(QTextFormat::BlockCodeLanguage);
        if (rule) out += " rule";
        if (QTextList* l = b.textList()) {
            // The writer writes every bullet as "-": the bullet's glyph is not kept.
            const bool numbered = l->format().style() < QTextListFormat::ListSquare;
            out += QStringLiteral(" list%1/%2/%3")
                       .arg(numbered ? "ol" : "ul")
                       .arg(l->format().indent())
                       .arg(int(bf.marker()));
        }
        QTextCursor at(b);
        if (QTextTable* t = at.currentTable()) {
            const QTextTableCell cell = t->cellAt(at);
            out += QStringLiteral(" cell%1,%2/%3 align%4")
                       .arg(cell.row())
                       .arg(cell.column())
                       .arg(t->columns())
                       .arg(int(bf.alignment() & (Qt::AlignHCenter | Qt::AlignRight)));
        }
        out += "]";
        QString last = "-";
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            QString m;
            if (!code) {
                if (f.fontWeight() >= QFont::DemiBold && !bf.headingLevel()) m += "b";
                if (f.fontItalic()) m += "i";
                if (f.fontStrikeOut()) m += "s";
                if (f.fontUnderline()) m += "u";
                const QStringList fam = f.fontFamilies().toStringList();
                if (f.fontFixedPitch() ||
                    (!fam.isEmpty() && fam.first().compare("monospace", Qt::CaseInsensitive) == 0))
                    m += "c";
                if (f.verticalAlignment() != QTextCharFormat::AlignNormal) m += "v";
                if (f.hasProperty(QTextFormat::ForegroundBrush)) m += "fg";
                if (f.hasProperty(QTextFormat::BackgroundBrush)) m += "bg";
                if (f.hasProperty(QTextFormat::FontPointSize)) m += "pt";
                if (f.isAnchor() && !f.anchorHref().isEmpty())
                    m += "@" + QString(f.anchorHref()).replace("<", "%3C").replace(">", "%3E");
                if (f.isImageFormat()) {
                    m += "img:" + f.toImageFormat().name().replace("<", "%3C").replace(">", "%3E") + "|" +
                         f.stringProperty(QTextFormat::ImageAltText);
                }
            }
            if (m != last) out += " (" + m + ")";
            last = m;
            out += frag.text();
        }
        out += "\n";
    }
    return out;
}

// Reads the Markdown into the document; false when a hard break could not be placed.
bool importScanned(QTextDocument& doc, const QString& markdown, const QByteArray& utf8,
                   const std::vector<size_t>& newlines) {
    read(doc, markdown);
    if (newlines.empty()) return true;
    QTextDocument tagged;
    tagged.setMarkdown(QString::fromUtf8(withBreakTags(utf8, newlines)));
    std::vector<int> joins;
    if (!joinsOf(doc, tagged, joins)) return false;
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    for (auto it = joins.rbegin(); it != joins.rend(); ++it) {
        c.setPosition(*it);
        const QTextCharFormat f = c.charFormat();
        c.deleteChar();
        c.insertText(QString(kLineBreak), f);
    }
    doc.setUndoRedoEnabled(undo);
    return true;
}

}  // namespace

bool importMarkdown(QTextDocument& doc, const QString& markdown) {
    const QByteArray utf8 = markdown.toUtf8();
    return importScanned(doc, markdown, utf8, scan(utf8).newlines);
}

bool formattedViewKeeps(const QString& markdown) {
    const QByteArray utf8 = markdown.toUtf8();
    const Scan found = scan(utf8);
    if (found.dropped) return false;
    QTextDocument read, again;
    if (!importScanned(read, markdown, utf8, found.newlines)) return false;
    if (!importMarkdown(again, QString::fromStdString(markdownFromDocument(read)))) return false;
    return layout(read) == layout(again);
}

}  // namespace tavrick::gui
