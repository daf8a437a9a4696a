// The activity strip: a year of days as a grid of shaded cells (weeks as columns, the locale's first
// day of the week on top), month names above, a legend, the day under the pointer or the keyboard
// focus in words, and a fold. A click, Return or Space on a day chooses it where a day can be chosen.
// To assistive technology the grid is a list whose items are the days, each with its text (and a
// Press action where a day can be chosen). One strip for every page that counts something per day:
// what it counts picks its texts and names.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "gui/widgets/activity_state.h"
#include "gui/widgets/widgets.h"

class QPushButton;

namespace tavrick::gui {

// What a strip counts: the Journal's entries (a day can be chosen as the date range) or the todos
// completed (the Todos page has no date range: the days are read, not chosen).
enum class stripCount { entries, doneTodos };

class ActivityGrid : public QWidget {
    Q_OBJECT

  public:
    explicit ActivityGrid(QWidget* parent, stripCount what = stripCount::entries);
    ~ActivityGrid() override;

    static constexpr int kCell = 11;
    static constexpr int kStep = 14;
    static constexpr int kMonthRow = 16;
    static constexpr int kLegendRow = 20;

    // Sets what the grid shows; repaints only when something changed.
    void present(const activityStrip& s, int chosen, const std::string& locale);
    // A day's text: "12 entries on Tuesday, March 3, 2026" in the UI language.
    QString describe(int index) const;
    // The cell of a day, in the grid's coordinates.
    QRect cellRect(int index) const;
    int dayAt(const QPoint& p) const;
    int days() const { return days_; }
    int focusedDay() const { return focus_; }
    int hoveredDay() const { return hover_; }
    int chosenDay() const { return chosen_; }
    // Moves the keyboard focus to a day (clamped to the shown days) and tells assistive technology.
    void focusDay(int index);
    void choose(int index);
    bool choosable() const { return what_ == stripCount::entries; }
    // The registered accessibility interface id of a day's item, made at the first ask.
    int accessibleDay(int index);

    std::function<void(const core::CivilDate&)> onChoose;
    // The day under the pointer or the focus changed: the caption follows.
    std::function<void()> onPoint;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    stripCount what_;
    core::CivilDate first_;
    int days_ = 0;
    std::vector<int64_t> counts_;
    int chosen_ = -1;
    int focus_ = -1;
    int hover_ = -1;
    std::string locale_;
    std::vector<unsigned> itemIds_;  // QAccessible ids of the day items made so far
    // Month names and their columns, made when the days or the locale change (ICU is slow to paint with).
    std::vector<std::pair<int, QString>> months_;
    QString less_, more_;  // the legend's ends
};

class ActivityStrip : public QWidget {
    Q_OBJECT

  public:
    // Its widgets are named "activity", "activity-grid", … for the entries and "done-activity", … for
    // the todos completed.
    explicit ActivityStrip(QWidget* parent, stripCount what = stripCount::entries);
    ~ActivityStrip() override;
    // chosen: the day the page's date range holds when it is one shown day.
    void render(const activityStrip& s, const std::optional<core::CivilDate>& chosen,
                const std::string& locale);

    ActivityGrid* grid() const { return grid_; }
    std::function<void(const core::CivilDate&)> onChoose;
    std::function<void(bool folded)> onFold;

  private:
    void caption();

    stripCount what_;
    Text* title_;
    SelectButton* fold_;
    ActivityGrid* grid_;
    Text* caption_;
    MessageLine* error_;
    bool folded_ = false;
};

}  // namespace tavrick::gui
