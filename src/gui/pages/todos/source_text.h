// The details as the Markdown source editor (a QPlainTextEdit) holds them. Its document makes CR, CRLF,
// LF and U+2029 alike into block separators, and its toPlainText() also turns a no-break space into a
// space and U+2028 into a line feed: the stored text is compared with what the editor holds, not with
// toPlainText(), and an edit is spliced into the stored text so that only the edited stretch changes.
#pragma once

#include <QString>

class QTextDocument;

namespace tavrick::gui {

// What the source editor holds after setPlainText(raw), its block separators read as line feeds.
QString sourceShown(const QString& raw);
// What the source editor's document holds, its block separators read as line feeds.
QString sourceHeld(const QTextDocument& doc);
// The stored text after an edit turned `before` (what the editor held for raw) into `after`: the
// stretch the edit left alone at either end keeps raw's own characters.
QString spliceSourceEdit(const QString& raw, const QString& before, const QString& after);

}  // namespace tavrick::gui
