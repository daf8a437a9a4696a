#include "gui/pages/journal/entry_list.h"

#include <string_view>
#include <unordered_set>

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavrick::gui {

namespace {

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

int topRowHeight() { return std::max(QFontMetrics(kindFont()).height(), QFontMetrics(timeFont()).height()); }

}  // namespace

EntryCard::EntryCard(QWidget* parent) : Clickable(parent) {}

bool EntryCard::set(const QString& kind, const QString& time, const QString& summary, const QString& tags,
                    bool selected) {
    setSelectedState(selected);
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
    if (relayout) laidWidth_ = -1;
    update();
    return relayout;
}

void EntryCard::layoutSummary(int width) {
    if (width == laidWidth_ && fontGen_ == fontGeneration()) return;
    fontGen_ = fontGeneration();
    laidWidth_ = width;
    lines_.clear();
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
    if (lines_.empty()) h = fm.lineSpacing();
    summaryHeight_ = static_cast<int>(h);
}

int EntryCard::heightFor(int width) {
    layoutSummary(width);
    int h = kInset + topRowHeight() + kGap + summaryHeight_;
    if (!tags_.isEmpty()) h += kGap + QFontMetrics(tagsFont()).height();
    return h + kInset;
}

void EntryCard::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    layoutSummary(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (selected_) {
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

QSize DayHeading::sizeHint() const { return {100, 6 + QFontMetrics(headingFont()).height() + 6}; }

void DayHeading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(headingFont());
    p.setPen(theme().muted);
    p.drawText(QRect(0, 6, width(), height() - 12), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

EntryList::EntryList(QWidget* parent)
    : KeyedList(parent, {"entries", "load-more", "empty", ""}, kListGap, kCardsPerTurn) {}

void EntryList::render(const std::vector<cardItem>& items, bool loadMore, const QString& loadMoreLabel,
                       const QString& emptyTitle, const QString& emptyText) {
    begin();
    std::vector<QWidget*> order;
    order.reserve(items.size() * 2 + 1);
    // Views of the items' ids: the items outlive this render.
    std::unordered_set<std::string_view> cardKeys;
    std::unordered_set<std::string> headingKeys;
    cardKeys.reserve(items.size());
    bool geometry = false;
    bool cut = false;  // cards are left to make on the next turn
    for (const cardItem& it : items) {
        auto found = cards_.find(it.id);
        if (found == cards_.end() && (cut || !mayCreate())) {
            cut = true;
            continue;
        }
        cardKeys.insert(it.id);
        if (!it.heading.isEmpty()) {
            const std::string key = "date-" + it.id;
            headingKeys.insert(key);
            DayHeading*& h = headings_[key];
            if (!h) {
                h = new DayHeading(content_);
                h->setObjectName(QString::fromStdString(key));
                geometry = true;
            }
            h->setText(it.heading);
            order.push_back(h);
        }
        EntryCard* c = found != cards_.end() ? found->second : nullptr;
        if (!c) {
            c = cards_[it.id] = new EntryCard(content_);
            c->setObjectName(QString::fromStdString(it.id));
            const std::string id = it.id;
            c->onClick = [this, id] {
                if (onSelect) onSelect(id);
            };
            geometry = true;
        }
        if (c->set(it.kind, it.time, it.summary, it.tags, it.selected)) geometry = true;
        order.push_back(c);
    }
    for (auto i = cards_.begin(); i != cards_.end();) {
        if (!cardKeys.count(i->first)) {
            delete i->second;
            i = cards_.erase(i);
            geometry = true;
        } else {
            ++i;
        }
    }
    for (auto i = headings_.begin(); i != headings_.end();) {
        if (!headingKeys.count(i->first)) {
            delete i->second;
            i = headings_.erase(i);
            geometry = true;
        } else {
            ++i;
        }
    }
    std::function<void()> again;
    if (cut) again = [this, items, loadMore, loadMoreLabel, emptyTitle, emptyText] {
        render(items, loadMore, loadMoreLabel, emptyTitle, emptyText);
    };
    finish(std::move(order), geometry, items.empty(), emptyTitle, emptyText, loadMore, loadMoreLabel,
           std::move(again));
}

int EntryList::rowHeight(QWidget* w, int width) {
    auto* c = qobject_cast<EntryCard*>(w);
    return c ? c->heightFor(width) : -1;
}

int EntryList::place(QWidget* w, int y, int width) {
    auto* c = qobject_cast<EntryCard*>(w);
    if (!c) return -1;
    const int h = c->heightFor(width);
    c->setGeometry(0, y, width, h);
    return h;
}

}  // namespace tavrick::gui
