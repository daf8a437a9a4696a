// Feeds arbitrary Markdown to the editor's import and writer: what the writer gives must read back and
// be written again unchanged (import, write, import, write reaches a fixed point), without a crash.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "gui/pages/todos/markdown_writer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTextDocument first;
    first.setMarkdown(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    const std::string written = tavrick::gui::markdownFromDocument(first);
    QTextDocument second;
    second.setMarkdown(QString::fromStdString(written));
    if (tavrick::gui::markdownFromDocument(second) != written) std::abort();
    return 0;
}
