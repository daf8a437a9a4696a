// The shared Markdown view's links: one rule for every view (the Recaps preview, the journal and todo
// detail panes), checked on real clicks. Only web and mail addresses leave the application.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include "gui/qt_env.h"
#include "gui/widgets/markdown_view.h"

namespace tavrick::gui {
namespace {

// Each address is tried twice, through the static rule and through a real click, so the click
// handling cannot drift away from the rule.
TEST(MarkdownViewLinks, OnlyWebAndMailLinksOpenWhenClicked) {
    test::qtApp();
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/a?b=c", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/x", true},
        {"mailto:me@example.org", true},
        {"file:///etc/passwd", false},
        {"FILE:///home/me/.ssh/id_ed25519", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hello", false},
        {"ftp://example.org/x", false},
        {"smb://host/share", false},
        {"vscode://file/etc/hosts", false},
        {"tavrick-helper:run", false},
        {"relative/path.md", false},
        {"//example.org/no-scheme", false},
    };
    MarkdownView view(nullptr);
    view.resize(600, 200);
    view.show();
    std::vector<std::string> opened;
    // The callback collects the addresses here, so the test can count them.
    view.onLink = [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MarkdownView::opens(QUrl(QString::fromUtf8(c.url))), c.opens);
        // Emptied for each case, so the size below counts this click alone.
        opened.clear();
        view.setMarkdownText(QStringLiteral("[the link text](%1)").arg(QString::fromUtf8(c.url)));
        QTextCursor at(view.document());
        // The document holds the rendered text, without brackets or address. Position 4 is
        // therefore just after "the ", inside the link.
        at.setPosition(4);
        // A click beside the link would open nothing either, and the refused addresses would then
        // pass without having been tested.
        ASSERT_TRUE(view.anchorAt(view.cursorRect(at).center()).size() > 0) << "the click lands on the link";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.cursorRect(at).center());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tavrick::gui
