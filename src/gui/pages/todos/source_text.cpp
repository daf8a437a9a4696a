/*
 * Maps the raw details text to the form the source editor holds and carries an edit back. One pass
 * over raw builds both the shown text and a table of offsets into raw. Splicing compares the shown
 * text before and after the edit, then uses that table to cut raw.
 */
#include "gui/pages/todos/source_text.h"

#include <QTextDocument>
#include <vector>

namespace tavrick::gui {
namespace {

const QChar kParagraph(0x2029);

// sourceShown(raw), and for each of its characters where it starts in raw (and raw's end last).
QString shownWithOrigins(const QString& raw, std::vector<qsizetype>& origin) {
    QString out;
    origin.clear();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        origin.push_back(i);
        const QChar c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else if (c == '\r' || c == kParagraph) {
            out += '\n';
        } else {
            out += c;
        }
    }
    origin.push_back(raw.size());
    return out;
}

}  // namespace

QString sourceShown(const QString& raw) {
    std::vector<qsizetype> origin;
    return shownWithOrigins(raw, origin);
}

QString sourceHeld(const QTextDocument& doc) {
    return doc.toRawText().replace(kParagraph, '\n');
}

QString spliceSourceEdit(const QString& raw, const QString& before, const QString& after) {
    std::vector<qsizetype> origin;
    if (shownWithOrigins(raw, origin) != before) return after;  // the editor holds something else
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < most && before[head] == after[head]) ++head;
    // The tail stops at most - head so that it can't overlap the head when characters repeat.
    qsizetype tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    // With raw "a\r\nb", origin is 0, 1, 3, 4. Appending "c" gives head 3 and tail 0, so both cuts
    // fall at 4 and the CRLF survives.
    const qsizetype from = origin[size_t(head)], to = origin[size_t(before.size() - tail)];
    return raw.left(from) + after.mid(head, after.size() - tail - head) + raw.mid(to);
}

}  // namespace tavrick::gui
