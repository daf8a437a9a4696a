/*
 * Shows one journal entry in a fixed set of widgets that the constructor builds once and render()
 * refills. Each render restyles the texts, looks the selected id up among the entries, and shows
 * either the scroll area with the entry or a hint in its place. Fields an entry lacks are hidden
 * rather than removed. The scroll area's object name records which entry is on show, and that
 * decides when the view jumps back to the top.
 */
#include "gui/pages/journal/detail_pane.h"

#include <algorithm>

#include <QDesktopServices>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/widgets/language.h"
#include "gui/widgets/markdown_view.h"
#include "locales/messages.h"

namespace tavrick::gui {



DetailPane::DetailPane(QWidget* parent, viewContext ctx) : DetailFrame(parent), ctx_(std::move(ctx)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    heading_ = new Text(this, 10, true, Role::Muted, 1.3);
    none_ = new Text(this, 13, false, Role::Muted);
    none_->setWordWrap(true);
    col->addWidget(heading_);
    col->addWidget(none_);

    scroll_ = new QScrollArea(this);
    // The body follows the viewport's width, so the wrapped texts flow anew on a resize instead of
    // needing a sideways scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to its texts
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(18);
    // For the texts that come from the entry itself; the headings and the two placeholder texts
    // stay plain labels.
    auto selectable = [](Text* t) {
        t->setWordWrap(true);
        t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        t->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, to be read or copied
        t->setCursor(Qt::IBeamCursor);
        return t;
    };
    summary_ = selectable(new Text(body, 24, true, Role::Text));
    time_ = selectable(new Text(body, 12, false, Role::Muted));
    kind_ = selectable(new Text(body, 12, true, Role::Accent));
    project_ = selectable(new Text(body, 11, false, Role::Muted));
    tags_ = selectable(new Text(body, 13, false, Role::Accent));
    details_ = new MarkdownView(body);
    details_->setObjectName(QStringLiteral("details"));
    // With no hook set a link does nothing, and the hook's result is ignored.
    details_->onLink = [this](const QUrl& url) {
        if (ctx_.state.hooks.openURL) (void)ctx_.state.hooks.openURL(url.toString().toStdString());
    };
    noDetails_ = new Text(body, 13, false, Role::Muted);
    sourceHeading_ = new Text(body, 10, true, Role::Muted, 1.3);
    source_ = selectable(new Text(body, 12, false, Role::Text));
    // The order here is the order on screen. A new Text also belongs in the restyle list of
    // render().
    for (QWidget* w : std::initializer_list<QWidget*>{summary_, time_, kind_, project_, tags_, details_, noDetails_,
                                                      sourceHeading_, source_})
        inner->addWidget(w);
    // Takes up the spare height, so a short entry stays at the top.
    inner->addStretch(1);
    scroll_->setWidget(body);
    col->addWidget(scroll_, 1);
}

void DetailPane::render() {
    const app& a = ctx_.state;
    const Theme& t = theme();
    // Done before the early return, so hidden texts follow the theme too. details_ is not a Text
    // and gets its colours through its palette below.
    for (Text* x : {heading_, none_, summary_, time_, kind_, project_, tags_, noDetails_, sourceHeading_, source_})
        x->restyle(t);
    setTextIfChanged(heading_, qs(locales::EntryDetails()));
    auto it = std::find_if(a.journal.entries.begin(), a.journal.entries.end(), [&](const journal::Entry& e) { return e.ID == a.journal.selected; });
    // An empty selection counts as none, whatever the search found; the iterator is read only once
    // found holds.
    const bool found = !a.journal.selected.empty() && it != a.journal.entries.end();
    setVisibleIfChanged(none_, !found);
    setVisibleIfChanged(scroll_, found);
    if (!found) {
        setTextIfChanged(none_, qs(locales::SelectAnEntryToReadItsStory()));
        // Forgets the entry, so that picking the same one again starts at its top.
        setObjectNameIfChanged(scroll_, QString());
        return;
    }
    const journal::Entry& e = *it;
    const QString key = QStringLiteral("detail-") + qs(e.ID);
    // A render of the same entry keeps the reader's scroll position; going from detail-a to
    // detail-b resets it.
    if (scroll_->objectName() != key) {
        scroll_->setObjectName(key);
        scroll_->verticalScrollBar()->setValue(0);
    }
    setTextIfChanged(summary_, qs(e.Summary));
    setTextIfChanged(time_, qs(displayTime(e) + "\n" + e.Timezone));
    setTextIfChanged(kind_, qs(kindLabel(e.Kind)));
    setVisibleIfChanged(project_, !e.Project.empty());
    setTextIfChanged(project_, qs(e.Project));
    setVisibleIfChanged(tags_, !e.Tags.empty());
    setTextIfChanged(tags_, tagLine(e.Tags));
    setVisibleIfChanged(details_, !e.Details.empty());
    setVisibleIfChanged(noDetails_, e.Details.empty());
    // Without details the view is hidden and keeps its old text, so nothing is parsed for it.
    if (!e.Details.empty()) {
        details_->setMarkdownText(qs(e.Details));
        setAccessibleNameIfChanged(details_, qs(locales::EntryDetailsText()));
        QPalette p = details_->palette();
        // The palette is replaced only when the text colour differs, which spares the view a
        // palette change on most renders.
        if (p.color(QPalette::Text) != t.text) {
            p.setColor(QPalette::Text, t.text);
            p.setColor(QPalette::Link, t.accent);
            details_->setPalette(p);
        }
    }
    setTextIfChanged(noDetails_, qs(locales::NoAdditionalDetails()));
    setVisibleIfChanged(sourceHeading_, !e.SourceRef.empty());
    setVisibleIfChanged(source_, !e.SourceRef.empty());
    setTextIfChanged(sourceHeading_, qs(locales::Source()));
    setTextIfChanged(source_, qs(e.SourceRef));
}

}  // namespace tavrick::gui
