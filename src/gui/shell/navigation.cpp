/*
 * Shows the page and tag navigation and turns clicks into changes of the app state. The Sidebar
 * constructor builds the fixed widgets once, and render() then pushes labels, counts and selection
 * into them. Clicks take the opposite way: a handler changes the state and calls
 * ctx_.invalidate(), which leads back to render(). Tag rows come and go with the counts, so
 * renderTags() keeps them in rows_ by key, reuses them between renders and makes new ones in
 * batches.
 */
#include "gui/shell/navigation.h"

#include <set>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// Index i means the same page here, in kIcons and in navLabel(), so a change to one has to be made
// in all three and in the size of nav_.
const char* const kPages[3] = {"journal", "todos", "recaps"};
constexpr int kTagRowsPerTurn = 60;  // about 4 ms
const Icon kIcons[3] = {Icon::Journal, Icon::Todos, Icon::Recaps};

QString navLabel(int i) {
    switch (i) {
        case 1: return qs(locales::Todos());
        case 2: return qs(locales::Recaps());
        default: return qs(locales::Journal());
    }
}

}  // namespace

NavItem::NavItem(QWidget* parent, Icon icon) : Clickable(parent), icon_(icon) {}

// Runs on every render, so it returns early when nothing differs. updateGeometry() is needed
// because sizeHint() depends on the width of the label.
void NavItem::set(const QString& label, bool active) {
    setSelectedState(active);
    if (label == label_ && active == active_) return;
    label_ = label;
    active_ = active;
    setAccessibleNameIfChanged(this, label);
    updateGeometry();
    update();
}

QSize NavItem::sizeHint() const {
    // The parts are left padding 12, icon 20, gap 10, label and right padding 12. paintEvent()
    // relies on the same numbers: its text starts at 12 + 20 + 10 = 42 and is width() - 54 wide.
    // The height is at least 12 + 20 + 12 = 44.
    const QFontMetrics fm(cachedFont(14, true));
    return {12 + 20 + 10 + fm.horizontalAdvance(label_) + 12, 12 + std::max(20, fm.height()) + 12};
}

void NavItem::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QColor fg = active_ ? t.accent : t.muted;
    if (active_ || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(active_ ? t.accentAlpha(0.12) : t.hoverSurface);
        p.drawRoundedRect(r, 9, 9);
    }
    paintFocus(p, r, 9);
    const int iconY = (height() - 20) / 2;
    p.drawPixmap(12, iconY, iconPixmap(icon_, fg, QSize(20, 20), devicePixelRatioF()));
    p.setPen(fg);
    p.setFont(cachedFont(14, true));
    p.drawText(QRectF(42, 0, width() - 54, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

TagRow::TagRow(QWidget* parent) : Clickable(parent) {}

// Needs no updateGeometry(), unlike NavItem::set(), because the size hint of a row does not depend
// on its text.
void TagRow::set(const QString& label, int64_t count, bool selected) {
    setSelectedState(selected);
    const QString c = QString::number(count);
    if (label == label_ && c == count_ && selected == selected_) return;
    label_ = label;
    count_ = c;
    selected_ = selected;
    setAccessibleNameIfChanged(this, label);
    if (toolTip() != label) setToolTip(label);
    update();
}

QSize TagRow::sizeHint() const {
    const QFontMetrics fm(QApplication::font());
    // The width is a fixed hint, so a long tag name cannot ask for more room; paintEvent() elides
    // it to the width the row gets.
    return {120, 10 + fm.height() + 10};
}

void TagRow::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QColor fg = selected_ ? t.accent : t.muted;
    if (selected_ || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? t.accentAlpha(0.12) : t.hoverSurface);
        p.drawRoundedRect(r, 8, 8);
    }
    paintFocus(p, r, 8);
    p.setPen(fg);
    const QFont& countFont = cachedFont(11);
    const int countW = QFontMetrics(countFont).horizontalAdvance(count_);
    p.setFont(countFont);
    p.drawText(QRect(width() - 10 - countW, 0, countW, height()), Qt::AlignVCenter | Qt::AlignRight, count_);
    p.setFont(QApplication::font());
    // The count is measured first and the label gets the rest: padding 10 on both sides and a gap
    // of 8. In a row 178 wide with a count of 14, the label has 178 - 20 - 14 - 8 = 136.
    const int labelW = width() - 20 - countW - 8;
    const QString shown = QFontMetrics(QApplication::font()).elidedText(label_, Qt::ElideRight, labelW);
    p.drawText(QRect(10, 0, labelW, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

Sidebar::Sidebar(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {
    setFixedWidth(210);
    setAutoFillBackground(false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 22, 16, 22);
    col->setSpacing(20);

    auto* brand = new QVBoxLayout;
    brand->setSpacing(5);
    logo_ = new QLabel(this);
    logo_->setFixedSize(174, 42);
    logo_->setAccessibleName(QStringLiteral("Tavrick"));
    logo_->setObjectName(QStringLiteral("brand"));
    tagline_ = new Text(this, 23, true, Role::Text);
    brand->addWidget(logo_);
    brand->addWidget(tagline_);
    col->addLayout(brand);

    auto* nav = new QVBoxLayout;
    nav->setSpacing(5);
    for (int i = 0; i < 3; ++i) {
        nav_[i] = new NavItem(this, kIcons[i]);
        nav_[i]->setObjectName(QStringLiteral("nav-") + kPages[i]);
        // A copy for the handler, which runs long after the loop has ended.
        const std::string page = kPages[i];
        nav_[i]->onClick = [this, page] {
            app& a = ctx_.state;
            a.switchPage(page);
            // Both lists go back to their first kPageSize entries, so a limit raised earlier does
            // not carry over to the new view. The state is complete before refresh() is called.
            a.journal.limit = kPageSize;
            a.todos.limit = kPageSize;
            a.refresh();
            ctx_.invalidate();
        };
        nav->addWidget(nav_[i]);
    }
    col->addLayout(nav);

    tagsBlock_ = new QWidget(this);
    auto* tags = new QVBoxLayout(tagsBlock_);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(5);
    tagsHeading_ = new Text(tagsBlock_, 10, true, Role::Muted, 1.4);
    allItems_ = new TagRow(tagsBlock_);
    allItems_->onClick = [this] {
        app& a = ctx_.state;
        // An empty tag with untagged false is the state for no filter, so both fields have to be
        // reset.
        a.sidebar.tag.clear();
        a.sidebar.untagged = false;
        a.journal.limit = kPageSize;
        a.todos.limit = kPageSize;
        a.refresh();
        ctx_.invalidate();
    };
    tagScroll_ = new QScrollArea(tagsBlock_);
    tagScroll_->setObjectName(QStringLiteral("tags"));
    tagScroll_->setWidgetResizable(true);
    tagScroll_->setFrameShape(QFrame::NoFrame);
    tagScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagScroll_->setMinimumHeight(0);
    tagScroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to its rows
    tagList_ = new QWidget;
    tagLayout_ = new QVBoxLayout(tagList_);
    tagLayout_->setContentsMargins(0, 0, 0, 0);
    tagLayout_->setSpacing(5);
    // The stretch stays the last item and keeps the rows at the top when they don't fill the
    // height. renderTags() counts it as the one extra item in the layout.
    tagLayout_->addStretch(1);
    tagScroll_->setWidget(tagList_);
    tags->addWidget(tagsHeading_);
    tags->addWidget(allItems_);
    tags->addWidget(tagScroll_, 1);
    col->addWidget(tagsBlock_, 1);

    // Takes up the free height while the tags block is hidden, so that Settings and the footer
    // stay at the bottom.
    gap_ = new QWidget(this);
    col->addWidget(gap_, 1);

    settings_ = new QPushButton(this);
    settings_->setObjectName(QStringLiteral("settings"));
    settings_->connect(settings_, &QPushButton::clicked, this, [this] {
        ctx_.state.switchPage("settings");
        ctx_.invalidate();
    });
    col->addWidget(settings_);
    footer_ = new Text(this, 12, false, Role::Muted);
    col->addWidget(footer_);
}

void Sidebar::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.fillRect(rect(), t.surface);
    p.fillRect(QRect(width() - 1, 0, 1, height()), t.border);
}

// Returns the row kept under key or makes one. A new row belongs to tagList_ but is not in the
// layout until renderTags() places it.
TagRow* Sidebar::row(const QString& key) {
    auto it = rows_.find(key);
    if (it != rows_.end()) return it->second;
    auto* r = new TagRow(tagList_);
    r->setObjectName(key);
    rows_.emplace(key, r);
    return r;
}

void Sidebar::render() {
    const app& a = ctx_.state;
    const Theme& t = theme();
    // logoSet_ forces the first pixmap: logoDark_ starts as false and would otherwise pass for an
    // up-to-date logo in a light theme.
    if (!logoSet_ || logoDark_ != t.dark) {
        logo_->setPixmap(logoPixmap(t.dark, logo_->size(), devicePixelRatioF()));
        logoDark_ = t.dark;
        logoSet_ = true;
    }
    for (Text* x : {tagline_, tagsHeading_, footer_}) x->restyle(t);
    setTextIfChanged(tagline_, qs(locales::BrandTagline()));
    const std::string page = a.shownPage();
    // On the settings page none of the names match, so no item is shown as active.
    for (int i = 0; i < 3; ++i) nav_[i]->set(navLabel(i), page == kPages[i]);

    const bool showTags = page == "journal" || page == "todos";
    setVisibleIfChanged(tagsBlock_, showTags);
    setVisibleIfChanged(gap_, !showTags);
    if (showTags) renderTags();

    const QString settingsLabel = qs(locales::Settings());
    if (settings_->text() != settingsLabel) settings_->setText(settingsLabel);
    setAccessibleNameIfChanged(settings_, settingsLabel);
    setTextIfChanged(footer_, qs(locales::BrandFooter()));
    update();
}

// Also serves as its own continuation. Each run reads the state afresh, so tags that changed
// between two batches are picked up without any saved progress.
void Sidebar::renderTags() {
    const app& a = ctx_.state;
    setTextIfChanged(tagsHeading_, qs(locales::Tags()));
    setAccessibleNameIfChanged(tagScroll_, qs(locales::Tags()));
    const QString all = qs(locales::AllItems());
    setObjectNameIfChanged(allItems_, QStringLiteral("tag-") + all);
    allItems_->set(all, a.sidebar.total, a.sidebar.tag.empty() && !a.sidebar.untagged);

    // A row's filter is the pair of tag and untagged. The row for untagged items has an empty tag
    // too, and only the flag tells it from the choice of all items.
    struct want {
        QString label;
        std::string tag;
        bool untagged;
        int64_t count;
    };
    std::vector<want> wants;
    wants.reserve(a.sidebar.counts.size() + 1);
    for (const auto& tc : a.sidebar.counts) wants.push_back({QStringLiteral("#") + qs(tc.Name), tc.Name, false, tc.Count});
    wants.push_back({qs(locales::Untagged()), std::string(), true, a.sidebar.untaggedCount});

    // At most kTagRowsPerTurn rows are made per render, from the top, and the rows that exist are always
    // placed: hundreds of tags arriving at once (the first counts after start-up) are built over a few
    // turns, so no turn holds the window long.
    std::vector<TagRow*> order;
    order.reserve(wants.size());
    std::set<QString> wanted;
    int made = 0;
    bool cut = false;
    for (const auto& w : wants) {
        const QString key = QStringLiteral("tag-") + w.label;
        // Labels that come out the same share one row and the first one wins. The key is noted
        // before the batch limit is checked, so a row put off for later still counts as wanted.
        if (!wanted.insert(key).second) continue;
        // Only missing rows use up the batch. With 150 new rows and none yet made, the runs make
        // 60, 60 and 30; the 61st missing row finds made at 60 and sets cut. Exactly 60 missing
        // rows leave cut false.
        if (!rows_.count(key) && (cut || made++ == kTagRowsPerTurn)) {
            cut = true;
            continue;
        }
        TagRow* r = row(key);
        r->set(w.label, w.count, w.tag == a.sidebar.tag && w.untagged == a.sidebar.untagged);
        // The handler needs its own copies, since wants is gone when this method returns.
        const std::string tag = w.tag;
        const bool untagged = w.untagged;
        r->onClick = [this, tag, untagged] {
            app& s = ctx_.state;
            s.sidebar.tag = tag;
            s.sidebar.untagged = untagged;
            s.journal.limit = kPageSize;
            s.todos.limit = kPageSize;
            s.refresh();
            // Must only schedule the render: renderTags() can delete this row or replace its
            // onClick, and neither may happen while the handler is still running.
            ctx_.invalidate();
        };
        order.push_back(r);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!wanted.count(it->first)) {
            // Deleting the widget also takes it out of tagLayout_, so the comparison below sees
            // the layout without it.
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Three rows in place make four items with the stretch. If the rows and their order are
    // unchanged, as when only counts differ, the layout and the Tab order are left alone.
    bool same = tagLayout_->count() == static_cast<int>(order.size()) + 1;
    for (size_t i = 0; same && i < order.size(); ++i)
        same = tagLayout_->itemAt(static_cast<int>(i))->widget() == order[i];
    if (!same) {
        const std::vector<QWidget*> rows(order.begin(), order.end());
        placeInColumn(tagLayout_, 0, rows);
        chainFocus(tagScroll_, rows);
    }
    // cut says whether rows are still missing, and renderTags() is passed along as the work to go
    // on with. MainWindow listens to built() to learn when a render is complete.
    if (turns_.end(this, cut, [this] { renderTags(); })) emit built();
}

}  // namespace tavrick::gui
