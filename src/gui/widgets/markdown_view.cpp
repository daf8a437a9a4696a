/*
 * Shows Markdown at its full height, so that the page around it scrolls and not the view. New text
 * or a new width leads to fitHeight(), which wraps the document and fixes the widget's height to
 * it; the size hints then report that height to the layout.
 */
#include "gui/widgets/markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>

namespace tavrick::gui {

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent) {
    // With both kinds of opening off, a click only emits anchorClicked, and the handler below
    // decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Keyboard selection gives the text a caret, so a reader reaching it with Tab sees where it is.
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QTextBrowser{background:transparent;border:none;padding:0;}"));
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (onLink && opens(url)) onLink(url);
    });
}

bool MarkdownView::opens(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// The base class would read local files for images; an empty answer leaves them without data.
QVariant MarkdownView::loadResource(int, const QUrl&) { return {}; }

void MarkdownView::setMarkdownText(const QString& md) {
    // Text that is the same is not parsed again, which also keeps the reader's selection.
    if (md == source_) return;
    source_ = md;
    document()->setMarkdown(md, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                QTextDocument::MarkdownNoHTML));
    fitHeight();
}

void MarkdownView::fitHeight() {
    // setFixedHeight can bring a resize event while this runs; the flag stops it from entering
    // again.
    if (fitting_) return;
    fitting_ = true;
    document()->setTextWidth(viewport()->width());
    // The cast drops the fraction and 2 makes up for it: a height of 100.6 gives 102.
    const int h = static_cast<int>(document()->size().height()) + 2;
    if (height() != h) setFixedHeight(h);
    fitting_ = false;
}

QSize MarkdownView::sizeHint() const { return {200, height()}; }
QSize MarkdownView::minimumSizeHint() const { return {50, height()}; }

void MarkdownView::resizeEvent(QResizeEvent* e) {
    QTextBrowser::resizeEvent(e);
    // Only the width changes the wrapping; a change of height is mostly fitHeight's own.
    if (e->size().width() != e->oldSize().width()) fitHeight();
}

}  // namespace tavrick::gui
