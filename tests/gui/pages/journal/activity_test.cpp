// The activity strip on the Journal page: counts read in the background with the page's filters, a
// day chosen from it as the date range, the fold remembered across windows.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "gui/accessibility.h"
#include "gui/reader.h"
#include "gui/widget_fixture.h"
#include "gui/widgets/activity_strip.h"
#include "gui/widgets/language.h"

namespace tavrick::test {
namespace {

using core::CivilDate;

class ActivityPageTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // 2026-03-04 is a Wednesday; the English strip's weeks start on Sunday.
        recorder->add({
            {"a1", "2026-03-04T09:00:00.000000000Z", "UTC", "decision", "Picked the parser", "", "",
             R"(["api"])"},
            {"a2", "2026-03-04T10:00:00.000000000Z", "UTC", "release", "Shipped 1.2", "", "",
             R"(["api","docs"])"},
            {"a3", "2026-03-04T23:59:59.000000000Z", "UTC", "release", "Late fix", "", "", "[]"},
            {"b1", "2026-03-02T08:00:00.000000000Z", "UTC", "decision", "Dropped the cache", "", "", "[]"},
            {"c1", "2025-03-10T08:00:00.000000000Z", "UTC", "blocker", "Keys missing", "", "", R"(["docs"])"},
            {"z1", "2025-03-01T08:00:00.000000000Z", "UTC", "blocker", "Before the strip", "", "", "[]"},
        });
    }
    void openStrip() { open(); }
    gui::Reader& days() { return *state->reads.worker(gui::readKind::days); }
    gui::activityStrip& strip() { return state->journal.strip; }
    gui::ActivityGrid* grid() { return find<gui::ActivityGrid>(QStringLiteral("activity-grid")); }
    int64_t on(const CivilDate& d) {
        int i = strip().indexOf(d);
        return i >= 0 && static_cast<size_t>(i) < strip().counts.size() ? strip().counts[i] : -1;
    }
    void clickDay(const CivilDate& d) {
        QTest::mouseClick(grid(), Qt::LeftButton, {}, grid()->cellRect(strip().indexOf(d)).center());
        settle();
    }

    ScopedEnv tz{"TAVRICK_TIMEZONE", "UTC"};
    core::ScopedClock clock{*core::parseInstant("2026-03-04T12:00:00Z")};
    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(ActivityPageTest, CountsFollowTheKindAndTagButNotTheSearch) {
    openStrip();
    ASSERT_EQ(strip().days, 368);
    EXPECT_EQ(on({2026, 3, 4}), 3);
    EXPECT_EQ(on({2026, 3, 2}), 1);
    EXPECT_EQ(on({2025, 3, 10}), 1);
    EXPECT_EQ(on({2026, 3, 3}), 0);
    EXPECT_EQ(strip().first.day, 2u);  // 2025-03-02: the entry of 1 March is outside

    auto* search = find<QLineEdit>(QStringLiteral("search"));
    QTest::keyClicks(search, "parser");
    settle();
    EXPECT_EQ(cards(), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(on({2026, 3, 4}), 3);  // the search narrows the list only
    search->clear();
    settle();

    state->journal.kind = "release";
    state->reset();
    settle();
    EXPECT_EQ(on({2026, 3, 4}), 2);
    EXPECT_EQ(on({2026, 3, 2}), 0);
    state->journal.kind = gui::kAllEvents;
    click(find<QWidget>(QStringLiteral("tag-#api")));
    EXPECT_EQ(state->sidebar.tag, "api");
    EXPECT_EQ(on({2026, 3, 4}), 2);
    EXPECT_EQ(on({2025, 3, 10}), 0);
    click(find<QWidget>(QStringLiteral("tag-Untagged")));
    EXPECT_EQ(on({2026, 3, 4}), 1);
    EXPECT_EQ(on({2026, 3, 2}), 1);
}

TEST_F(ActivityPageTest, ADayClickedSetsTheDateRangeAndAgainClearsIt) {
    openStrip();
    clickDay({2026, 3, 2});
    EXPECT_EQ(state->journal.since, "2026-03-02");
    EXPECT_EQ(state->journal.until, "2026-03-02");
    EXPECT_EQ(cards(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("since"))->text().toStdString(), "2026-03-02");
    EXPECT_EQ(grid()->chosenDay(), strip().indexOf({2026, 3, 2}));
    // Another day moves the range; the same day again clears it.
    clickDay({2026, 3, 4});
    EXPECT_EQ(cards(), (std::vector<std::string>{"a3", "a2", "a1"}));
    clickDay({2026, 3, 4});
    EXPECT_EQ(state->journal.since, "");
    EXPECT_EQ(state->journal.until, "");
    EXPECT_EQ(cards().size(), 6u);
    EXPECT_EQ(grid()->chosenDay(), -1);
    // The keyboard path: focus, walk back two days, Return.
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_End);
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Return);
    settle();
    EXPECT_EQ(cards(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(find<QLabel>(QStringLiteral("activity-day"))->text().toStdString(),
              "1 entry on Monday, March 2, 2026");
    EXPECT_EQ(accessibilityFaults(window.get(), {"nav-journal", "tag-All items", "b1"}), "");
}

TEST_F(ActivityPageTest, TheFoldIsRememberedForTheNextWindow) {
    openStrip();
    EXPECT_TRUE(grid()->isVisible());
    click(find<QPushButton>(QStringLiteral("activity-fold")));
    EXPECT_TRUE(strip().folded);
    EXPECT_FALSE(grid()->isVisible());
    window.reset();
    state.reset();
    openStrip();
    EXPECT_TRUE(strip().folded);
    EXPECT_FALSE(grid()->isVisible());
    EXPECT_EQ(showingButHidden(window.get()), "");
    click(find<QPushButton>(QStringLiteral("activity-fold")));
    EXPECT_TRUE(grid()->isVisible());
}

TEST_F(ActivityPageTest, ANewerCountAnswerWinsOverAnOlderOne) {
    openStrip();
    ASSERT_NE(state->reads.worker(gui::readKind::days), nullptr);
    days().holdScans(true);
    state->journal.kind = "decision";
    state->reset();  // asks for decisions; the read waits in its first statement
    ASSERT_TRUE(state->reads.working(gui::readKind::days));  // asked, or the wait below would never end
    days().waitHeld();
    state->journal.kind = "release";
    state->reset();  // asks for releases: the held read is stopped and its answer dropped
    days().holdScans(false);
    settle();
    EXPECT_FALSE(state->reads.working(gui::readKind::days));
    EXPECT_EQ(on({2026, 3, 4}), 2);
    EXPECT_EQ(on({2026, 3, 2}), 0);
}

// The older answer read first but landing last is dropped: the strip keeps the newer one.
TEST_F(ActivityPageTest, AnOlderCountAnswerLandingLastIsDropped) {
    openStrip();
    gui::Reader& w = days();
    std::mutex mu;
    std::condition_variable cv;
    std::vector<gui::Reader::Apply> caught;
    const auto original = w.deliver;
    w.deliver = [&](gui::Reader::Apply apply) {
        std::lock_guard lock(mu);
        caught.push_back(std::move(apply));
        cv.notify_all();
    };
    auto waitFor = [&](size_t n) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return caught.size() >= n; });
    };
    state->journal.kind = "decision";
    state->reset();
    waitFor(1);  // read to the end before the next request
    state->journal.kind = "release";
    state->reset();
    waitFor(2);
    w.deliver = original;
    caught[1]();
    caught[0]();
    settle();
    EXPECT_FALSE(state->reads.working(gui::readKind::days));
    EXPECT_EQ(on({2026, 3, 4}), 2);
    EXPECT_EQ(on({2026, 3, 2}), 0);
}

}  // namespace
}  // namespace tavrick::test
