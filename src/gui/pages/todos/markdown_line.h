// One line of the todo editor's Markdown: a block's characters with the marks the writer knows, and
// their inline Markdown, written in one fixed form and read back until Qt reads it as the same characters.
#pragma once

#include <QChar>
#include <QString>
#include <vector>

class QTextBlock;

namespace tavrick::gui::markdown {

inline const QChar kLineBreak(0x2028);

// One character of a block with the marks the writer knows.
struct Cell {
    QChar ch;
    bool bold = false, italic = false, strike = false, underline = false, code = false;
    QString href;
    bool image = false;
    QString src, alt;
};

// The characters of a block; in a heading (or a table's header row) bold is the block's, not a mark.
std::vector<Cell> cellsOf(const QTextBlock& block, bool heading);
bool isBlank(QChar c);
bool hasLineBreak(const std::vector<Cell>& cells);

// The inline content of a block, line by line: a line break inside a block is a hard break, or <br/>
// where a line cannot end (an ATX heading, a table cell). The marker begins the first line
// (read back with it), cont every other; keepFirst keeps the first character out of HTML; oneLine breaks
// lines with <br/>; table escapes the pipes that would end a cell.
QString inlineLines(const std::vector<Cell>& cells, const QString& marker, const QString& cont, bool heading,
                    bool keepFirst = false, bool oneLine = false, bool table = false);

}  // namespace tavrick::gui::markdown
