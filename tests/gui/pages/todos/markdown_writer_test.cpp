// The editor's Markdown writer: exact output for small documents, one group per rule, and a seeded
// property test in which writing and reading back as the editor reads (setMarkdown with hard breaks kept)
// keeps blocks, lists, tables, rules, line breaks and marks.
#include "gui/pages/todos/markdown_writer.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <random>

#include "gui/pages/todos/markdown_import.h"
#include "gui/qt_env.h"

namespace tavrick::gui {
namespace {

// Builds a document with a cursor, for what Markdown cannot say directly.
class Builder {
  public:
    Builder() : cursor_(&doc_) {}

    // A new block (the first call uses the document's first block).
    Builder& block(QTextBlockFormat format = {}) {
        if (started_) {
            // The explicit empty character format keeps the marks of the text before from carrying
            // over into the new block.
            cursor_.insertBlock(format, QTextCharFormat());
        } else {
            // A new document already holds one empty block, so the first call formats that one;
            // inserting here would leave an empty block in front.
            cursor_.setBlockFormat(format);
        }
        started_ = true;
        return *this;
    }
    // The level is passed on as given, beyond six too: heading(8) is how a case checks that the
    // writer stops at six hashes.
    Builder& heading(int level) {
        QTextBlockFormat f;
        f.setHeadingLevel(level);
        return block(f);
    }
    // Level 0 is accepted and reads back as unquoted, which lets the generator use this for plain
    // paragraphs as well.
    Builder& quote(int level) {
        QTextBlockFormat f;
        f.setProperty(QTextFormat::BlockQuoteLevel, level);
        return block(f);
    }
    // One call makes one line of code. Calls in a row with the same language are written inside
    // one fence, so code().text("a").code().text("b") is a single block of two lines.
    Builder& code(const QString& language = {}) {
        QTextBlockFormat f;
        f.setProperty(QTextFormat::BlockCodeFence, QString("`"));
        f.setProperty(QTextFormat::BlockCodeLanguage, language);
        return block(f);
    }
    // A list item; `list` names the list it joins (made on first use) so separate lists stay separate.
    Builder& item(int list, QTextListFormat::Style style, int indent,
                  QTextBlockFormat::MarkerType marker = QTextBlockFormat::MarkerType::NoMarker,
                  int quote = 0) {
        QTextBlockFormat f;
        f.setMarker(marker);
        if (quote) f.setProperty(QTextFormat::BlockQuoteLevel, quote);
        // The block must exist before the list is touched, since both branches below act on the
        // block the cursor stands in.
        block(f);
        // For a list number already used, style and indent are ignored: the block joins the list
        // as it was first made. A different style or depth therefore needs a new number.
        if (auto it = lists_.find(list); it != lists_.end()) {
            it->second->add(cursor_.block());
        } else {
            QTextListFormat lf;
            lf.setStyle(style);
            lf.setIndent(indent);
            lists_[list] = cursor_.createList(lf);
        }
        return *this;
    }
    // The format is passed with the text, so marks last for this call only: text("a",
    // marks("b")).text("c") leaves c plain.
    Builder& text(const QString& t, const QTextCharFormat& f = {}) {
        cursor_.insertText(t, f);
        return *this;
    }
    // A rule, as Qt's import makes it: an empty block with the rule's width.
    Builder& rule(int quote = 0) {
        QTextBlockFormat f;
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, 1);
        if (quote) f.setProperty(QTextFormat::BlockQuoteLevel, quote);
        return block(f);
    }
    // A table with the caret in its first cell; cell() moves it. The header row's text is bold, as
    // Qt's import makes it; `align` is each column's alignment, kept by its body cells.
    Builder& table(int rows, int columns, std::vector<Qt::Alignment> align = {}) {
        // Gives the table a place of its own after the preceding text. An empty block beside the
        // table does no harm, as the writer drops it and shape() skips it.
        block();
        QTextTableFormat f;
        table_ = cursor_.insertTable(rows, columns, f);
        // Starts at row 1 because the alignment lives in the body cells; a table of one row gets
        // none, whatever align holds. Columns beyond the end of align keep the default, and
        // entries beyond the last column are ignored.
        for (int r = 1; r < rows; ++r) {
            for (int c = 0; c < int(align.size()) && c < columns; ++c) {
                QTextCursor at = table_->cellAt(r, c).firstCursorPosition();
                QTextBlockFormat bf;
                // AlignAbsolute stops Qt from swapping left and right in right-to-left text.
                // shape() masks it out again, so it causes no difference there.
                bf.setAlignment(align[c] | Qt::AlignAbsolute);
                at.setBlockFormat(bf);
            }
        }
        return cell(0, 0);
    }
    // Needs an earlier table() call, since table_ is null until then. The cursor goes to the start
    // of the cell, so calling this again for a filled cell puts new text in front of the old.
    Builder& cell(int row, int column) {
        cursor_ = table_->cellAt(row, column).firstCursorPosition();
        if (row == 0) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            cursor_.setCharFormat(bold);
        }
        return *this;
    }
    // Leaves the table: the next block follows it.
    Builder& after() {
        // The last position is still inside the last cell; one block further is the block behind
        // the table. Text added right away lands in that block, while a call to block() leaves it
        // empty and starts another.
        cursor_ = table_->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        started_ = true;
        return *this;
    }
    // The address travels as the image's name and the alt text as a separate property; shape()
    // reads both back from the same two places.
    Builder& image(const QString& src, const QString& alt) {
        QTextImageFormat f;
        f.setName(src);
        f.setProperty(QTextFormat::ImageAltText, alt);
        cursor_.insertImage(f);
        return *this;
    }
    QTextDocument& doc() { return doc_; }

  private:
    // Declared before cursor_, which the constructor binds to it; with the order swapped the
    // cursor would be made on a document that does not exist yet.
    QTextDocument doc_;
    QTextCursor cursor_;
    bool started_ = false;
    // Maps the caller's list numbers to lists that belong to doc_, so the pointers are valid just
    // as long as this builder.
    std::map<int, QTextList*> lists_;
    QTextTable* table_ = nullptr;
};

// Each letter switches on one mark and the order is free: "bu" is bold and underlined, "" with an
// address is a link alone. A link is not underlined by itself, so an underlined one needs "u" as
// well.
QTextCharFormat marks(const QString& which, const QString& href = {}) {
    QTextCharFormat f;
    if (which.contains('b')) f.setFontWeight(QFont::Bold);
    if (which.contains('i')) f.setFontItalic(true);
    if (which.contains('s')) f.setFontStrikeOut(true);
    if (which.contains('u')) f.setFontUnderline(true);
    if (which.contains('c')) f.setFontFixedPitch(true);
    if (!href.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(href);
    }
    return f;
}

const auto kBullet = QTextListFormat::ListDisc;
const auto kNumbered = QTextListFormat::ListDecimal;

// An address as written: < and > become %3C and %3E.
std::string address(QString a) {
    return a.replace("<", "%3C").replace(">", "%3E").toStdString();
}

// What the writer keeps of a document: per non-empty block its kind, and its runs of equal marks.
std::string shape(const QTextDocument& doc) {
    std::string out;
    // Walks the blocks in document order, those inside table cells included, so a table appears as
    // one line per filled cell.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        // Either property is enough to make a block code, with or without a language.
        const bool code =
            bf.hasProperty(QTextFormat::BlockCodeFence) || bf.hasProperty(QTextFormat::BlockCodeLanguage);
        const bool rule = bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        // Empty paragraphs and empty cells leave no trace, since Markdown cannot hold them. An
        // empty code line is content and a rule is an empty block by nature, so these two stay.
        if (b.text().isEmpty() && !code && !rule) continue;
        out += "[q" + std::to_string(bf.intProperty(QTextFormat::BlockQuoteLevel));
        if (code) out += " code:" + bf.stringProperty(QTextFormat::BlockCodeLanguage).toStdString();
        if (rule) out += " rule";
        QTextCursor at(b);
        if (QTextTable* t = at.currentTable()) {
            const QTextTableCell cell = t->cellAt(at);
            // Left and unset alignment both give 0, as the writer puts --- for either. A
            // right-aligned cell in row 1, column 2 of a three-column table reads " cell1,2/3
            // align2".
            const int align = bf.alignment() & (Qt::AlignHCenter | Qt::AlignRight);
            out += " cell" + std::to_string(cell.row()) + "," + std::to_string(cell.column()) + "/" +
                   std::to_string(t->columns()) + (align ? " align" + std::to_string(align) : "");
        }
        if (bf.headingLevel()) out += " h" + std::to_string(bf.headingLevel());
        // Records the kind and depth of the list but not which list it is. Two neighbouring lists
        // of the same kind and depth therefore compare equal to one, which is how they read back.
        if (QTextList* l = b.textList()) {
            out += l->format().style() == kNumbered ? " ol" : " ul";
            out += std::to_string(l->format().indent());
            if (bf.marker() != QTextBlockFormat::MarkerType::NoMarker)
                out += " task" + std::to_string(int(bf.marker()));
        }
        out += "]";
        // No set of marks can spell "-", so the first run of a block is labelled even when it has
        // no marks and shows as " ()".
        std::string last = "-";
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            std::string m;
            if (!code) {
                // Qt's import makes header cells and headings bold on its own; counting that as a
                // mark would report a difference where the user set nothing.
                const bool header = at.currentTable() && at.currentTable()->cellAt(at).row() == 0;
                if (f.fontWeight() >= QFont::DemiBold && !bf.headingLevel() && !header) m += "b";
                if (f.fontItalic()) m += "i";
                if (f.fontStrikeOut()) m += "s";
                if (f.fontUnderline()) m += "u";
                const QStringList fam = f.fontFamilies().toStringList();
                // Inline code can arrive as a fixed-pitch flag, as marks() sets it, or as a
                // monospace font family; both must count as the same mark.
                if (f.fontFixedPitch() || (!fam.isEmpty() && fam.first() == "monospace")) m += "c";
                // The address is normalized on both sides, so a document holding <z> equals the
                // one read back with %3Cz%3E.
                if (f.isAnchor() && !f.anchorHref().isEmpty()) m += "@" + address(f.anchorHref());
                if (f.isImageFormat()) {
                    m += "img:" + address(f.toImageFormat().name()) + "|" +
                         f.stringProperty(QTextFormat::ImageAltText).toStdString();
                }
            }
            // Adjacent fragments of equal marks are one run, however Qt splits them; a line break
            // carries no marks of its own.
            const QStringList lines = frag.text().split(QChar(0x2028));
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    out += " <LS>";
                    // Forces the label to be repeated after a break: bold a, break, b gives " (b)a
                    // <LS> (b)b". The marks of the break itself never show.
                    last = "-";
                }
                if (lines[i].isEmpty()) continue;
                if (m != last) out += " (" + m + ")";
                last = m;
                out += lines[i].toStdString();
            }
        }
        out += "\n";
    }
    return out;
}

// A failed import is reported with the Markdown but does not stop the test; the shape of whatever
// was loaded is still returned for the caller to compare.
std::string readBack(const std::string& markdown) {
    QTextDocument doc;
    EXPECT_TRUE(importMarkdown(doc, QString::fromStdString(markdown))) << markdown;
    return shape(doc);
}

class MarkdownWriter : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::qtApp(); }
};

// The build function is used when it is set, otherwise source is read, so one of the two must be
// given. A case clears same when the shape after reading back differs from the start, and stable
// when the second writing differs from the first.
struct Case {
    const char* name;
    std::function<void(Builder&)> build;  // or a Markdown source read with setMarkdown
    const char* source;
    const char* expected;
    bool same = true;    // false where the rule itself changes the document (noted in the case's name)
    bool stable = true;  // false for documents Qt's import never makes: written again, they differ
};

// Runs each case: the exact Markdown, which also reads back as the same document.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Builder b;
        // A nullptr in the case table makes an empty std::function, which tests false here and
        // selects the Markdown source.
        if (c.build) {
            c.build(b);
        } else {
            EXPECT_TRUE(importMarkdown(b.doc(), QString::fromUtf8(c.source))) << c.name;
        }
        const std::string written = markdownFromDocument(b.doc());
        // Three checks follow one another: the exact text, the text written once more after
        // reading it back, and the shape. The first pins the format, the second that it settles,
        // the third that no content is lost. All are EXPECTs, so one bad case does not hide the
        // rest.
        EXPECT_EQ(written, c.expected) << c.name;
        QTextDocument again;
        importMarkdown(again, QString::fromStdString(written));
        if (c.stable) {
            EXPECT_EQ(markdownFromDocument(again), written) << c.name << ": written again";
        }
        if (c.same) {
            EXPECT_EQ(readBack(written), shape(b.doc())) << c.name << "\n" << written;
        }
    }
}

Builder& para(Builder& b) {
    return b.block();
}

// Blocks are set apart by exactly one empty line however many the source has, while items of a
// list follow each other directly. Two adjacent lists merge in the output, and the case still
// counts as unchanged because shape() ignores list identity.
TEST_F(MarkdownWriter, BlocksAreSeparatedByOneEmptyLineAndListItemsByALineFeed) {
    runCases({
        {"paragraphs", nullptr, "one\n\n\n\ntwo\n", "one\n\ntwo"},
        {"list between paragraphs", nullptr, "a\n\n- x\n- y\n\nb\n", "a\n\n- x\n- y\n\nb"},
        {"empty blocks are dropped", [](Builder& b) { para(b).text("a").block().block().text("b").block(); },
         nullptr, "a\n\nb"},
        {"empty document", [](Builder&) {}, nullptr, ""},
        {"two lists in a row read as one",
         [](Builder& b) { b.item(1, kBullet, 1).text("x").item(2, kBullet, 1).text("y"); }, nullptr,
         "- x\n- y"},
    });
}

// The prefix repeats the > once per level and also goes on empty code lines, or the quote would
// end inside the fence. The line between two blocks has no prefix, so "> a" and "> > b" are parted
// by a plain empty line.
TEST_F(MarkdownWriter, QuotedBlocksGetAPrefixOnEveryLine) {
    runCases({
        {"levels", nullptr, "> a\n>\n> > b\n", "> a\n\n> > b"},
        {"quoted list", nullptr, "> - a\n> - b\n", "> - a\n> - b"},
        {"quoted code", nullptr, "> ```\n> x\n>\n> y\n> ```\n", "> ```\n> x\n> \n> y\n> ```"},
        {"quoted heading (Qt reads it back unquoted)",
         [](Builder& b) {
             // heading() takes no quote level, so the format of the first block is replaced
             // afterwards. setBlockFormat drops what was there before, which is why level 2 is set
             // a second time.
             b.heading(2).text("t");
             QTextCursor(&b.doc()).setBlockFormat([] {
                 QTextBlockFormat f;
                 f.setHeadingLevel(2);
                 f.setProperty(QTextFormat::BlockQuoteLevel, 1);
                 return f;
             }());
         },
         nullptr, "> ## t", false, false},
        {"list item then a quoted one",
         [](Builder& b) {
             // Both items belong to list 1; the change of quote level alone ends the run, so an
             // empty line comes between them instead of a single line feed.
             b.item(1, kBullet, 1)
                 .text("a")
                 .item(1, kBullet, 1, QTextBlockFormat::MarkerType::NoMarker, 1)
                 .text("b");
         },
         nullptr, "- a\n\n> - b"},
    });
}

// A run of hashes after a blank at the end of a heading is syntax and would vanish on reading.
// Escaping its first hash is enough: "a ##" becomes "a \##". The hash in "C#" is escaped as well.
// Level 8 is written as 6, so that case cannot keep its shape.
TEST_F(MarkdownWriter, HeadingsHaveOneToSixHashesAndTheirClosingHashesEscaped) {
    runCases({
        {"levels", nullptr, "# a\n\n### c\n\n###### f\n", "# a\n\n### c\n\n###### f"},
        {"deeper than six", [](Builder& b) { b.heading(8).text("deep"); }, nullptr, "###### deep", false},
        {"closing hashes", [](Builder& b) { b.heading(1).text("C#").heading(2).text("a ##"); }, nullptr,
         "# C\\#\n\n## a \\##"},
        {"only hashes", [](Builder& b) { b.heading(1).text("##"); }, nullptr, "# \\##"},
        {"a heading's own bold is not a mark", nullptr, "## **x** y\n", "## x y"},
        {"marks in a heading", nullptr, "# *x* ~~y~~\n", "# *x* ~~y~~"},
    });
}

// Four blanks per level apply to numbered lists too, so a source indented by three comes out with
// four. Each level has its own counter: it runs on past a nested list, but starts at 1 again after
// another block or after a bullet of the same level. A task marker wins over numbering, since a
// checked item of a numbered list is written "- [x]".
TEST_F(MarkdownWriter, ListsNestByFourBlanksNumberPerLevelAndMarkTasks) {
    using M = QTextBlockFormat::MarkerType;
    // An item can go at most one level below the one before it. After a paragraph, two items of
    // indent 3 come out at levels 1 and 2, because four or more blanks with no parent item would
    // not read as a list.
    runCases({
        {"nested bullets", nullptr, "- a\n    - b\n        - c\n- d\n", "- a\n    - b\n        - c\n- d"},
        {"numbers per level", nullptr, "1. a\n   1. x\n   2. y\n2. b\n", "1. a\n    1. x\n    2. y\n2. b"},
        {"numbers restart after another block", nullptr, "1. a\n2. b\n\npara\n\n3. c\n",
         "1. a\n2. b\n\npara\n\n1. c"},
        {"numbers restart after a bullet of the same level",
         [](Builder& b) {
             b.item(1, kNumbered, 1).text("a").item(2, kBullet, 1).text("b").item(3, kNumbered, 1).text("c");
         },
         nullptr, "1. a\n- b\n1. c"},
        {"numbered start is not kept", nullptr, "7. a\n8. b\n", "1. a\n2. b", false},
        {"tasks", nullptr, "- [x] done\n- [ ] open\n    - [X] deep\n",
         "- [x] done\n- [ ] open\n    - [x] deep"},
        {"a task in a numbered list", [](Builder& b) { b.item(1, kNumbered, 1, M::Checked).text("t"); },
         nullptr, "- [x] t", false},
        {"nesting deeper than its parent allows",
         [](Builder& b) { para(b).text("p").item(1, kBullet, 3).text("x").item(2, kBullet, 3).text("y"); },
         nullptr, "p\n\n- x\n    - y", false},
        {"a heading in an item is written as the item (Qt nests the lists after it too deep)",
         [](Builder& b) {
             b.item(1, kBullet, 1).text("H");
             QTextBlockFormat f;
             f.setHeadingLevel(1);
             // Merging adds the heading level to the existing item and keeps its place in the
             // list. The block is then both item and heading, and the expected "- H" shows that
             // the list wins; the "# H" after it is a true heading.
             QTextCursor(&b.doc()).mergeBlockFormat(f);
             b.heading(1).text("H").item(2, kBullet, 1).text("a").item(3, kBullet, 2).text("b");
             b.item(4, kNumbered, 1).text("c");
         },
         nullptr, "- H\n\n# H\n\n- a\n    - b\n1. c", false},
        {"a first item keeps its first character out of HTML (fuzz)",
         [](Builder& b) { b.item(1, kBullet, 1).text("a").text(" b", marks("b")); }, nullptr,
         "- a<span style=\"white-space:pre\"><strong> b</strong></span>"},
        {"a first item that must start with HTML is a paragraph (Qt reads it so)",
         [](Builder& b) { b.item(1, kBullet, 1).text("a", marks("u")).item(1, kBullet, 1).text("b"); },
         nullptr, "<u>a</u>\n\n- b", false},
        {"item text that would start a list", [](Builder& b) { b.item(1, kBullet, 1).text("1. no"); },
         nullptr, "- 1\\. no"},
        {"item text that would be a task", [](Builder& b) { b.item(1, kBullet, 1).text("[x] no"); }, nullptr,
         "- \\[x\\] no"},
    });
}

// The fence is one backtick longer than the longest run inside, and at least three: a line of
// three gets a fence of four, a run of four gets five. A shorter fence would be closed by its own
// content. A change of language starts a new fence, while empty ordinary blocks between equal code
// blocks do not.
TEST_F(MarkdownWriter, CodeBlocksAreFencedPastTheBackticksTheyHold) {
    runCases({
        {"plain", nullptr, "```\nint a;\n  b *x*\n```\n", "```\nint a;\n  b *x*\n```"},
        {"language kept", nullptr, "```cpp\nx\n```\n", "```cpp\nx\n```"},
        {"language that is not plain ASCII is dropped (fuzz)",
         [](Builder& b) { b.code("p\u00e9").text("x"); }, nullptr, "```\nx\n```", false},
        {"holds a fence", [](Builder& b) { b.code().text("```").code().text("y"); }, nullptr,
         "````\n```\ny\n````"},
        {"holds a longer fence", [](Builder& b) { b.code().text("a ```` b"); }, nullptr,
         "`````\na ```` b\n`````"},
        {"indented code becomes fenced", nullptr, "    x\n    y\n", "```\nx\ny\n```"},
        {"empty line kept", [](Builder& b) { b.code().text("a").code().code().text("b"); }, nullptr,
         "```\na\n\nb\n```"},
        {"code blocks with only empty blocks between are one (fuzz)",
         [](Builder& b) { b.code().text("a").block().code().text("b").code("x").text("c"); }, nullptr,
         "```\na\nb\n```\n\n```x\nc\n```", false},
        {"code breaks a list", nullptr, "- a\n\n```\nx\n```\n\n- b\n", "- a\n\n```\nx\n```\n\n- b"},
    });
}

// Delimiters are used where Markdown's rules on neighbouring characters let them open and close.
// In a**(b)**c the opening pair stands between a letter and punctuation and would stay text, so
// tags are written; inside a link the same bold follows a bracket and works. Bold directly before
// italic would put three asterisks in a row, hence tags again.
TEST_F(MarkdownWriter, MarksUseDelimitersTagsOrHtmlWhereDelimitersWouldNotReadBack) {
    // Links written as HTML carry text-decoration:none, so that an underline appears just where a
    // <u> asks for it. The struck link has none and must read back without one; the underlined
    // link has both.
    runCases({
        {"delimiters", nullptr, "**b** *i* ~~s~~ ***bi***", "**b** *i* ~~s~~ ***bi***"},
        {"underline", nullptr, "a <u>b</u> c", "a <u>b</u> c"},
        {"underline with marks inside",
         [](Builder& b) {
             // One <u> spans the three runs, and within it bold and italic are tags rather than
             // delimiters. The blank before c stays inside the <em>, between two visible letters,
             // and needs no white-space style.
             para(b).text("x ").text("a ", marks("u")).text("b", marks("ub")).text(" c", marks("ui"));
         },
         nullptr, "x <u>a <strong>b</strong><em> c</em></u>"},
        {"bold around underline",
         [](Builder& b) { para(b).text("a", marks("b")).text("u", marks("bu")).text("c", marks("b")); },
         nullptr, "**a**<u><strong>u</strong></u>**c**"},
        {"link", nullptr, "[a *b*](http://x.y/z?q=1)", "[a *b*](http://x.y/z?q=1)"},
        {"link address with a blank or parenthesis",
         [](Builder& b) {
             // A blank or a parenthesis could end a bare address early, so such addresses go
             // between angle brackets. Angle brackets within an address are percent-encoded
             // instead, as the next case shows.
             para(b).text("a", marks("", "my file.txt")).text(" ").text("b", marks("", "f(1)"));
         },
         nullptr, "[a](<my file.txt>) [b](<f(1)>)"},
        {"link address with angle brackets", [](Builder& b) { para(b).text("a", marks("", "x<y>")); },
         nullptr, "[a](x%3Cy%3E)"},
        {"image", [](Builder& b) { para(b).text("see ").image("pic.png", "a cat"); }, nullptr,
         "see ![a cat](pic.png)"},
        {"image without alt text", [](Builder& b) { para(b).text("a ").image("p.png", ""); }, nullptr,
         "a <img src=\"p.png\" alt=\"\" />"},
        {"image alone without alt text", [](Builder& b) { para(b).text("a").block().image("p.png", ""); },
         nullptr, "a\n\n<span style=\"white-space:pre\"><img src=\"p.png\" alt=\"\" /></span>"},
        {"struck link in HTML",
         [](Builder& b) { para(b).text("a").text("(b", marks("bs")).text("c", marks("bs", "h")); }, nullptr,
         "a<strong><s>(b</s></strong><a href=\"h\" "
         "style=\"text-decoration:none\"><strong><s>c</s></strong></a>"},
        {"image address with a blank", nullptr, "![x](<my pic.png>)", "![x](<my pic.png>)"},
        {"inline code", nullptr, "a `b*c` and ``x`y``", "a `b*c` and ``x`y``"},
        {"delimiter that cannot open in a word",
         [](Builder& b) { para(b).text("a").text("(b)", marks("b")).text("c"); }, nullptr,
         "a<strong>(b)</strong>c"},
        {"delimiter that cannot close",
         [](Builder& b) { para(b).text("x").text("b.", marks("i")).text("c"); }, nullptr, "x<em>b.</em>c"},
        {"bold then italic would merge their delimiters",
         [](Builder& b) { para(b).text("a", marks("b")).text("b", marks("i")); }, nullptr,
         "<strong>a</strong><em>b</em>"},
        {"strikethrough in a word", [](Builder& b) { para(b).text("x").text("y", marks("s")).text("z"); },
         nullptr, "x~~y~~z"},
        {"bold inside a link", [](Builder& b) { para(b).text("a").text("(b)", marks("b", "h")); }, nullptr,
         "a[**(b)**](h)"},
        {"underlined link", [](Builder& b) { para(b).text("a ").text("l", marks("u", "h")); }, nullptr,
         "a <a href=\"h\" style=\"text-decoration:none\"><u>l</u></a>"},
        {"link in HTML keeps no underline",
         [](Builder& b) { para(b).text("a ").text("u", marks("u")).text("l", marks("", "h")); }, nullptr,
         "a <u>u</u>[l](h)"},
    });
}

// Escapes depend on the place. A > is escaped at the start of a block but not within a line; an &
// just where a letter or # follows, as it could begin an entity; a final ! because the link's
// bracket after it would turn the two into an image.
TEST_F(MarkdownWriter, PlainTextIsEscaped) {
    runCases({
        {"specials", [](Builder& b) { para(b).text("a*b<c[d\\e]f_g`h~i>j"); }, nullptr,
         "a\\*b\\<c\\[d\\\\e\\]f\\_g\\`h\\~i>j"},
        {"ampersands", [](Builder& b) { para(b).text("&amp; &#1 &x & y &"); }, nullptr,
         "\\&amp; \\&#1 \\&x & y &"},
        {"a text ending in !", [](Builder& b) { para(b).text("hi!").text("l", marks("", "u")); }, nullptr,
         "hi\\![l](u)"},
        {"block starts",
         [](Builder& b) {
             // Each block opens with something that would change its kind. "12. e" gets its
             // backslash before the dot, since escaping a digit has no meaning in Markdown; "4 g"
             // has no dot or parenthesis after the number and is left alone.
             para(b)
                 .text("# a")
                 .block()
                 .text("> b")
                 .block()
                 .text("- c")
                 .block()
                 .text("+ d")
                 .block()
                 .text("=")
                 .block()
                 .text("12. e")
                 .block()
                 .text("3) f")
                 .block()
                 .text("4 g");
         },
         nullptr, "\\# a\n\n\\> b\n\n\\- c\n\n\\+ d\n\n\\=\n\n12\\. e\n\n3\\) f\n\n4 g"},
        {"autolinks stay text", [](Builder& b) { para(b).text("www.x.org me@x.org http://x.org"); }, nullptr,
         "www\\.x.org me\\@x.org http\\://x.org"},
    });
}

// Marked text is wrapped as a whole, plain text just at its edge blanks: in "    code? no " the
// four leading blanks and the last one each get a span, and the words stay readable. Bare, those
// four blanks would also turn the line into a code block. Blanks between words need no help.
TEST_F(MarkdownWriter, BlanksAtEdgesSurviveReadingBack) {
    // "&#32;" reads back as nothing through setMarkdown (it is inserted as HTML): the edge blanks of a
    // span or a line are kept by HTML with white-space:pre instead.
    runCases({
        {"span starting with a blank", [](Builder& b) { para(b).text("a").text(" b", marks("b")); }, nullptr,
         "a<span style=\"white-space:pre\"><strong> b</strong></span>"},
        {"span ending with a tab", [](Builder& b) { para(b).text("a\t", marks("i")).text("b"); }, nullptr,
         "<span style=\"white-space:pre\"><em>a\t</em></span>b"},
        {"line with leading and trailing blanks", [](Builder& b) { para(b).text("    code? no "); }, nullptr,
         "<span style=\"white-space:pre\">    </span>code? no<span style=\"white-space:pre\"> </span>"},
        {"inner blanks stay plain", [](Builder& b) { para(b).text("a  b\tc"); }, nullptr, "a  b\tc"},
    });
}

// Qt's line separator: it breaks the line without starting a new block, so inserting it keeps the
// text in one paragraph, item or cell.
const QString kBreak(QChar(0x2028));

// A line started by a break is treated as a line start, so its "- b" is escaped and, in an item,
// indented under the text. A # heading has to fit on one line: levels one and two switch to the
// underlined form, and deeper levels, which have no such form, use <br/>. Next to an empty line or
// a block's edge, all breaks of that text become tags.
TEST_F(MarkdownWriter, HardBreaksAreABackslashAtTheEndOfTheLine) {
    runCases({
        {"in a paragraph, from either form", nullptr, "a  \nb\\\nc\n", "a\\\nb\\\nc"},
        {"in an item, the next line under the text",
         [](Builder& b) { b.item(1, kBullet, 1).text("a" + kBreak + "- b"); }, nullptr, "- a\\\n  \\- b"},
        {"in a quote", nullptr, "> **a**  \n> *b*\n", "> **a**\\\n> *b*"},
        {"blanks of a line's end", [](Builder& b) { para(b).text("a " + kBreak + " b"); }, nullptr,
         "a<span style=\"white-space:pre\"> </span>\\\n<span style=\"white-space:pre\"> </span>b"},
        {"a heading of level one or two is written setext", nullptr, "a  \nb\n===\n\nc\\\nd\n---\n",
         "a\\\nb\n===\n\nc\\\nd\n---"},
        {"deeper headings break with a tag", [](Builder& b) { b.heading(3).text("a" + kBreak + "b"); },
         nullptr, "### a<br/>b"},
        {"not in code", nullptr, "```\na  \nb\\\n```\n\n`x  \ny`\n", "```\na  \nb\\\n```\n\n`x   y`"},
        {"a backslash before the newline that is itself escaped is text", nullptr, "a\\\\\nb\n",
         "a\\\\ b"},
        {"at a block's edges and around an empty line, a tag (a backslash would be text there) (fuzz)",
         [](Builder& b) { para(b).text(kBreak + "a" + kBreak + kBreak + "b" + kBreak); }, nullptr,
         "<br/>a<br/><br/>b<br/>"},
        {"a block of breaks alone is not an HTML block (fuzz)",
         [](Builder& b) { para(b).text("x").block().text(kBreak + kBreak); }, nullptr,
         "x\n\n<span style=\"white-space:pre\"><br/><br/></span>"},
    });
}

// All three source styles come out as ---. The empty line before it matters: directly under a
// paragraph, three hyphens would make that paragraph a heading. A quoted rule loses its quote on
// reading, so neither its shape nor its second writing can match.
TEST_F(MarkdownWriter, RulesAreThreeHyphensOnTheirOwn) {
    runCases({
        {"between paragraphs", nullptr, "a\n\n***\n\nb\n", "a\n\n---\n\nb"},
        {"first and last", nullptr, "---\n\na\n\n___\n", "---\n\na\n\n---"},
        {"after a list", nullptr, "- a\n- b\n\n---\n", "- a\n- b\n\n---"},
        {"quoted (Qt reads it back unquoted)", [](Builder& b) { para(b).text("a").rule(1); }, nullptr,
         "a\n\n> ---", false, false},
        {"two in a row", [](Builder& b) { para(b).text("a").rule().rule(); }, nullptr, "a\n\n---\n\n---"},
    });
}

// The delimiter row takes the alignment from the body cells: --- for left or unset, :---: for
// centred, ---: for right. A pipe would split the cell even inside a code span, so code holding
// one is cut in three, with the pipe in a <code> tag. The parts carry equal marks and read back as
// one run of code.
TEST_F(MarkdownWriter, TablesAreGitHubTablesWithEscapedPipes) {
    using Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight;
    runCases({
        {"header, alignments and marks", nullptr,
         "| h1 | *h2* | h3 |\n|:--|:-:|--:|\n| a **b** | c | `d` |\n| e |  | f |\n",
         "| h1 | *h2* | h3 |\n| --- | :---: | ---: |\n| a **b** | c | `d` |\n| e | | f |"},
        {"between paragraphs", nullptr, "p\n\n| a |\n|---|\n| b |\n\nq\n",
         "p\n\n| a |\n| --- |\n| b |\n\nq"},
        // md4c keeps the backslash of an escaped pipe in a table's code span: Qt's code text is x\|y.
        {"pipes in text, in code and in a link", nullptr, "| a \\| b | `x\\|y` |\n|---|---|\n| [l\\|m](u) | z |\n",
         "| a \\| b | `x\\`<code>\\|</code>`y` |\n| --- | --- |\n| [l\\|m](u) | z |"},
        {"a pipe in code",
         [](Builder& b) { b.table(2, 1).text("x").cell(1, 0).text("a|b", marks("c")).after().text("p"); },
         nullptr, "| x |\n| --- |\n| `a`<code>\\|</code>`b` |\n\np"},
        {"only a header", [](Builder& b) { b.table(1, 2).text("a").cell(0, 1).text("b"); }, nullptr,
         "| a | b |\n| --- | --- |"},
        {"a line break and a second block in a cell",
         [](Builder& b) {
             b.table(2, 1).text("h").cell(1, 0).text("a" + kBreak + "b");
             // The cursor is still in the cell, so this adds a second block there. A table row
             // must stay on one line, so the end of a block is written as <br/> like a break; two
             // blocks come back as one, and the shape differs.
             b.block().text("c");
         },
         nullptr, "| h |\n| --- |\n| a<br/>b<br/>c |", false},
        {"a cell that starts like a block", [](Builder& b) { b.table(2, 1, {AlignRight}).text("# h").cell(1, 0).text("- x"); },
         nullptr, "| \\# h |\n| ---: |\n| \\- x |"},
        {"empty cells", [](Builder& b) { b.table(2, 2, {AlignLeft, AlignHCenter}).cell(1, 1).text("x"); },
         nullptr, "| | |\n| --- | :---: |\n| | x |"},
    });
}

// A seeded generator of documents with random marks, lists, quotes, code and awkward characters.
class Generator {
  public:
    // The same seed gives the same document again with the same standard library, so the seed
    // printed on a failure is enough to rebuild it.
    explicit Generator(unsigned seed) : rng_(seed) {}

    void build(Builder& b) {
        // Qt drops the block kind of a document's first block when it begins with inline HTML (a list
        // item or heading with an underline first, say): the documents start with a paragraph.
        b.block().text("start");
        const int groups = pick(1, 6);
        for (int g = 0; g < groups; ++g) {
            // One group in five is quoted, one or two levels deep. Code, lists and paragraphs use
            // this; headings, rules and tables ignore it.
            const int quote = pick(0, 4) == 0 ? pick(1, 2) : 0;
            switch (pick(0, 6)) {
                case 0: {
                    const int lines = pick(1, 3);
                    // Chosen once for the group, so its lines share a language and end up in one
                    // fence.
                    const QString language = pick(0, 2) == 0 ? "py" : "";
                    for (int i = 0; i < lines; ++i) {
                        b.code(language);
                        // code() has no quote argument, so the quote is added to the new block
                        // before its text goes in.
                        if (quote) setQuote(b, quote);
                        // md4c turns a tab that starts a code line into blanks: not the writer's to keep.
                        QString line = word(pick(0, 12));
                        if (line.startsWith('\t')) line[0] = 'x';
                        b.text(line);
                    }
                    break;
                }
                case 1:
                    b.heading(pick(1, 6));  // Qt reads a quoted heading back unquoted
                    inlines(b);
                    break;
                case 2:
                // Two of the seven values lead here, which makes lists twice as likely as any
                // other kind.
                case 3: {
                    const int items = pick(1, 5);
                    int depth = 0;
                    for (int i = 0; i < items; ++i) {
                        // The first item gets depth 1, as pick(1, 1) has no choice. After an item
                        // of depth 2 the next may have 1, 2 or 3, so a level is never skipped on
                        // the way down.
                        depth = pick(1, depth + 1);
                        const bool numbered = pick(0, 2) == 0;
                        auto marker = QTextBlockFormat::MarkerType::NoMarker;
                        // Numbered items get no marker: the writer would turn them into bullets
                        // and the document would not come back the same.
                        if (!numbered && pick(0, 3) == 0) {
                            marker = pick(0, 1) ? QTextBlockFormat::MarkerType::Checked
                                                : QTextBlockFormat::MarkerType::Unchecked;
                        }
                        // A fresh number per item gives each its own list, so style and depth take
                        // effect every time; item() would ignore them for a list it already knows.
                        b.item(nextList_++, numbered ? kNumbered : kBullet, depth, marker, quote);
                        inlines(b);
                    }
                    break;
                }
                case 4:
                    b.quote(quote);
                    inlines(b);
                    break;
                case 5:
                    b.rule();  // Qt reads a quoted rule back unquoted
                    break;
                default: {
                    const int rows = pick(1, 3), columns = pick(1, 3);
                    std::vector<Qt::Alignment> align;
                    for (int c = 0; c < columns; ++c)
                        align.push_back(std::vector<Qt::Alignment>{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}[pick(0, 2)]);
                    b.table(rows, columns, align);
                    for (int r = 0; r < rows; ++r) {
                        for (int c = 0; c < columns; ++c) {
                            b.cell(r, c);
                            inlines(b);
                        }
                    }
                    // Without this the next group's block would be inserted inside the last cell.
                    b.after();
                }
            }
        }
    }

  private:
    // Both ends are included and lo must not exceed hi. pick(0, n) == 0 is true once in n + 1
    // times, so pick(0, 3) == 0 means one in four.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Works on the last block of the document, so it must follow directly on the call that made
    // that block. The format is read first and written back with the quote added, which keeps the
    // code properties.
    static void setQuote(Builder& b, int quote) {
        QTextCursor c(&b.doc());
        c.movePosition(QTextCursor::End);
        QTextBlockFormat f = c.blockFormat();
        f.setProperty(QTextFormat::BlockQuoteLevel, quote);
        c.setBlockFormat(f);
    }

    // Takes about one character in three from the awkward set, so special characters often stand
    // beside letters and blanks. A length of 0 gives an empty string, which code lines use.
    QString word(int n) {
        static const QString awkward = "ab cd*_[]<>&#!`~\\-+=.1:/@w\t|()";  // | matters in tables
        static const QString plain = "abcdefgh wxyz 0123";
        QString s;
        for (int i = 0; i < n; ++i) {
            const QString& from = pick(0, 2) == 0 ? awkward : plain;
            s += from[pick(0, from.size() - 1)];
        }
        return s;
    }

    // Adds one to five runs to the current block. A break can stand before any run and after the
    // last, so breaks at both edges and several in a row do occur.
    void inlines(Builder& b) {
        const int runs = pick(1, 5);
        for (int r = 0; r < runs; ++r) {
            if (pick(0, 6) == 0) b.text(kBreak);  // a line break, at the start too
            if (pick(0, 15) == 0) {
                // The name with a blank calls for the bracketed address form, and an empty alt
                // text for an <img> tag.
                b.image(pick(0, 1) ? "a.png" : "my pic.png", word(pick(0, 3)));
                continue;
            }
            QString m;
            // Each mark is drawn on its own with a chance of one in four, so unmarked text and all
            // five marks together are both possible.
            for (char c : std::string("bisuc")) {
                if (pick(0, 3) == 0) m += c;
            }
            static const QStringList hrefs = {"http://x.y/a", "a b", "p(q)", "<z>", "x&y"};
            const QString href = pick(0, 5) == 0 ? hrefs[pick(0, hrefs.size() - 1)] : QString();
            QString text = word(pick(1, 8));
            // Ensures that a text run has at least one visible character; a run of nothing but
            // blanks or tabs gets an x at its end.
            if (text.trimmed().isEmpty()) text += "x";
            b.text(text, marks(m, href));
        }
        if (pick(0, 10) == 0) b.text(kBreak);  // and at the end
    }

    std::mt19937 rng_;
    // Starts at 0 with each generator, which fits because the test pairs every generator with a
    // new builder and its empty list map.
    int nextList_ = 0;
};

// Qt reads a list item back as a list at the nesting the Markdown gives it; the generator nests each
// item at most one level below the one before, so list depth survives; code marks inside a code block
// are not the writer's concern.
TEST_F(MarkdownWriter, GeneratedDocumentsReadBackAsTheSameDocument) {
    // Stops after five documents that read back differently, so that one broken rule does not
    // print hundreds of them.
    int failures = 0;
    for (unsigned seed = 1; seed <= 400 && failures < 5; ++seed) {
        Builder b;
        Generator(seed).build(b);
        const std::string written = markdownFromDocument(b.doc());
        const std::string expected = shape(b.doc());
        const std::string back = readBack(written);
        // Compares the shapes, not the documents, so differences that Markdown cannot hold, such
        // as empty paragraphs, do not count.
        if (back != expected) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << "\n--- markdown:\n"
                          << written << "\n--- document:\n"
                          << expected << "--- read back:\n"
                          << back;
        }
        // Writing what was read back gives the same text again.
        QTextDocument again;
        importMarkdown(again, QString::fromStdString(written));
        // A mismatch here fails the test too but does not count towards the five.
        EXPECT_EQ(markdownFromDocument(again), written) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tavrick::gui
