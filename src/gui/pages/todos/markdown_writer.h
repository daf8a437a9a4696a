// Markdown written from the todo editor's formatted document, in one fixed form: what reaches the
// database as a todo's details must not depend on Qt's own writer.
#pragma once

#include <string>

class QTextDocument;

namespace tavrick::gui {

std::string markdownFromDocument(const QTextDocument& doc);

}  // namespace tavrick::gui
