// The activity strip: its state record without a display, then the widget on the offscreen platform.
#include "gui/widgets/activity_strip.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QTest>

#include "gui/accessibility.h"
#include "gui/qt_env.h"
#include "gui/widgets/theme.h"
#include "locales/locale.h"
#include "support/temp_dir.h"

namespace tavrick::gui {
namespace {

using core::CivilDate;

std::string text(const CivilDate& d) {
    return core::formatDate(d);
}

// The pairs pin the edges of each bucket: 1 and 2 give 1, 3 and 5 give 2, 6 and 10 give 3, and 11
// upwards gives 4. A negative count falls into bucket 0 like an empty day.
TEST(ActivityState, BucketsAreFixed) {
    struct Case {
        int64_t entries;
        int bucket;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {10, 3}, {11, 4}, {5000, 4}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(activityBucket(c.entries), c.bucket) << c.entries;
}

// The strip holds 52 full weeks plus the current one up to today, so days is 364 plus today's
// place in its week. A Wednesday is 4th in a week from Sunday, giving 368, and 3rd in one from
// Monday, giving 367.
TEST(ActivityState, FiftyThreeWeeksEndingToday) {
    struct Case {
        CivilDate today;
        int firstWeekday;
        const char* first;
        int days;
    } cases[] = {
        {{2026, 3, 4}, 7, "2025-03-02", 368},  // a Wednesday, weeks from Sunday
        {{2026, 3, 4}, 1, "2025-03-03", 367},  // … from Monday
        {{2026, 3, 1}, 7, "2025-03-02", 365},  // a Sunday, weeks from Sunday: the last column is one day
        {{2026, 3, 1}, 1, "2025-02-24", 371},  // … from Monday: today closes a full week
        {{2025, 1, 2}, 6, "2023-12-30", 370},  // across a year end, weeks from Saturday
    };
    for (const auto& c : cases) {
        activityStrip s;
        s.place(c.today, c.firstWeekday);
        EXPECT_EQ(text(s.first), c.first) << text(c.today) << " from " << c.firstWeekday;
        EXPECT_EQ(s.days, c.days);
        EXPECT_EQ(isoWeekday(s.first), c.firstWeekday);
        // day and indexOf must undo each other at the last cell, and both neighbours of the span,
        // tomorrow and the day before first, must give -1 rather than an index outside counts.
        EXPECT_EQ(text(s.day(s.days - 1)), text(c.today));
        EXPECT_EQ(s.indexOf(c.today), s.days - 1);
        EXPECT_EQ(s.indexOf(addDays(c.today, 1)), -1);
        EXPECT_EQ(s.indexOf(addDays(s.first, -1)), -1);
    }
}

TEST(ActivityState, AnAnswerOrAFailure) {
    activityStrip s;
    s.place({2026, 3, 4}, 1);
    // An answer carries one count per day, so its length follows the days that place has just set.
    s.show(std::vector<int64_t>(s.days, 2));
    EXPECT_EQ(s.counts, std::vector<int64_t>(s.days, 2));
    // A failed read keeps the counts and says why; the next answer clears it.
    s.show(core::Error("database is locked"));
    EXPECT_EQ(s.err, "database is locked");
    EXPECT_EQ(s.counts, std::vector<int64_t>(s.days, 2));
    s.show(std::vector<int64_t>(s.days, 1));
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.counts, std::vector<int64_t>(s.days, 1));
    // New days (the next morning) drop the counts of the old ones; the same days keep them.
    s.place({2026, 3, 4}, 1);
    EXPECT_FALSE(s.counts.empty());
    s.place({2026, 3, 5}, 1);
    EXPECT_TRUE(s.counts.empty());
}

// The fold lives in a file at foldPath: one record writes it and a second one reads it back, as a
// later run would. The last loadFold on s shows that a reload replaces the value already held in
// memory.
TEST(ActivityState, TheFoldIsRemembered) {
    test::TempDir dir;
    activityStrip s;
    s.foldPath = dir.file("config/Tavrick/activity");
    // Nothing has been stored at this path yet, and a missing file reads as unfolded.
    s.loadFold();
    EXPECT_FALSE(s.folded);
    ASSERT_TRUE(s.setFolded(true).ok());
    activityStrip next;
    next.foldPath = s.foldPath;
    next.loadFold();
    EXPECT_TRUE(next.folded);
    ASSERT_TRUE(next.setFolded(false).ok());
    s.loadFold();
    EXPECT_FALSE(s.folded);
    activityStrip unwritable;
    // No directory can be created under /proc, even by root, so this write fails whoever runs the
    // test.
    unwritable.foldPath = "/proc/no/such/place";
    EXPECT_FALSE(unwritable.setFolded(true).ok());
    EXPECT_TRUE(unwritable.folded);  // folded for this run all the same
}

// The fixture plays the owner of the widget: it holds the state, records what the callbacks report
// and calls render again after a change. Tests therefore see both what the strip asks for and what
// it shows.
class ActivityStripTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before any widget is built, so this has to stay ahead of
        // the strip.
        test::qtApp();
        applyTheme(test::qtApp(), false);
        (void)locales::facility().setLocale("en");
        state.place({2026, 3, 4}, 7);  // first day 2025-03-02, a Sunday
        state.counts.assign(static_cast<size_t>(state.days), 0);
        // Only the two end days have entries. Their counts, 1 and 12, bring out the singular and
        // the plural caption.
        state.counts[0] = 1;
        state.counts[static_cast<size_t>(state.days - 1)] = 12;
        strip = std::make_unique<ActivityStrip>(nullptr);
        strip->onChoose = [this](const CivilDate& d) { chosen.push_back(text(d)); };
        strip->onFold = [this](bool f) { folds.push_back(f); };
        strip->render(state, std::nullopt, "en");
        strip->show();
        // Key events and focus depend on an active window, so a test body starts only once the
        // strip has become one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(strip.get()));
    }
    // The locale is shared by the whole process. One test switches it to Chinese, and without this
    // reset later tests could read Chinese captions.
    void TearDown() override { (void)locales::facility().setLocale("en"); }
    void key(int k) { QTest::keyClick(strip->grid(), static_cast<Qt::Key>(k)); }

    activityStrip state;
    std::unique_ptr<ActivityStrip> strip;
    std::vector<std::string> chosen;
    std::vector<bool> folds;
};

TEST_F(ActivityStripTest, AClickChoosesTheDayUnderThePointer) {
    ActivityGrid* g = strip->grid();
    // Cells run down a week and then on to the next column. Index 1 is below 0, 7 tops the second
    // column, and 100 = 14 * 7 + 2 is the third cell of column 14, counted from 0.
    for (int i : {0, 1, 7, 100, state.days - 1}) {
        QTest::mouseClick(g, Qt::LeftButton, {}, g->cellRect(i).center());
        ASSERT_FALSE(chosen.empty());
        EXPECT_EQ(chosen.back(), text(state.day(i))) << i;
    }
    chosen.clear();
    // Today, index 367 = 52 * 7 + 3, is the fourth cell of the last column. One step below it is
    // the place of tomorrow, which has no cell and must choose nothing.
    QTest::mouseClick(g, Qt::LeftButton, {},
                      g->cellRect(state.days - 1).center() + QPoint(0, ActivityGrid::kStep));
    QTest::mouseClick(g, Qt::LeftButton, {},
                      QPoint(ActivityGrid::kCell + 1, ActivityGrid::kMonthRow + 1));  // a gap
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ActivityStripTest, TheKeyboardWalksDaysAndWeeks) {
    ActivityGrid* g = strip->grid();
    g->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->hasFocus(); }, 10000));
    EXPECT_EQ(g->focusedDay(), state.days - 1);  // today first
    auto caption = [&] {
        return strip->findChild<QLabel*>(QStringLiteral("activity-day"))->text().toStdString();
    };
    EXPECT_EQ(caption(), "12 entries on Wednesday, March 4, 2026");
    // Each step starts from the day the previous one reached. Left and Right move by a week: with
    // 368 days, Left from 367 gives 360. A move past either end leaves the focus where it is, as
    // Up from 0 does.
    struct Step {
        int key;
        int day;
    } steps[] = {
        {Qt::Key_Left, state.days - 8},
        {Qt::Key_Up, state.days - 9},
        {Qt::Key_Down, state.days - 8},
        {Qt::Key_Home, 0},
        {Qt::Key_Up, 0},
        {Qt::Key_Left, 0},
        {Qt::Key_Right, 7},
        {Qt::Key_Down, 8},
        {Qt::Key_End, state.days - 1},
        {Qt::Key_Down, state.days - 1},
        {Qt::Key_Right, state.days - 1},
    };
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_EQ(g->focusedDay(), s.day) << QTest::toString(static_cast<Qt::Key>(s.key));
    }
    key(Qt::Key_Home);
    EXPECT_EQ(caption(), "1 entry on Sunday, March 2, 2025");
    // Return chooses day 0, Right only moves to day 7, and Space chooses that. The exact list also
    // proves that none of the moves above chose a day.
    key(Qt::Key_Return);
    key(Qt::Key_Right);
    key(Qt::Key_Space);
    EXPECT_EQ(chosen, (std::vector<std::string>{"2025-03-02", "2025-03-09"}));
}

TEST_F(ActivityStripTest, EachDayReachesAssistiveTechnology) {
    strip->render(state, CivilDate{2025, 3, 9}, "en");
    EXPECT_EQ(test::accessibilityFaults(strip.get(), {}), "");
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(strip->grid());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name).toStdString(), "Entries per day, last 53 weeks");
    ASSERT_EQ(grid->childCount(), state.days);
    QAccessibleInterface* last = grid->child(state.days - 1);
    EXPECT_EQ(last->text(QAccessible::Name).toStdString(), "12 entries on Wednesday, March 4, 2026");
    EXPECT_EQ(grid->indexOfChild(last), state.days - 1);
    // The chosen date, 2025-03-09, is seven days after the first one, so child 7 is selected and
    // its neighbour is not.
    EXPECT_TRUE(grid->child(7)->state().selected);
    EXPECT_FALSE(grid->child(8)->state().selected);
    // A press from assistive technology must end in the same onChoose callback as a mouse click.
    last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, (std::vector<std::string>{"2026-03-04"}));
    // In Chinese the days speak Chinese.
    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    strip->render(state, std::nullopt, "zh-Hans");
    EXPECT_EQ(grid->child(state.days - 1)->text(QAccessible::Name).toStdString(),
              "2026年3月4日星期三：12 条记录");
}

TEST_F(ActivityStripTest, FoldsAwayAndBack) {
    auto* fold = strip->findChild<QPushButton*>(QStringLiteral("activity-fold"));
    ASSERT_TRUE(fold);
    EXPECT_EQ(fold->text().toStdString(), "Hide activity");
    // A click reports the wanted state through onFold. The test then sets folded and renders, as
    // the owner would, and the next click reports the opposite value.
    fold->click();
    EXPECT_EQ(folds, std::vector<bool>{true});
    state.folded = true;
    strip->render(state, std::nullopt, "en");
    EXPECT_FALSE(strip->grid()->isVisible());
    EXPECT_EQ(fold->text().toStdString(), "Show activity");
    EXPECT_EQ(test::showingButHidden(strip.get()), "");
    fold->click();
    EXPECT_EQ(folds, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tavrick::gui
