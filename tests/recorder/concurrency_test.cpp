// Recorders writing at the same time as each other and as the app reading.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "fixture.h"

namespace tavrick::test {
namespace {

// Two threads each start one recorder process after another on the same database file. In the
// first test this process also keeps a store open and reads from it meanwhile; in the second both
// writers use the same keys. Each writer fills only its own array element, and the main thread
// reads those after joining, so the plain vectors need no lock.
struct WriterLog {
    std::vector<std::string> ids;
    std::vector<std::string> failures;
};

TEST_F(RecorderTest, TwoRecordersAddWhileTheAppLists) {
    constexpr int kPerWriter = 500;
    auto reader = journal::Store::Open(db);  // the app, holding the database open throughout
    ASSERT_TRUE(reader.ok()) << reader.error().message();

    std::atomic<int> running{2};
    WriterLog logs[2];
    auto writer = [&](int w) {
        for (int i = 0; i < kPerWriter; ++i) {
            std::vector<std::string> args{"-db", db, "add", "--tag", "w" + std::to_string(w)};
            // Odd entries carry a key that includes the writer's number, such as w0-1 and w1-1, so
            // keys never collide here and every add must make a new row.
            if (i % 2) args.insert(args.end(), {"--key", "w" + std::to_string(w) + "-" + std::to_string(i)});
            args.push_back("entry " + std::to_string(i) + " of writer " + std::to_string(w));
            auto r = tavrick(args);
            // Any text on standard error counts as a failure, even with status 0, so a mere
            // warning is caught too.
            if (r.status != 0 || !r.err.empty()) {
                logs[w].failures.push_back(std::to_string(r.status) + ": " + r.err);
            } else {
                logs[w].ids.push_back(r.out.substr(0, r.out.find('\n')));
            }
        }
        --running;
    };
    std::thread a(writer, 0), b(writer, 1);

    int reads = 0;
    std::size_t seen = 0;
    std::vector<std::string> readFailures;
    while (running > 0) {
        // The limit is well above the 1,000 rows the two writers add, so it never cuts the list
        // short and the sizes can be compared.
        auto list = (*reader)->List({.Limit = 10000});
        ++reads;
        if (!list) {
            readFailures.push_back(list.error().message());
            continue;
        }
        EXPECT_GE(list->size(), seen);  // rows only ever appear
        seen = list->size();
        // A short pause leaves the writers CPU on a small machine; reads still overlap every write.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A zero count only means the loops are done. The joins come before any ASSERT, which could
    // return with the threads still joinable.
    a.join();
    b.join();

    EXPECT_EQ(readFailures, std::vector<std::string>{});
    EXPECT_GT(reads, 1);
    EXPECT_EQ(logs[0].failures, std::vector<std::string>{});
    EXPECT_EQ(logs[1].failures, std::vector<std::string>{});
    auto all = (*reader)->List({.Limit = 10000});
    ASSERT_TRUE(all.ok()) << all.error().message();
    ASSERT_EQ(all->size(), 2u * kPerWriter);
    std::set<std::string> stored, reported;
    for (const auto& e : *all) stored.insert(e.ID);
    for (const auto& log : logs) reported.insert(log.ids.begin(), log.ids.end());
    // Compared as sets because the writers interleave freely. A reported id that was never stored,
    // or a stored one never reported, breaks the equality.
    EXPECT_EQ(stored, reported);
}

TEST_F(RecorderTest, RacingRecordersRecordEachKeyOnce) {
    constexpr int kKeys = 50;
    std::vector<std::string> ids[2];
    std::vector<std::string> failures[2];
    auto writer = [&](int w) {
        for (int i = 0; i < kKeys; ++i) {
            auto r = tavrick({"-db", db, "add", "--project", "", "--key", "k" + std::to_string(i),
                              "writer " + std::to_string(w)});
            if (r.status != 0) failures[w].push_back(r.err);
            // Both writers go through the keys in the same order, so the same index in both
            // vectors belongs to the same key.
            ids[w].push_back(r.out);
        }
    };
    // Opening the store once beforehand keeps the setting up of the database out of the race,
    // which is then about the keys alone.
    ASSERT_TRUE(journal::Store::Open(db).ok());
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], std::vector<std::string>{});
    EXPECT_EQ(failures[1], std::vector<std::string>{});
    EXPECT_EQ(ids[0], ids[1]);  // both were told the id of the one entry per key
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM entries"), kKeys);
    // COUNT(DISTINCT) skips NULL, so 50 here together with 50 rows means that every row has a key
    // of its own.
    EXPECT_EQ(scalar(db, "SELECT COUNT(DISTINCT event_key) FROM entries"), kKeys);
}

}  // namespace
}  // namespace tavrick::test
