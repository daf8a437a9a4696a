/*
 * Paints the journal's cards and day headings by hand and keeps them in step with the items given
 * to render(). That matches each item by id with a row of the last render, skips rows whose
 * content hash is unchanged, makes missing ones while mayCreate() allows, deletes the rows left
 * unclaimed and hands the widget order to finish(). A card's heightFor() wraps the summary and
 * caches the lines that paintEvent() draws, so the two must agree on fonts and gaps.
 */
#include "gui/pages/journal/entry_list.h"

#include <algorithm>

#include <QHashFunctions>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavrick::gui {

namespace {

// In pixels: kInset is the padding inside a card's edges, kGap the space between its rows and
// kListGap the list spacing given to KeyedList.
constexpr int kInset = 16;
constexpr int kGap = 10;
constexpr int kListGap = 12;
constexpr int kMaxSummaryLines = 3;
constexpr int kCardsPerTurn = 50;  // about 4 ms: a card is one widget, styled when first shown

const QFont& kindFont() { return cachedFont(10, true, 0.8); }
const QFont& timeFont() { return cachedFont(11); }
const QFont& summaryFont() { return cachedFont(16, true); }
const QFont& tagsFont() { return cachedFont(11); }
const QFont& headingFont() { return cachedFont(11, true); }

// Line heights of the card's fonts, asked for by every card of a long list at each layout.
struct cardMetrics {
    int generation = -1;
    int topRow = 0, tags = 0;
};
const cardMetrics& metrics() {
    static cardMetrics m;
    // Measured again only after the fonts change. Kind and time share the top row, so the taller
    // font sets its height.
    if (m.generation != fontGeneration()) {
        m.generation = fontGeneration();
        m.topRow = std::max(QFontMetrics(kindFont()).height(), QFontMetrics(timeFont()).height());
        m.tags = QFontMetrics(tagsFont()).height();
    }
    return m;
}
int topRowHeight() { return metrics().topRow; }

}  // namespace

EntryCard::EntryCard(QWidget* parent) : Clickable(parent) {}

// Returns true only when the height may have changed: a new summary, or tags that appear or
// vanish. Tags going from "a" to "b" just repaint, while going from none to "b" asks for a layout.
bool EntryCard::set(const QString& kind, const QString& time, const QString& summary, const QString& tags,
                    bool selected) {
    // Only a change reaches the button's own state: a render visits every card, and reading that
    // state is a cache miss per card in a long list.
    if (!stateSet_ || selected != selected_) setSelectedState(selected);
    // Makes the first call pass the state on even when it equals the default, false.
    stateSet_ = true;
    if (kind == kind_ && time == time_ && summary == summary_ && tags == tags_ && selected == selected_) return false;
    const bool relayout = summary != summary_ || tags.isEmpty() != tags_.isEmpty();
    kind_ = kind;
    time_ = time;
    tags_ = tags;
    selected_ = selected;
    if (summary != summary_) {
        summary_ = summary;
        setAccessibleNameIfChanged(this, summary);
    }
    // No real width is -1, so the next layoutSummary() wraps again even at the same width.
    if (relayout) laidWidth_ = -1;
    update();
    return relayout;
}

void EntryCard::layoutSummary(int width) {
    if (width == laidWidth_ && fontGen_ == fontGeneration()) return;
    fontGen_ = fontGeneration();
    laidWidth_ = width;
    lines_.clear();
    // A 300 pixel card leaves 268 for text; one narrower than the padding still gets 1, never a
    // negative width.
    const int textWidth = std::max(1, width - 2 * kInset);
    QTextLayout layout(summary_, summaryFont());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal h = 0;
    const QFontMetrics fm(summaryFont());
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        if (n == kMaxSummaryLines - 1) {
            const QString rest = summary_.mid(line.textStart());
            // Made only to learn whether text is left after the last allowed line. A summary of
            // five lines keeps two as they are and puts lines three to five, elided, into the
            // third.
            QTextLine more = layout.createLine();
            if (more.isValid()) {
                lines_.push_back(fm.elidedText(rest.simplified(), Qt::ElideRight, textWidth));
            } else {
                lines_.push_back(rest);
            }
            h += fm.lineSpacing();
            break;
        }
        lines_.push_back(summary_.mid(line.textStart(), line.textLength()));
        h += fm.lineSpacing();
    }
    layout.endLayout();
    // An empty summary still takes one line of height; paintEvent() makes the same allowance.
    if (lines_.empty()) h = fm.lineSpacing();
    summaryHeight_ = static_cast<int>(h);
}

// With a top row of 14, a summary of 40 and no tags this is 16 + 14 + 10 + 40 + 16 = 96. Tags of
// height 14 add 10 + 14, giving 120.
int EntryCard::heightFor(int width) {
    layoutSummary(width);
    int h = kInset + topRowHeight() + kGap + summaryHeight_;
    if (!tags_.isEmpty()) h += kGap + metrics().tags;
    return h + kInset;
}

void EntryCard::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    // Costs nothing if the card was laid out at this width; otherwise the lines would be those of
    // an old width or font.
    layoutSummary(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the widest pen, 1.5, so the border is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (selected_) {
        // The accent tint is nearly transparent, so an opaque background goes under it; the shared
        // call below then draws tint and border.
        p.setBrush(t.background);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r, 12, 12);
        p.setBrush(t.accentAlpha(0.055));
        p.setPen(QPen(t.accent, 1.5));
    } else {
        p.setBrush(hovered() ? t.surface : t.background);
        p.setPen(QPen(t.border, 1.0));
    }
    p.drawRoundedRect(r, 12, 12);
    // Inside the accent border of a selected card, so the ring shows there too.
    if (selected_)
        paintFocus(p, QRectF(rect()).adjusted(3, 3, -3, -3), 9);
    else
        paintFocus(p, QRectF(rect()), 12);

    const int w = width() - 2 * kInset;
    int y = kInset;
    const int rowH = topRowHeight();
    p.setFont(timeFont());
    // The time is never shortened; the kind gets the rest. With 268 across and a time of 40, the
    // kind is elided at 220.
    const int timeW = QFontMetrics(timeFont()).horizontalAdvance(time_);
    p.setPen(t.muted);
    p.drawText(QRect(kInset + w - timeW, y, timeW, rowH), Qt::AlignVCenter | Qt::AlignRight, time_);
    p.setFont(kindFont());
    p.setPen(t.accent);
    p.drawText(QRect(kInset, y, w - timeW - 8, rowH), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(kindFont()).elidedText(kind_, Qt::ElideRight, w - timeW - 8));
    y += rowH + kGap;

    p.setFont(summaryFont());
    p.setPen(t.text);
    const QFontMetrics fm(summaryFont());
    for (const QString& line : lines_) {
        // Text drawn at a point stands on its baseline, so the ascent is added to the line's top.
        p.drawText(QPoint(kInset, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
    if (lines_.empty()) y += fm.lineSpacing();
    if (!tags_.isEmpty()) {
        y += kGap;
        p.setFont(tagsFont());
        p.setPen(t.accent);
        const QFontMetrics tfm(tagsFont());
        p.drawText(QPoint(kInset, y + tfm.ascent()), tfm.elidedText(tags_, Qt::ElideRight, w));
    }
}

DayHeading::DayHeading(QWidget* parent) : QWidget(parent) {}

void DayHeading::setText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    setAccessibleName(t);
    update();
}

// Six pixels above and below the text, the same margins that paintEvent() leaves.
QSize DayHeading::sizeHint() const { return {100, 6 + QFontMetrics(headingFont()).height() + 6}; }

void DayHeading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(headingFont());
    p.setPen(theme().muted);
    p.drawText(QRect(0, 6, width(), height() - 12), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

EntryList::EntryList(QWidget* parent)
    : KeyedList(parent, {"entries", "load-more", "empty", ""}, kListGap, kCardsPerTurn) {}

namespace {

// Where each id of the last render stood, sorted by hash: built only when many items are out of step.
class slotIndex {
public:
    template <class Slots>
    std::size_t find(const Slots& rows, const std::vector<char>& taken, std::size_t hash, const std::string& id) {
        // Built on the first lookup and valid for one render, since it stores positions in rows.
        // Rows already moved from keep their hash, and taken keeps them from matching.
        if (byHash_.empty()) {
            byHash_.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) byHash_.emplace_back(rows[i].hash, i);
            std::sort(byHash_.begin(), byHash_.end());
        }
        // Starts at the first pair with this hash and walks through any collisions. Skipping taken
        // rows lets two items with one id claim different rows.
        for (auto i = std::lower_bound(byHash_.begin(), byHash_.end(), std::make_pair(hash, std::size_t{0}));
             i != byHash_.end() && i->first == hash; ++i)
            if (!taken[i->second] && rows[i->second].id == id) return i->second;
        return npos;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::vector<std::pair<std::size_t, std::size_t>> byHash_;
};

}  // namespace

void EntryList::render(const std::vector<cardItem>& items, bool loadMore, const QString& loadMoreLabel,
                       const QString& emptyTitle, const QString& emptyText) {
    begin();
    std::vector<QWidget*> order;
    order.reserve(items.size() * 2 + 1);
    std::vector<slot> next;
    next.reserve(items.size());
    std::vector<char> taken(shown_.size(), 0);  // the old rows this render keeps
    slotIndex index;
    int scans = 0;  // a few items out of step are found by a scan; more build the index
    constexpr int kScans = 8;
    // The old row of an id, or npos: the one in step first, then a scan, then the index.
    std::size_t at = 0;
    auto lookUp = [&](std::size_t hash, const std::string& id) -> std::size_t {
        while (at < shown_.size() && taken[at]) ++at;
        // The usual case costs one comparison. If N is put before A B C, only N misses; A, B and C
        // then match in step.
        if (at < shown_.size() && shown_[at].hash == hash && shown_[at].id == id) return at;
        if (scans < kScans) {
            ++scans;
            for (std::size_t i = 0; i < shown_.size(); ++i)
                if (shown_[i].hash == hash && !taken[i] && shown_[i].id == id) return i;
            return slotIndex::npos;
        }
        return index.find(shown_, taken, hash, id);
    };
    bool geometry = false;
    bool cut = false;  // cards are left to make on the next turn
    const std::hash<std::string> hashOf;
    for (const cardItem& it : items) {
        const std::size_t hash = hashOf(it.id);
        const std::size_t k = lookUp(hash, it.id);
        // What the card and heading show, so that an unchanged entry's widgets are not visited: in a
        // long list each visit is a few cache misses.
        const std::size_t shows = qHashMulti(0, it.heading, it.kind, it.time, it.summary, it.tags, it.selected);
        slot s;
        if (k != slotIndex::npos) {
            taken[k] = 1;
            s = std::move(shown_[k]);
            // With old rows A B C D and new items A C D, C is found at 2 and at moves to 3, so D
            // is in step again and B is left to be deleted.
            if (k >= at) at = k + 1;  // the rows passed over go unless a later item finds them
            // Equal hashes count as equal content, so anything new that a card shows must join the
            // hash, or its changes go unseen.
            if (s.shows == shows) {
                if (s.heading) order.push_back(s.heading);
                order.push_back(s.card);
                next.push_back(std::move(s));
                continue;
            }
        } else {
            // Once one card has to wait, later new items wait too, while existing rows are still
            // kept. A skipped item gets no slot, so the next render sees it as new.
            if (cut || !mayCreate()) {
                cut = true;
                continue;
            }
            s.id = it.id;
            s.hash = hash;
            s.card = new EntryCard(newRowParent(order.empty() ? nullptr : order.back()));
            s.card->setObjectName(QString::fromStdString(it.id));
            // The click may come long after the caller's items are gone, so the closure owns a
            // copy of the id.
            const std::string id = it.id;
            s.card->onClick = [this, id] {
                if (onSelect) onSelect(id);
            };
            geometry = true;
        }
        if (!it.heading.isEmpty()) {
            if (!s.heading) {
                s.heading = new DayHeading(newRowParent(order.empty() ? nullptr : order.back()));
                s.heading->setObjectName(QString::fromStdString("date-" + it.id));
                geometry = true;
            }
            s.heading->setText(it.heading);
            order.push_back(s.heading);
        } else if (s.heading) {
            // The entry no longer opens its day, as when a newer one of the same day arrives above
            // it.
            delete s.heading;
            s.heading = nullptr;
            geometry = true;
        }
        if (s.card->set(it.kind, it.time, it.summary, it.tags, it.selected)) {
            geometry = true;
            rowChanged(s.card);
        }
        s.shows = shows;
        order.push_back(s.card);
        next.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // Moving a slot copies its raw pointers, so a taken row still points at widgets now held
        // by next; this test keeps them from being deleted.
        if (taken[i]) continue;
        delete shown_[i].heading;
        delete shown_[i].card;
        geometry = true;
    }
    shown_ = std::move(next);
    std::function<void()> again;
    if (auto kept = keepForTurns(building_, items, cut)) {
        // Runs the whole render again with the kept items, as the caller's may be gone by then.
        // Rows made so far match in step and are passed over by their hash.
        again = [this, kept, loadMore, loadMoreLabel, emptyTitle, emptyText] {
            render(*kept, loadMore, loadMoreLabel, emptyTitle, emptyText);
        };
    }
    finish(std::move(order), geometry, items.empty(), emptyTitle, emptyText, loadMore, loadMoreLabel,
           std::move(again));
}

int EntryList::rowHeight(QWidget* w, int width) {
    auto* c = qobject_cast<EntryCard*>(w);
    // Headings and other widgets that are not cards give -1.
    return c ? c->heightFor(width) : -1;
}

int EntryList::place(QWidget* w, int y, int width) {
    auto* c = qobject_cast<EntryCard*>(w);
    if (!c) return -1;
    // The same height that rowHeight() reports. The wrap it caches for this width is then reused
    // when the card paints.
    const int h = c->heightFor(width);
    c->setGeometry(0, y, width, h);
    return h;
}

}  // namespace tavrick::gui
