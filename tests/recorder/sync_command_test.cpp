// tavrick sync as a user runs it: two databases, a folder each, a copy between them.
#include <gmock/gmock.h>

#include <filesystem>

#include "fixture.h"

namespace tavrick::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs in one chain: rejected calls on a fresh database, a first sync on each side, a one-way
// copy, then a second sync on the receiving side. Each step relies on what the one before left on
// disk.
TEST_F(RecorderTest, SyncCarriesEntriesBetweenTwoDatabasesAndExitsLikeTheOtherCommands) {
    const std::string other = tmp.file("other.db"), mine = tmp.file("Sync-a"), theirs = tmp.file("Sync-b");
    fs::create_directory(mine);
    fs::create_directory(theirs);

    // Bad input: status 2, and the database is not set up for sync by it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-db", db, "sync"}, {"-db", db, "sync", "--folder", tmp.file("missing")},
          {"-db", db, "sync", "--folder", tmp.path()}, {"-db", db, "sync", "now"}}) {
        auto r = tavrick(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
        EXPECT_THAT(r.err, HasSubstr("tavrick: "));
    }
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='sync_device'"), 0);
    auto status = tavrick({"-db", db, "sync", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_THAT(status.out, HasSubstr("not set up"));

    // This single entry is the source of the count of 1 in both the written and the applied
    // changes below.
    ASSERT_EQ(tavrick({"-db", db, "add", "shipped it"}).status, 0);
    auto first = tavrick({"-db", db, "sync", "--folder", mine, "--name", "laptop"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("Wrote 1 changes"));
    // The receiver syncs once before the copy, which sets up its folder and the name desktop while
    // it has no entries.
    ASSERT_EQ(tavrick({"-db", other, "sync", "--folder", theirs, "--name", "desktop"}).status, 0);
    // Stands in for a file-sharing tool. Files already in the receiver's folder are kept, and
    // nothing flows back to the sender.
    fs::copy(mine, theirs, fs::copy_options::recursive | fs::copy_options::skip_existing);
    // No --folder here: the run has to find the folder given on the previous call.
    auto got = tavrick({"-db", other, "sync"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_THAT(got.out, HasSubstr("applied 1 changes from 1 segments"));
    // Fatal on mismatch, because the next line indexes element 0.
    ASSERT_EQ(entries(other).size(), 1u);
    EXPECT_EQ(entries(other)[0].Summary, "shipped it");

    status = tavrick({"-db", other, "sync", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_THAT(status.out, HasSubstr("laptop ("));
    EXPECT_THAT(status.out, HasSubstr("1 segments applied"));

    // The folder gone (an unmounted share): a failure, status 1.
    fs::remove_all(theirs);
    auto gone = tavrick({"-db", other, "sync"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_THAT(gone.err, HasSubstr("not reachable"));
}

}  // namespace
}  // namespace tavrick::test
