// The outline read back by Qt's Markdown reader, as the preview reads it (and with HTML allowed, as
// other readers of an exported file may): journal text of any shape stays the text of its own list
// item, with no heading, quote, nested list, emphasis, link, code or HTML made of it.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "gui/qt_env.h"
#include "journal/recap_outline.h"

namespace tavrick::gui {
namespace {

// Each non-empty block as "h1:text", "li:text" or "p:text"; a list item's text with any styled run
// (emphasis, link, code, strikethrough) or inside a quote is marked "styled".
std::vector<std::string> blocksOf(const QTextDocument& doc) {
    std::vector<std::string> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty()) continue;
        std::string kind = "p";
        if (int level = b.blockFormat().headingLevel()) {
            kind = "h" + std::to_string(level);
        } else if (b.textList()) {
            kind = "li";
            if (b.textList()->format().indent() > 1) kind = "nested li";
        }
        if (b.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel)) kind += " quote";
        if (kind == "li") {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.fontItalic() || f.fontWeight() > QFont::Normal || f.isAnchor() || f.fontStrikeOut() ||
                    f.fontFixedPitch())
                    kind = "styled li";
            }
        }
        out.push_back(kind + ":" + b.text().toStdString());
    }
    return out;
}

TEST(RecapOutlineRendered, JournalTextStaysTheTextOfItsItem) {
    test::qtApp();
    // No bare web address among them: a reader may make it a link, which is no structure of the text.
    const char* titles[] = {
        "# of users doubled", "> quoted", "- dash", "+ plus", "* star", "---", "***", "___", "1. first",
        "12) twelfth", "*x* and _y_", "**bold** __too__", "[link](notes/page.md)", "![img](a.png)",
        "<b>bold</b>", "<notes/page.md>", "`code`", "~~gone~~", "C:\\temp\\*x*", "snake_case_name stays",
        "# 数据 *迁移* 完成",
    };
    const QTextDocument::MarkdownFeatures dialects[] = {
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML),
        QTextDocument::MarkdownDialectGitHub};
    for (const char* title : titles) {
        journal::Recap r{"", "2026-03-10", "UTC", "en", "", "", {{"note", "1", title, "", "", {}, ""}}, "", "", ""};
        for (auto dialect : dialects) {
            QTextDocument doc;
            doc.setMarkdown(QString::fromStdString(journal::outline(r)), dialect);
            EXPECT_EQ(blocksOf(doc), (std::vector<std::string>{"h1:Work report 2026-03-10", "h2:Notes",
                                                              std::string("li:") + title}))
                << title << "\n"
                << journal::outline(r);
        }
    }
}

}  // namespace
}  // namespace tavrick::gui
