// Markdown read into the todo editor's formatted document, and the check that the formatted view can
// keep what it reads.
#pragma once

#include <QString>

class QTextDocument;

namespace tavrick::gui {

// Replaces the document's content with the Markdown, as setMarkdown reads it but with each hard line
// break kept as a line separator inside its paragraph (setMarkdown makes it a paragraph break). Loading
// is never an undo step. False when a hard break could not be placed: the document then holds
// setMarkdown's own reading.
bool importMarkdown(QTextDocument& doc, const QString& markdown);

// Whether editing the Markdown in the formatted view keeps everything it says: its hard breaks are
// placed, and the writer's text for the document reads back as the same document.
bool formattedViewKeeps(const QString& markdown);

}  // namespace tavrick::gui
