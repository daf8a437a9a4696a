#include "gui/pages/todos/todo_list.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <unordered_set>

namespace tavrick::gui {

namespace {

constexpr int kInset = 14;
constexpr int kGap = 10;      // between the checkbox and the area
constexpr int kAreaGap = 6;   // between the title and the tag line
constexpr int kListGap = 10;  // between rows
constexpr int kMaxTitleLines = 3;
constexpr int kRowsPerTurn = 15;  // about 5 ms: a row is three widgets, each styled when first shown

const QFont& titleFont() {
    return cachedFont(15, true);
}
const QFont& tagsFont() {
    return cachedFont(11);
}

}  // namespace

TodoSelect::TodoSelect(QWidget* parent) : Clickable(parent) { setSelectedState(false); }

bool TodoSelect::set(const QString& title, const QString& tags, bool selected) {
    if (title == title_ && tags == tags_ && selected == selected_) return false;
    // Tags take one elided line whatever they say, so only their appearing or vanishing changes
    // the height, while a new title may wrap differently.
    const bool relayout = title != title_ || tags.isEmpty() != tags_.isEmpty();
    if (title != title_) {
        title_ = title;
        setAccessibleName(title);
        // Marks the cached lines as stale, so the next layoutTitle wraps the new title even at the
        // same width.
        laidWidth_ = -1;
    }
    tags_ = tags;
    selected_ = selected;
    setSelectedState(selected);
    update();
    return relayout;
}

void TodoSelect::layoutTitle(int width) {
    // Measuring, placing and painting all call this; the wrapping is redone only for a new width,
    // title or font generation.
    if (width == laidWidth_ && fontGen_ == fontGeneration()) return;
    fontGen_ = fontGeneration();
    laidWidth_ = width;
    lines_.clear();
    // A very narrow row can ask for zero or less, and the text layout needs a positive width.
    const int textWidth = std::max(1, width);
    QTextLayout layout(title_, titleFont());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    const QFontMetrics fm(titleFont());
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        if (n == kMaxTitleLines - 1) {
            const QString rest = title_.mid(line.textStart());
            // Another line is requested only to learn whether text is left over. If so, the whole
            // remainder is elided into the third line; if not, it is kept as it is.
            QTextLine more = layout.createLine();
            lines_.push_back(more.isValid() ? fm.elidedText(rest.simplified(), Qt::ElideRight, textWidth)
                                            : rest);
            break;
        }
        lines_.push_back(title_.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // An empty title still takes the height of one line.
    titleHeight_ = fm.lineSpacing() * std::max<int>(1, static_cast<int>(lines_.size()));
}

void TodoSelect::focusInEvent(QFocusEvent* e) {
    // A focus gained by mouse click leaves this false, so the row then draws no ring.
    keyboard_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                e->reason() == Qt::ShortcutFocusReason;
    Clickable::focusInEvent(e);
    // The ring and the focused background are painted by the row, which isn't repainted by a focus
    // change in its child.
    if (parentWidget()) parentWidget()->update();
}

void TodoSelect::focusOutEvent(QFocusEvent* e) {
    Clickable::focusOutEvent(e);
    if (parentWidget()) parentWidget()->update();
}

int TodoSelect::heightFor(int width) {
    layoutTitle(width);
    int h = titleHeight_;
    if (!tags_.isEmpty()) h += kAreaGap + QFontMetrics(tagsFont()).height();
    return h;
}

void TodoSelect::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    // The lines may date from a measurement at another width, so they are brought up to date
    // before drawing.
    layoutTitle(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(titleFont());
    p.setPen(t.text);
    const QFontMetrics fm(titleFont());
    int y = 0;
    for (const QString& line : lines_) {
        p.drawText(QPoint(0, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
    // Matches the one-line minimum in titleHeight_, so the tag line is drawn where heightFor
    // reserved room for it.
    if (lines_.empty()) y += fm.lineSpacing();
    if (!tags_.isEmpty()) {
        y += kAreaGap;
        p.setFont(tagsFont());
        p.setPen(t.accent);
        const QFontMetrics tfm(tagsFont());
        p.drawText(QPoint(0, y + tfm.ascent()), tfm.elidedText(tags_, Qt::ElideRight, width()));
    }
}

TodoRow::TodoRow(QWidget* parent, const std::string& id) : QWidget(parent) {
    setObjectName(QString::fromStdString(id));
    check_ = new QCheckBox(this);
    check_->setObjectName(QStringLiteral("complete-") + QString::fromStdString(id));
    area_ = new TodoSelect(this);
    area_->setObjectName(QStringLiteral("select-") + QString::fromStdString(id));
}

int TodoRow::heightFor(int width) {
    // Must equal areaW in place, or the title would wrap differently from how it was measured. For
    // a width of 300 and a 20-pixel checkbox, both give 242.
    const int areaW = width - 2 * kInset - check_->sizeHint().width() - kGap;
    return kInset + std::max(check_->sizeHint().height(), area_->heightFor(areaW)) + kInset;
}

void TodoRow::place(int width) {
    const QSize cb = check_->sizeHint();
    const int areaX = kInset + cb.width() + kGap;
    const int areaW = width - areaX - kInset;
    // The checkbox sits on the first title line.
    const int firstLine = QFontMetrics(titleFont()).lineSpacing();
    // With a first line of 24 and a checkbox of 16, it moves down by 4 to be centred; a checkbox
    // taller than the line stays at the inset.
    check_->setGeometry(kInset, kInset + std::max(0, (firstLine - cb.height()) / 2), cb.width(), cb.height());
    area_->setGeometry(areaX, kInset, areaW, area_->heightFor(areaW));
}

void TodoRow::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the widest pen, 1.5, so the selected border isn't clipped at the edges.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (area_->selected()) {
        // The accent fill is nearly transparent, so the plain background goes underneath it first.
        p.setBrush(t.background);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r, 10, 10);
        p.setBrush(t.accentAlpha(0.055));
        p.setPen(QPen(t.accent, 1.5));
    } else {
        p.setBrush(area_->hasFocus() ? t.surface : t.background);
        p.setPen(QPen(t.border, 1.0));
    }
    p.drawRoundedRect(r, 10, 10);
    if (area_->keyboardFocused()) {  // inside the border, so it shows on the selected row too
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.accent, 1.5));
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 7, 7);
    }
}

TodoList::TodoList(QWidget* parent)
    : KeyedList(parent, {"todo-rows", "load-more-todos", "todo-empty", "todo-empty-heading"}, kListGap,
                kRowsPerTurn) {}

void TodoList::render(const std::vector<todoItem>& items, bool loadMore, const QString& loadMoreLabel,
                      const QString& emptyTitle, const QString& emptyText) {
    begin();
    std::vector<QWidget*> order;
    order.reserve(items.size() + 2);
    std::unordered_set<std::string> keys;
    keys.reserve(items.size());
    bool geometry = false;
    bool cut = false;  // rows are left to make on the next turn
    for (const todoItem& it : items) {
        // Recorded before the row is looked up, so ids whose rows are still to be made count as
        // present too.
        keys.insert(it.id);
        auto found = rows_.find(it.id);
        TodoRow* row = found != rows_.end() ? found->second : nullptr;
        if (!row) {
            // After the first row that can't be made, no later one is made in this pass, so new
            // rows appear from the top down. Rows that already exist are still updated and kept in
            // order.
            if (cut || !mayCreate()) {
                cut = true;
                continue;
            }
            row = rows_[it.id] = new TodoRow(newRowParent(order.empty() ? nullptr : order.back()), it.id);
            // The handlers outlive the items passed in, so they hold their own copy of the id.
            const std::string id = it.id;
            row->area()->onClick = [this, id] {
                if (onSelect) onSelect(id);
            };
            // Toggled, not clicked: an assistive technology's Toggle action changes the state without a
            // click.
            connect(row->check(), &QCheckBox::toggled, this, [this, id](bool checked) {
                if (onDone) onDone(id, checked);
            });
            geometry = true;
        }
        if (row->area()->set(it.title, it.tags, it.selected)) {
            geometry = true;
            rowChanged(row);
        }
        row->update();
        if (row->check()->isChecked() != it.done) {
            // Without the blocker, setting the box from the data would emit toggled and report it
            // through onDone as if the user had ticked it.
            QSignalBlocker block(row->check());
            row->check()->setChecked(it.done);
        }
        setAccessibleNameIfChanged(row->check(), it.completeLabel);
        order.push_back(row);
    }
    for (auto i = rows_.begin(); i != rows_.end();) {
        if (!keys.count(i->first)) {
            // A row may be removed from inside its own checkbox's signal (ticking it off under "open").
            // Its key goes at once, so a todo that comes back gets a fresh row that tests can find.
            i->second->hide();
            for (QObject* o : {static_cast<QObject*>(i->second), static_cast<QObject*>(i->second->check()),
                               static_cast<QObject*>(i->second->area())})
                o->setObjectName(QString());
            // Deletion waits for the event loop, because the checkbox may still be emitting the
            // signal that led here.
            i->second->deleteLater();
            i = rows_.erase(i);
            geometry = true;
        } else {
            ++i;
        }
    }
    std::function<void()> again;
    // When rows remain to be made, the callback shares ownership of the kept items and runs the
    // same render on them. Rows made so far are found by id, so each pass goes on where the last
    // one stopped.
    if (auto kept = keepForTurns(building_, items, cut)) {
        again = [this, kept, loadMore, loadMoreLabel, emptyTitle, emptyText] {
            render(*kept, loadMore, loadMoreLabel, emptyTitle, emptyText);
        };
    }
    finish(std::move(order), geometry, items.empty(), emptyTitle, emptyText, loadMore, loadMoreLabel,
           std::move(again));
}

void TodoList::focusParts(QWidget* w, std::vector<QWidget*>& out) const {
    if (auto* row = qobject_cast<TodoRow*>(w)) {
        // A row stands for two focusable parts, the checkbox before the area; any other widget
        // stands for itself.
        out.push_back(row->check());
        out.push_back(row->area());
    } else {
        out.push_back(w);
    }
}

int TodoList::rowHeight(QWidget* w, int width) {
    auto* row = qobject_cast<TodoRow*>(w);
    return row ? row->heightFor(width) : -1;
}

int TodoList::place(QWidget* w, int y, int width) {
    if (auto* row = qobject_cast<TodoRow*>(w)) {
        // The row's geometry is set from the same height that is returned, so the next widget can
        // be put directly below it.
        const int h = row->heightFor(width);
        row->setGeometry(0, y, width, h);
        row->place(width);
        return h;
    }
    // Load more keeps its own width, at least 160.
    const int h = w->sizeHint().height();
    // A hint of 120 is widened to 160, but in a list only 100 wide the button gets 100.
    w->setGeometry(0, y, std::min(width, std::max(w->sizeHint().width(), 160)), h);
    return h;
}

}  // namespace tavrick::gui
