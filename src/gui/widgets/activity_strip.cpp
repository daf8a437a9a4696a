/*
 * Paints the activity strip and handles its input, for the mouse, the keyboard and assistive
 * technology alike. ActivityStrip::render() passes the state to ActivityGrid::present(), which
 * keeps its own copy and repaints only on a change. Input goes the other way: the grid reports a
 * chosen day through onChoose and a moved pointer or focus through onPoint, which the strip uses
 * to refresh its caption. Days are known by their index throughout, counted down each column and
 * then to the right, with -1 for none. The accessible classes hold no day data and ask the grid
 * each time.
 */
#include "gui/widgets/activity_strip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The bucket must be 0 to 4. A day without entries gets the hover surface instead of a transparent
// accent, so its cell can still be seen.
QColor shade(const Theme& t, int bucket) {
    static const double alpha[] = {0, 0.25, 0.45, 0.7, 1.0};
    return bucket == 0 ? t.hoverSurface : t.accentAlpha(alpha[bucket]);
}

}  // namespace

// One day of the grid to assistive technology: a list item named by its text, selected when it is
// the chosen day, with a Press action that chooses it.
class ActivityDayAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ActivityDayAccessible(ActivityGrid* grid, int index) : grid_(grid), index_(index) {}

    // An item can outlast its day: the grid may be gone, or may now show fewer days than when the
    // item was made.
    bool isValid() const override { return grid_ && index_ < grid_->days(); }
    // A day is only painted, with no QObject behind it; parent() leads to the grid's widget
    // instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return grid_ ? QAccessible::queryAccessibleInterface(grid_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return grid_ && t == QAccessible::Name ? grid_->describe(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!grid_) return {};
        QRect r = grid_->cellRect(index_);
        // Accessibility uses screen coordinates, while cellRect() is relative to the grid.
        return QRect(grid_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!grid_ || !grid_->isVisible()) s.invisible = true;
        s.selectable = true;
        s.selected = grid_ && grid_->chosenDay() == index_;
        s.focused = grid_ && grid_->hasFocus() && grid_->focusedDay() == index_;
        return s;
    }
    // The action interface is a second base class, so it is reached through this cast; a client
    // would find no Press action without it.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        return grid_ && grid_->choosable() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (grid_ && name == pressAction()) grid_->choose(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Becomes null when the grid is destroyed, which the methods above check before using it.
    QPointer<ActivityGrid> grid_;
    int index_;
};

namespace {

// The grid itself: a list of the days.
class ActivityGridAccessible : public QAccessibleWidget {
  public:
    explicit ActivityGridAccessible(ActivityGrid* w) : QAccessibleWidget(w, QAccessible::List) {}
    ActivityGrid* grid() const { return static_cast<ActivityGrid*>(widget()); }
    int childCount() const override { return grid()->days(); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= grid()->days()) return nullptr;
        // The const_cast is needed because the first request for a day creates and registers its
        // item.
        return QAccessible::accessibleInterface(const_cast<ActivityGridAccessible*>(this)->dayId(i));
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // Compares with each day's item in turn, which also creates the items of the days it
        // passes.
        for (int i = 0; i < grid()->days(); ++i)
            if (child(i) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        int i = grid()->dayAt(grid()->mapFromGlobal(QPoint(x, y)));
        return i >= 0 ? child(i) : nullptr;
    }

  private:
    unsigned dayId(int i);
};

// Qt passes the class name of the object as the key. Null for everything else lets Qt go on to its
// other factories.
QAccessibleInterface* gridFactory(const QString& key, QObject* o) {
    if (key == QLatin1String("tavrick::gui::ActivityGrid")) {
        if (auto* g = qobject_cast<ActivityGrid*>(o)) return new ActivityGridAccessible(g);
    }
    return nullptr;
}

}  // namespace

unsigned ActivityGridAccessible::dayId(int i) {
    return static_cast<unsigned>(grid()->accessibleDay(i));
}

ActivityGrid::ActivityGrid(QWidget* parent, stripCount what) : QWidget(parent), what_(what) {
    // A static initialiser runs once, so the factory is installed a single time however many grids
    // are made.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)installed;
    setObjectName(what == stripCount::entries ? QStringLiteral("activity-grid")
                                              : QStringLiteral("done-activity-grid"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // no day.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ActivityGrid::~ActivityGrid() {
    // The items were registered by hand in accessibleDay(), so they have to be removed by hand.
    for (unsigned id : itemIds_) QAccessible::deleteAccessibleInterface(id);
}

// Gives the id of a day's accessible item, creating it on first use; 0 marks a day without one.
// The index must not be negative. Items belong to positions, so after the range moves the same
// item describes the new date there.
int ActivityGrid::accessibleDay(int index) {
    if (itemIds_.size() <= static_cast<size_t>(index)) itemIds_.resize(static_cast<size_t>(index) + 1, 0);
    unsigned& id = itemIds_[static_cast<size_t>(index)];
    if (id == 0) id = QAccessible::registerAccessibleInterface(new ActivityDayAccessible(this, index));
    return static_cast<int>(id);
}

QSize ActivityGrid::sizeHint() const {
    // The size is fixed at the full number of weeks and does not depend on how many days are
    // shown.
    return {kActivityWeeks * kStep, kMonthRow + 7 * kStep + kLegendRow};
}

// Seven days make a column: index 10 is in column 10 / 7 = 1 and row 10 % 7 = 3.
QRect ActivityGrid::cellRect(int index) const {
    return {(index / 7) * kStep, kMonthRow + (index % 7) * kStep, kCell, kCell};
}

// The reverse of cellRect(): column 1 and row 3 give 1 * 7 + 3 = 10. The month names, the gaps
// between cells, the legend and the places after the last day give -1.
int ActivityGrid::dayAt(const QPoint& p) const {
    if (p.x() < 0 || p.y() < kMonthRow) return -1;
    int col = p.x() / kStep, row = (p.y() - kMonthRow) / kStep;
    if (row >= 7 || p.x() % kStep >= kCell || (p.y() - kMonthRow) % kStep >= kCell) return -1;
    int i = col * 7 + row;
    return i < days_ ? i : -1;
}

QString ActivityGrid::describe(int index) const {
    if (index < 0 || index >= days_) return {};
    // Before the first answer there are no counts, and a day without one reads as 0. The painting
    // below does the same.
    int64_t n = static_cast<size_t>(index) < counts_.size() ? counts_[static_cast<size_t>(index)] : 0;
    std::string day = locales::formatDateSkeleton(addDays(first_, index), "yMMMMEEEEd", locale_);
    return qs(what_ == stripCount::entries ? locales::DayEntries(n, day) : locales::DayTodosDone(n, day));
}

void ActivityGrid::present(const activityStrip& s, int chosen, const std::string& locale) {
    // The language counts as part of the days here, because a new one needs new month names and
    // legend words.
    const bool sameDays = s.first.year == first_.year && s.first.month == first_.month &&
                          s.first.day == first_.day && s.days == days_ && locale == locale_;
    if (sameDays && s.counts == counts_ && chosen == chosen_) return;
    const bool daysChanged = s.days != days_;
    first_ = s.first;
    days_ = s.days;
    counts_ = s.counts;
    chosen_ = chosen;
    locale_ = locale;
    // When the strip is empty this gives -1, which means no focused day.
    if (focus_ >= days_) focus_ = days_ - 1;
    if (hover_ >= days_) hover_ = -1;
    // New counts (every answer) repaint only: the names come from ICU, slow enough to matter on the UI
    // thread, and change with the days or the language.
    if (!sameDays) {
        // Month names over the column holding the month's first day, where there is room for them.
        months_.clear();
        for (int col = 0; col * 7 < days_; ++col) {
            for (int r = 0; r < 7 && col * 7 + r < days_; ++r) {
                core::CivilDate d = addDays(first_, col * 7 + r);
                if (d.day == 1) months_.emplace_back(col, qs(locales::formatDateSkeleton(d, "MMM", locale_)));
            }
        }
        // The month the strip opens in, when there is room before the next name.
        if (days_ > 0 && (months_.empty() || months_.front().first >= 3) && first_.day != 1)
            months_.insert(months_.begin(), {0, qs(locales::formatDateSkeleton(first_, "MMM", locale_))});
        less_ = qs(locales::Fewer());
        more_ = qs(locales::More());
    }
    // Assistive technology is told to read the list again only when the number of days changes. A
    // range that moves on but keeps its length sends no such event.
    if (daysChanged) {
        QAccessibleEvent ev(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
    update();
}

void ActivityGrid::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(cachedFont(10));
    p.setPen(t.muted);
    // A name may run over four columns, as it seldom fits the width of one.
    for (const auto& [col, name] : months_)
        p.drawText(QRect(col * kStep, 0, 4 * kStep, kMonthRow - 3), Qt::AlignLeft | Qt::AlignBottom, name);
    for (int i = 0; i < days_; ++i) {
        int64_t n = static_cast<size_t>(i) < counts_.size() ? counts_[static_cast<size_t>(i)] : 0;
        QRectF r = cellRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(shade(t, activityBucket(n)));
        p.drawRoundedRect(r, 2, 2);
        if (i == chosen_) {
            p.setPen(QPen(t.text, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), 3, 3);
        }
    }
    // Drawn after all the cells, so that no neighbour paints over the ring.
    if (hasFocus() && focus_ >= 0) {
        p.setPen(QPen(t.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(cellRect(focus_)).adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
    }
    // The legend, right-aligned under the grid: Less, the five shades, More.
    p.setFont(cachedFont(10));
    const QString &less = less_, &more = more_;
    QFontMetrics fm(p.font());
    int y = kMonthRow + 7 * kStep + 6;
    // The legend is laid out from right to left: first the word at the right edge, then 6 pixels
    // and five steps for the shades, then 6 pixels and the other word. This way translated words
    // of any width keep the right edge aligned.
    int x = kActivityWeeks * kStep - fm.horizontalAdvance(more);
    p.setPen(t.muted);
    p.drawText(QPoint(x, y + kCell - 1), more);
    x -= 6 + 5 * kStep;
    for (int b = 0; b < 5; ++b) {
        p.setPen(Qt::NoPen);
        p.setBrush(shade(t, b));
        p.drawRoundedRect(QRectF(x + b * kStep, y, kCell, kCell), 2, 2);
    }
    p.setPen(t.muted);
    p.drawText(QPoint(x - 6 - fm.horizontalAdvance(less), y + kCell - 1), less);
}

// Moves the keyboard day, holding it within the shown days, so the arrow keys stop at the ends
// instead of wrapping. Nothing is reported when the day stays the same.
void ActivityGrid::focusDay(int index) {
    if (days_ == 0) return;
    index = std::clamp(index, 0, days_ - 1);
    if (index == focus_) return;
    focus_ = index;
    update();
    if (onPoint) onPoint();
    // Without keyboard focus the day still moves, but announcing it would mislead a screen reader.
    if (hasFocus()) {
        QAccessibleEvent ev(this, QAccessible::Focus);
        ev.setChild(index);
        QAccessible::updateAccessibility(&ev);
    }
}

void ActivityGrid::choose(int index) {
    // Mouse, keyboard and the accessible Press action all end here, so this check covers the three
    // of them.
    if (index < 0 || index >= days_ || !choosable()) return;
    if (onChoose) onChoose(addDays(first_, index));
}

void ActivityGrid::mouseMoveEvent(QMouseEvent* e) {
    int i = dayAt(e->position().toPoint());
    // Moves within one cell are ignored, so the tooltip text is built only when the day changes.
    // Over a gap the index is -1 and the tooltip is emptied.
    if (i == hover_) return;
    hover_ = i;
    setToolTip(describe(i));
    if (onPoint) onPoint();
}

void ActivityGrid::leaveEvent(QEvent*) {
    if (hover_ < 0) return;
    hover_ = -1;
    if (onPoint) onPoint();
}

void ActivityGrid::mousePressEvent(QMouseEvent* e) {
    int i = dayAt(e->position().toPoint());
    if (i < 0 || e->button() != Qt::LeftButton) return;
    // Focus is taken first, since focusInEvent() may pick a day of its own; focusDay() then moves
    // it to the clicked one and can announce it.
    setFocus(Qt::MouseFocusReason);
    focusDay(i);
    choose(i);
}

void ActivityGrid::keyPressEvent(QKeyEvent* e) {
    // With no focused day the keys start from the last one, which is today.
    int at = focus_ < 0 ? days_ - 1 : focus_;
    switch (e->key()) {
        case Qt::Key_Up:
            focusDay(at - 1);
            break;
        case Qt::Key_Down:
            focusDay(at + 1);
            break;
        case Qt::Key_Left:
            // One column is a week. From index 3 this asks for -4, which focusDay() turns into 0.
            focusDay(at - 7);
            break;
        case Qt::Key_Right:
            focusDay(at + 7);
            break;
        case Qt::Key_Home:
            focusDay(0);
            break;
        case Qt::Key_End:
            focusDay(days_ - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose(at);
            break;
        default:
            // Other keys go to the base class, which leaves them for the parent, and must not be
            // accepted below.
            QWidget::keyPressEvent(e);
            return;
    }
    e->accept();
}

void ActivityGrid::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The first time, focus lands on the chosen day, or on today when none is chosen. Later it
    // returns to the day it was on.
    if (focus_ < 0) focus_ = chosen_ >= 0 ? chosen_ : days_ - 1;
    update();
    if (onPoint) onPoint();
    if (focus_ >= 0) {
        QAccessibleEvent ev(this, QAccessible::Focus);
        ev.setChild(focus_);
        QAccessible::updateAccessibility(&ev);
    }
}

void ActivityGrid::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
    // The caption follows the focused day only while the grid has focus, so it has to be refreshed
    // here.
    if (onPoint) onPoint();
}

ActivityStrip::~ActivityStrip() {
    // The grid is deleted after this object is gone, and may lose the focus then: it must not call back.
    grid_->onPoint = nullptr;
    grid_->onChoose = nullptr;
}

ActivityStrip::ActivityStrip(QWidget* parent, stripCount what) : QWidget(parent), what_(what) {
    const QString name =
        what == stripCount::entries ? QStringLiteral("activity") : QStringLiteral("done-activity");
    setObjectName(name);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    title_ = new Text(this, 10, true, Role::Muted, 1.3);
    fold_ = new SelectButton(this);
    fold_->setObjectName(name + QStringLiteral("-fold"));
    fold_->disclosure = true;
    fold_->setFlat(true);
    connect(fold_, &QPushButton::clicked, this, [this] {
        // Only asks for the change. The fold itself changes when the owner updates its state and
        // calls render() again.
        if (onFold) onFold(!folded_);
    });
    head->addWidget(title_, 0, Qt::AlignVCenter);
    head->addWidget(fold_, 0, Qt::AlignVCenter);
    head->addStretch(1);
    col->addLayout(head);
    grid_ = new ActivityGrid(this, what);
    // Looks at the strip's own onChoose at the time of the click, so the owner may set it after
    // construction.
    grid_->onChoose = [this](const core::CivilDate& d) {
        if (onChoose) onChoose(d);
    };
    grid_->onPoint = [this] { caption(); };
    col->addWidget(grid_);
    caption_ = new Text(this, 12, false, Role::Muted);
    caption_->setObjectName(name + QStringLiteral("-day"));
    // Keeps room for one line, so the layout does not jump when the caption turns empty or gets
    // text.
    caption_->setMinimumHeight(QFontMetrics(cachedFont(12)).height());
    col->addWidget(caption_);
    error_ = new MessageLine(this, 12, Role::Danger);
    error_->setObjectName(name + QStringLiteral("-error"));
    col->addWidget(error_);
}

void ActivityStrip::caption() {
    int i = grid_->hoveredDay();
    // The pointer wins over the keyboard. With neither on a day the index is -1, for which
    // describe() gives an empty text.
    if (i < 0 && grid_->hasFocus()) i = grid_->focusedDay();
    setTextIfChanged(caption_, grid_->describe(i));
}

// Brings the widgets in line with the state; it can be called at each refresh, since the setters
// and present() skip what has not changed.
void ActivityStrip::render(const activityStrip& s, const std::optional<core::CivilDate>& chosen,
                           const std::string& locale) {
    const Theme& t = theme();
    title_->restyle(t);
    caption_->restyle(t);
    error_->restyle(t);
    const bool entries = what_ == stripCount::entries;
    setTextIfChanged(title_, qs(entries ? locales::Activity() : locales::DoneActivity()).toUpper());
    // Kept for the click handler, which asks for the opposite of the fold last rendered.
    folded_ = s.folded;
    const QString foldText = qs(s.folded ? locales::ShowActivity() : locales::HideActivity());
    if (fold_->text() != foldText) fold_->setText(foldText);
    setAccessibleNameIfChanged(fold_, foldText);
    fold_->setSelectedState(!s.folded);
    setAccessibleNameIfChanged(grid_, qs(entries ? locales::ActivityByDay() : locales::DoneByDay()));
    // A chosen day outside the shown range also becomes -1, so no cell is outlined.
    grid_->present(s, chosen ? s.indexOf(*chosen) : -1, locale);
    setVisibleIfChanged(grid_, !s.folded);
    setVisibleIfChanged(caption_, !s.folded);
    error_->setMessage(s.folded ? QString() : qs(s.err));
    // Comes last, because new counts, dates or language change the text for a day that is still
    // hovered or focused.
    caption();
}

}  // namespace tavrick::gui
