#include "gui/pages/todos/markdown_writer.h"

#include <QTextDocument>

namespace tavrick::gui {

// Placeholder until the writer lands: plain text only.
std::string markdownFromDocument(const QTextDocument& doc) { return doc.toPlainText().toStdString(); }

}  // namespace tavrick::gui
