/*
 * Shows the saved recaps as a column of painted entries and keeps each widget alive across
 * renders. RecapHistory::render() matches recaps to widgets by ID, creates, updates or drops them,
 * and touches the layout and the Tab order only when the sequence of IDs changes. HistoryEntry
 * breaks its preview into lines on demand: layoutLines() caches them for one width and font
 * generation, and both measuring and painting go through it, so the two agree.
 */
#include "gui/pages/recaps/recap_history.h"

#include "gui/pages/recaps/recap_state.h"

#include <algorithm>
#include <unordered_set>

#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tavrick::gui {

namespace {

// Padding on every side, so it counts twice in a width: an entry 170 wide leaves 146 for text.
constexpr int kInset = 12;
constexpr int kGap = 6;
constexpr int kMaxLines = 3;
constexpr int kPreviewChars = 600;  // more never fits three lines of a 170-point column

const QFont& dateFont() { return cachedFont(13, true); }
const QFont& textFont() { return cachedFont(11); }

}  // namespace

void dropLater(QWidget* w) {
    // Out of the tree at once (lookups by key no longer find it), deleted once its events are done.
    w->hide();
    // A widget without a parent would be a window of its own, which is why it is hidden first.
    // Nothing owns it from here on, so deleteLater() is what frees it.
    w->setParent(nullptr);
    w->deleteLater();
}

HistoryEntry::HistoryEntry(QWidget* parent) : Clickable(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HistoryEntry::set(const QString& date, const QString& markdown, const QString& accessible, bool shown) {
    // Cut before comparing, so a change beyond the preview causes no new layout or repaint.
    const QString md = markdown.left(kPreviewChars);
    if (date == date_ && md == markdown_ && shown == shown_) return;
    // Only new text makes the line breaks stale; -1 matches no real width and forces the next
    // layoutLines() to run.
    if (md != markdown_) laidWidth_ = -1;
    date_ = date;
    markdown_ = md;
    shown_ = shown;
    setSelectedState(shown);  // the shown recap is the checked entry
    setAccessibleNameIfChanged(this, accessible);
    updateGeometry();
    update();
}

void HistoryEntry::layoutLines(int width) const {
    if (width == laidWidth_ && fontGen_ == fontGeneration()) return;
    laidWidth_ = width;
    fontGen_ = fontGeneration();
    lines_.clear();
    // An entry narrower than its padding still gets a positive line width.
    const int textWidth = std::max(1, width - 2 * kInset);
    const QFontMetrics fm(textFont());
    const QStringList paragraphs = markdown_.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size() && static_cast<int>(lines_.size()) < kMaxLines; ++p) {
        const QString& para = paragraphs[p];
        // Blank lines between Markdown blocks would waste the few preview lines.
        if (para.trimmed().isEmpty()) continue;
        QTextLayout layout(para, textFont());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(textWidth);
            if (static_cast<int>(lines_.size()) == kMaxLines - 1) {
                // The last line takes what is left of the text, elided.
                QString rest = para.mid(line.textStart());
                // Later paragraphs are joined on so the ellipsis shows that text remains: "A",
                // "B", "C", "D" on separate lines become "A", "B" and "C D". That fills the third
                // line, which ends the outer loop too.
                for (int q = p + 1; q < paragraphs.size(); ++q) rest += QLatin1Char(' ') + paragraphs[q];
                lines_.push_back(fm.elidedText(rest.simplified(), Qt::ElideRight, textWidth));
                break;
            }
            lines_.push_back(para.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
}

// Adds up the same steps that paintEvent() draws, so a change to one needs the other. Three lines
// give 12 + date height + 6 + 3 line spacings + 12; without lines the gap goes too.
int HistoryEntry::heightForWidth(int w) const {
    layoutLines(w);
    int h = kInset + QFontMetrics(dateFont()).height();
    if (!lines_.empty()) h += kGap + static_cast<int>(lines_.size()) * QFontMetrics(textFont()).lineSpacing();
    return h + kInset;
}

QSize HistoryEntry::sizeHint() const {
    const int w = width() > 0 ? width() : 160;
    return {w, heightForWidth(w)};
}

void HistoryEntry::resizeEvent(QResizeEvent* e) {
    Clickable::resizeEvent(e);
    // Fixing the height causes another resize event; its width is unchanged, so the handling ends
    // there.
    if (e->size().width() != e->oldSize().width()) {
        const int h = heightForWidth(e->size().width());
        if (h != minimumHeight()) setFixedHeight(h);
    }
}

void HistoryEntry::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    layoutLines(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, keeping it sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(shown_ ? t.accentAlpha(0.12) : (hovered() && isEnabled() ? t.surface : QColor(Qt::transparent)));
    p.setPen(QPen(t.border, 1.0));
    p.drawRoundedRect(r, 10, 10);
    paintFocus(p, QRectF(rect()), 10);

    const int w = width() - 2 * kInset;
    int y = kInset;
    p.setFont(dateFont());
    p.setPen(isEnabled() ? t.text : t.muted);
    const QFontMetrics dfm(dateFont());
    // drawText() takes the baseline, hence the ascent added to the top of the line.
    p.drawText(QPoint(kInset, y + dfm.ascent()), dfm.elidedText(date_, Qt::ElideRight, w));
    y += dfm.height();
    if (lines_.empty()) return;
    y += kGap;
    p.setFont(textFont());
    p.setPen(t.muted);
    const QFontMetrics fm(textFont());
    for (const QString& line : lines_) {
        p.drawText(QPoint(kInset, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
}

RecapHistory::RecapHistory(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(170);
    setFocusPolicy(Qt::NoFocus);  // Tab goes to its entries
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    heading_ = new Text(content_, 12, true, Role::Muted);
    column_->addWidget(heading_);
    // The stretch stays last and keeps a short history at the top; entries go between it and the
    // heading.
    column_->addStretch(1);
    setWidget(content_);
}

void RecapHistory::restyle(const Theme& t) { heading_->restyle(t); }

// Gives null for an unknown ID. The pointer holds only until a render drops that recap.
HistoryEntry* RecapHistory::entry(const std::string& id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
}

void RecapHistory::render(const std::vector<journal::Recap>& history, const std::string& shownID, bool enabled,
                          const QString& heading) {
    setTextIfChanged(heading_, heading);
    setAccessibleNameIfChanged(this, heading);
    std::vector<std::string> order;
    order.reserve(history.size());
    std::unordered_set<std::string> keep;
    for (const journal::Recap& r : history) {
        order.push_back(r.ID);
        keep.insert(r.ID);
        // A reference into the map: an ID seen for the first time yields null here, and the new
        // widget is stored through it.
        HistoryEntry*& e = entries_[r.ID];
        if (!e) {
            e = new HistoryEntry(content_);
            e->setObjectName(qs(r.ID));
            // The handler keeps its own copy of the ID, because the history passed in may be gone
            // by the time of a click.
            const std::string id = r.ID;
            e->onClick = [this, id] {
                if (onOpen) onOpen(id);
            };
        }
        // Only the start can show; a bounded prefix keeps renders cheap however long the reports are.
        const auto head = static_cast<qsizetype>(std::min<size_t>(r.Markdown.size(), 4 * kPreviewChars));
        const std::string days = recapDaysText(r);
        // The byte cut may split a UTF-8 character. 2400 bytes still decode to about 800 UTF-16
        // units at the fewest, so set() cuts the damaged end away when it keeps 600.
        e->set(qs(days), QString::fromUtf8(r.Markdown.data(), head), qs(days + " " + r.CreatedAt),
               !shownID.empty() && r.ID == shownID);
        if (e->isEnabled() != enabled) e->setEnabled(enabled);
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        // Dropping an entry also changes the ID sequence, so the block below lays out the column
        // and focus chain without it.
        dropLater(it->second);
        it = entries_.erase(it);
    }
    if (order != order_) {
        order_ = order;
        std::vector<QWidget*> rows;
        for (const std::string& id : order_) rows.push_back(entries_[id]);
        placeInColumn(column_, 1, rows);  // after the heading
        chainFocus(this, rows);
    }
}

}  // namespace tavrick::gui
