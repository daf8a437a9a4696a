// The editor's Markdown writer: walks the document's blocks, lists and tables and writes each construct
// in one fixed form that Qt's own importer (setMarkdown, md4c with the GitHub dialect) reads back as the
// same document; markdown_line writes the inline content of each block.
#include "gui/pages/todos/markdown_writer.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <vector>

#include "gui/pages/todos/markdown_line.h"

namespace tavrick::gui {
namespace {

using markdown::Cell;
using markdown::cellsOf;
using markdown::hasLineBreak;
using markdown::inlineLines;
using markdown::isBlank;
using markdown::kLineBreak;

bool isCodeBlock(const QTextBlockFormat& f) {
    return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage);
}

int quoteLevel(const QTextBlockFormat& f) {
    return std::max(0, f.intProperty(QTextFormat::BlockQuoteLevel));
}

bool numbered(QTextListFormat::Style s) {
    return s == QTextListFormat::ListDecimal || s == QTextListFormat::ListLowerAlpha ||
           s == QTextListFormat::ListUpperAlpha || s == QTextListFormat::ListLowerRoman ||
           s == QTextListFormat::ListUpperRoman;
}

// A GitHub table: the first row is the header (Qt makes its text bold, which is not a mark), the
// alignment of a column is its body cells' (Qt leaves the header's unset). A cell's blocks are its lines.
QString writeTable(const QTextTable& table) {
    const int rows = table.rows(), columns = table.columns();
    QString out;
    for (int r = 0; r < rows; ++r) {
        QString row = "|";
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table.cellAt(r, c);
            std::vector<Cell> cells;
            if (cell.row() == r && cell.column() == c) {
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    const QTextBlock b = it.currentBlock();
                    if (!b.isValid()) continue;
                    std::vector<Cell> line = cellsOf(b, r == 0);
                    if (!cells.empty() && !line.empty()) {
                        Cell lineBreak;
                        lineBreak.ch = kLineBreak;
                        cells.push_back(lineBreak);
                    }
                    cells.insert(cells.end(), line.begin(), line.end());
                }
            }
            const QString text = inlineLines(cells, {}, {}, r == 0, false, true, true);
            row += " " + text + (text.isEmpty() ? "|" : " |");
        }
        out += (r ? "\n" : "") + row;
        if (r == 0) {
            QString rule = "\n|";
            for (int c = 0; c < columns; ++c) {
                Qt::Alignment a;
                for (int b = rows > 1 ? 1 : 0; b < rows && !a; ++b) {
                    a = table.cellAt(b, c).firstCursorPosition().blockFormat().alignment() &
                        (Qt::AlignHCenter | Qt::AlignRight);
                }
                rule += a & Qt::AlignHCenter ? " :---: |" : a & Qt::AlignRight ? " ---: |" : " --- |";
            }
            out += rule;
        }
    }
    return out;
}

}  // namespace

std::string markdownFromDocument(const QTextDocument& doc) {
    QStringList blocks;                  // written blocks, each with its own separator before it
    std::vector<bool> listItem;          // whether each written block is a list item
    std::vector<int> quoteLevels;        // and its quote level
    std::vector<QString> codeInfo;       // for a code block its language (null for other blocks)
    std::vector<QStringList> codeLines;  // and its lines

    // The list run being written: per nesting level, whether it counts numbers and the last number.
    struct Level {
        bool numbered;
        int count;
    };
    std::vector<Level> levels;

    auto add = [&](const QString& block, int quote) {
        blocks += block;
        listItem.push_back(false);
        quoteLevels.push_back(quote);
        codeInfo.push_back(QString());
        codeLines.push_back({});
        levels.clear();
    };

    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (QTextTable* table = QTextCursor(b).currentTable()) {
            add(writeTable(*table), 0);
            b = table->lastCursorPosition().block();
            continue;
        }
        const QTextBlockFormat bf = b.blockFormat();
        const int quote = quoteLevel(bf);
        const QString quotePrefix = QString("> ").repeated(quote);
        const bool continuesList = !listItem.empty() && listItem.back() && quoteLevels.back() == quote;

        if (isCodeBlock(bf)) {
            // Consecutive code blocks of one quote level and language are the lines of one block.
            const QString language = bf.stringProperty(QTextFormat::BlockCodeLanguage);
            QStringList lines;
            QTextBlock last = b;
            for (QTextBlock c = b; c.isValid(); c = c.next()) {
                const QTextBlockFormat cf = c.blockFormat();
                if (!isCodeBlock(cf) || quoteLevel(cf) != quote ||
                    cf.stringProperty(QTextFormat::BlockCodeLanguage) != language)
                    break;
                lines += c.text()
                             .replace(kLineBreak, '\n')
                             .replace(QChar(0), QChar::ReplacementCharacter)
                             .split('\n');
                last = c;
            }
            b = last;
            // The language follows the opening fence; Qt reads it back as Latin-1, so only plain ASCII
            // (without a backtick, which would end the fence) survives.
            QString info = language.trimmed();
            for (QChar ch : info) {
                if (ch.unicode() <= ' ' || ch.unicode() > '~' || ch == '`') {
                    info.clear();
                    break;
                }
            }
            if (info.isNull()) info = "";
            // Fences with nothing written between them read back as one block.
            if (!codeInfo.empty() && !codeInfo.back().isNull() && codeInfo.back() == info &&
                quoteLevels.back() == quote) {
                lines = codeLines.back() + lines;
                blocks.pop_back();
                listItem.pop_back();
                quoteLevels.pop_back();
                codeInfo.pop_back();
                codeLines.pop_back();
            }
            QString fence = "```";
            while (lines.join('\n').contains(fence)) fence += '`';
            QString out = quotePrefix + fence + info;
            for (const QString& line : lines) out += "\n" + quotePrefix + line;
            out += "\n" + quotePrefix + fence;
            blocks += out;
            listItem.push_back(false);
            quoteLevels.push_back(quote);
            codeInfo.push_back(info);
            codeLines.push_back(lines);
            levels.clear();
            continue;
        }

        if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            add(QString("> ").repeated(quote) + "---", quote);
        if (b.text().isEmpty()) continue;  // Markdown has no empty paragraphs, headings or items

        QTextList* list = b.textList();
        // Qt's import keeps a list open after an item that holds a heading and nests every later list one
        // level too deep: an item is written without its heading level.
        const int heading = list ? 0 : std::min(bf.headingLevel(), 6);
        const std::vector<Cell> cells = cellsOf(b, bf.headingLevel() > 0);
        QString marker;
        QString indent;
        if (list) {
            if (!continuesList) levels.clear();
            const int depth = std::clamp(list->format().indent(), 1, int(levels.size()) + 1);
            levels.resize(depth, Level{false, 0});
            const bool task = bf.marker() == QTextBlockFormat::MarkerType::Checked ||
                              bf.marker() == QTextBlockFormat::MarkerType::Unchecked;
            const bool counts = !task && numbered(list->format().style());
            Level& level = levels[depth - 1];
            level.count = counts && level.numbered ? level.count + 1 : 1;
            level.numbered = counts;
            indent = QString(4 * (depth - 1), ' ');
            if (task) {
                marker = bf.marker() == QTextBlockFormat::MarkerType::Checked ? "- [x] " : "- [ ] ";
            } else if (counts) {
                marker = QString::number(level.count) + ". ";
            } else {
                marker = "- ";
            }
        } else {
            levels.clear();
        }
        // A heading's line breaks: an ATX heading is one line, so levels 1 and 2 become setext headings
        // and deeper ones break with <br/>.
        const bool setext = heading > 0 && heading <= 2 && hasLineBreak(cells);
        if (heading > 0 && !setext) marker += QString(heading, '#') + " ";
        const QString cont = quotePrefix + indent + QString(marker.size(), ' ');
        // Qt's import gives the document's first block the format of inline HTML that starts it, so a
        // first heading, item or quote keeps its first character in Markdown form where it can; where
        // it cannot, the block is written as the paragraph Qt would read.
        const bool first = blocks.isEmpty() && (!marker.isEmpty() || quote > 0 || setext);
        const bool keepFirst =
            first && !cells.empty() && !cells[0].underline && !isBlank(cells[0].ch) && !cells[0].image;
        QString text = inlineLines(cells, marker, cont, heading > 0, keepFirst, heading > 2);
        bool item = list != nullptr;
        if (first && text.mid(marker.size()).startsWith('<')) {
            text = inlineLines(cells, {}, {}, false);
            item = false;
            levels.clear();
        } else {
            text.prepend(quotePrefix + indent);
            if (setext) text += "\n" + quotePrefix + (heading == 1 ? "===" : "---");
        }
        blocks += text;
        codeInfo.push_back(QString());
        codeLines.push_back({});
        listItem.push_back(item);
        quoteLevels.push_back(item || !first ? quote : 0);
    }

    QString out;
    for (int i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            out += listItem[i] && listItem[i - 1] && quoteLevels[i] == quoteLevels[i - 1] ? "\n" : "\n\n";
        out += blocks[i];
    }
    return out.toStdString();
}

}  // namespace tavrick::gui
