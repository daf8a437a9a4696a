// Todos completed per day of a display zone: placed by the instant their completion text names, in
// whatever offset or fraction it was written, across a DST day and in a "-HH:MM" zone.
#include "core/clock.h"
#include "fixture.h"
#include "journal/location.h"

namespace tavrick::journal {
namespace {

using core::CivilDate;

class DoneCountsTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // New York springs forward on 2026-03-08: that day runs from 05:00Z to 04:00Z the next day.
        struct row {
            const char* id;
            const char* completedAt;  // nullptr: open
            const char* tags;
        } rows[] = {
            {"t1", "2026-03-08T04:59:59.5Z", "[]"},  // New York: the 7th's last second
            {"t2", "2026-03-08T05:00:00.5Z", "[]"},  // the 8th, though its text sorts before "…05:00:00Z"
            {"t3", "2026-03-09T03:29:59Z", "[]"},    // the 8th, which ends at 04:00Z, 23 hours long
            {"t4", "2026-03-09T00:00:00-04:00", "[]"},  // 04:00Z: the 9th, though its text sorts on the 8th
            {"t5", "2026-03-08T14:30:00+09:00", "[]"},  // 05:30Z: the 8th
            {"t6", nullptr, "[]"},                      // open
            {"t7", "2026-03-07T12:00:00.25Z", R"(["api"])"},
            {"t8", "not a time", "[]"},
            {"t9", "2026-03-10T04:00:00Z", "[]"},  // the 10th: after the window
        };
        for (const row& r : rows) {
            recorder->exec(
                std::string(
                    "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES ('") +
                r.id + "','" + r.id + "','','','" + r.tags + "','2026-03-01T00:00:00Z'," +
                (r.completedAt ? std::string("'") + r.completedAt + "'" : std::string("NULL")) + ")");
        }
    }
    std::vector<int64_t> counts(const std::string& zone, const std::string& tag = "", bool untagged = false) {
        auto z = Location(zone);
        EXPECT_TRUE(z.ok()) << zone;
        auto got = store->DoneCounts(*z, CivilDate{2026, 3, 7}, 3, tag, untagged);
        EXPECT_TRUE(got.ok()) << got.error().message();
        return got.ok() ? *got : std::vector<int64_t>{};
    }
};

TEST_F(DoneCountsTest, EachTodoOnTheDayOfItsCompletionInTheZone) {
    struct Case {
        const char* zone;
        const char* tag;
        bool untagged;
        std::vector<int64_t> want;  // 7, 8 and 9 March
    } cases[] = {
        {"America/New_York", "", false, {2, 3, 1}},
        {"-03:30", "", false, {1, 4, 1}},  // the 8th from 03:30Z to 03:30Z: t1 joins it
        {"UTC", "", false, {1, 3, 2}},
        {"America/New_York", " API ", false, {1, 0, 0}},  // trimmed and lower-cased as ListTodos reads it
        {"America/New_York", "", true, {1, 3, 1}},
        {"America/New_York", "api", true, {0, 0, 0}},  // none is both
    };
    for (const auto& c : cases)
        EXPECT_EQ(counts(c.zone, c.tag, c.untagged), c.want) << c.zone << " " << c.tag;
}

TEST_F(DoneCountsTest, ReopeningAndCompletingMoveTheCount) {
    ASSERT_TRUE(store->CompleteTodo("t2", false).ok());
    EXPECT_EQ(counts("America/New_York"), (std::vector<int64_t>{2, 2, 1}));
    core::ScopedClock clock(*core::parseInstant("2026-03-09T12:00:00Z"));
    ASSERT_TRUE(store->CompleteTodo("t6", true).ok());
    EXPECT_EQ(counts("America/New_York"), (std::vector<int64_t>{2, 2, 2}));
}

}  // namespace
}  // namespace tavrick::journal
