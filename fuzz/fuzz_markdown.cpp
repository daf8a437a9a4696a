// Feeds arbitrary Markdown to the editor's import and writer: what the writer gives must read back and
// be written again unchanged (import, write, import, write reaches a fixed point), without a crash; and
// the editor's check of what the formatted view keeps runs on it.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "gui/pages/todos/markdown_import.h"
#include "gui/pages/todos/markdown_writer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QTextDocument first;
    tavrick::gui::importMarkdown(first, input);
    const std::string written = tavrick::gui::markdownFromDocument(first);
    QTextDocument second;
    tavrick::gui::importMarkdown(second, QString::fromStdString(written));
    if (tavrick::gui::markdownFromDocument(second) != written) std::abort();
    (void)tavrick::gui::formattedViewKeeps(input);
    return 0;
}
