/*
 * Tests sync between journals end to end, and the segment format and version vectors on their own.
 * Each Device has its own database and its own view of the folder, and files pass between views
 * only when a test copies them, so the test decides what is late, cut, damaged or out of order.
 * The usual path is to change a store, call run() to write the change as a segment, deliver it,
 * call run() on the receiver to apply it, and compare the state() of both. Where a clock matters,
 * editedAt() must come after the change and before the run that ships it.
 */
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal/sync_rows.h"
#include "sync_fixture.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the probe
// inherits the environment.
extern char** environ;

namespace tavrick::journal {
namespace {

// Two rounds of: every device writes and reads, the tool delivers everything everywhere. Enough
// for conflict copies made in the first round to reach every device in the second.
void syncAll(const std::vector<Device*>& devices) {
    for (int round = 0; round < 2; ++round) {
        // Everyone runs before anything is delivered in this round, so changes made while apart
        // are written without knowledge of each other. What the closing run of a round produces
        // travels in the next one.
        for (auto* d : devices) d->run();
        for (auto* from : devices) {
            for (auto* to : devices) {
                if (from != to) SyncTool::deliverAll(*from, *to);
            }
        }
        for (auto* d : devices) d->run();
    }
}

// Two calls with the same hash give entries that share EventKey and SourceRef but differ in ID and
// perhaps in project, as when two machines record one commit. The time is fixed, so it can't
// decide between them.
Entry commit(const std::string& id, const std::string& project, const std::string& hash) {
    Entry e;
    e.ID = id;
    e.OccurredAt = "2026-03-04T10:00:00.000000000Z";
    e.Timezone = "UTC";
    e.Project = project;
    e.Kind = "commit";
    e.Summary = "fix: the thing";
    e.SourceRef = "git:" + hash;
    e.EventKey = "git:" + hash;
    return e;
}

// Goes straight to insertEntry on the connection, so sync has to notice the row in the database. A
// failed assertion here returns from this helper only; the calling test carries on.
void insert(Device& d, const Entry& e) {
    auto st = d.store->withConnection([&](sqlite::Conn& db) -> core::Status {
        auto id = insertEntry(db, e);
        if (!id) return id.error();
        return core::ok();
    });
    ASSERT_TRUE(st.ok()) << st.error().message();
}

// The values are matched to Recap's members by position, so a change in the order of those members
// has to be repeated here.
Recap recap(const std::string& markdown) {
    return Recap{"", "2026-03-04", "UTC", "en", "gpt-5", markdown, {{"note", "E1", "t", "", "", {}, ""}}, "", ""};
}

TEST(SyncTest, ChangesOfEveryWriterReachTheOtherDeviceOnceAndApplyingAgainChangesNothing) {
    Device a("laptop"), b("desktop");
    auto todo = a.store->AddTodo("write the sync", "details", "", {"sync"});
    ASSERT_TRUE(todo.ok());
    ASSERT_TRUE(a.store->SaveRecap(recap("# Tuesday\n")).ok());
    Entry e = commit("E1", "/home/a/src/x", "abc123");
    // Without a key or source reference this entry can't be matched with another by its commit, so
    // it is carried as a plain row.
    e.Kind = "note";
    e.EventKey.clear();
    e.SourceRef.clear();
    insert(a, e);  // as tavrick add writes it: on its own connection, through no store call
    b.exec("INSERT INTO todos (id,title,created_at) VALUES ('BTODO','from a sqlite3 shell','2026-03-04T10:00:00Z')");

    auto wrote = a.run();
    EXPECT_EQ(wrote.RowsWritten, 3);
    b.run();
    SyncTool::deliverAll(a, b);
    SyncTool::deliverAll(b, a);
    auto got = b.run();
    EXPECT_EQ(got.RowsApplied, 3);
    EXPECT_EQ(got.RowsWritten, 0) << "applied rows are not this device's changes";
    a.run();
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(b.todoTitles(), (std::vector<std::string>{"from a sqlite3 shell", "write the sync"}));

    // Every file delivered again, as a tool that lost its index does: nothing applies twice.
    SyncTool::deliverAll(a, b);
    auto again = b.run();
    EXPECT_EQ(again.RowsApplied, 0);
    EXPECT_EQ(again.RowsWritten, 0);
    EXPECT_EQ(a.state(), b.state());

    auto peers = b.sync->Peers();
    ASSERT_TRUE(peers.ok());
    ASSERT_EQ(peers->size(), 1u);
    EXPECT_EQ((*peers)[0].Name, "laptop");
    // The three rows left in a single segment, and a's second run had nothing of its own to write,
    // so delivering everything again still brought only segment 1.
    EXPECT_EQ((*peers)[0].Applied, 1);
}

TEST(SyncTest, SegmentsArrivingLateInPiecesOutOfOrderOrDamagedWaitAndApplyInOrder) {
    Device a("laptop"), b("desktop");
    std::vector<std::string> ids;
    for (const char* title : {"one", "two", "three"}) {
        ids.push_back(a.store->AddTodo(title, "", "", {})->ID);
        a.run();
    }
    // A later segment renames what an earlier one made: applied out of order, "one" would stay.
    ASSERT_TRUE(a.store->UpdateTodo(ids[0], std::string("one, renamed"), {}, {}, {}).ok());
    a.run();
    auto segs = SyncTool::segments(a);
    ASSERT_EQ(segs.size(), 4u);

    // Sequence numbers in the names are padded with zeros, so name order is numeric order and
    // segs[3] is segment 4. It arrives first and has to wait for 1, 2 and 3.
    SyncTool::copy(a, b, segs[3]);
    auto r = b.run();
    EXPECT_EQ(r.RowsApplied, 0);
    EXPECT_TRUE(anyNote(r, "waiting for segment 1")) << testing::PrintToString(r.Notes);

    const std::string whole = test::readFile(a.folder() + "/" + segs[0]);
    // Cuts after a few bytes, in the middle and one byte short of the end. The last is the hardest
    // to tell from a complete file.
    for (std::size_t bytes : {std::size_t{10}, whole.size() / 2, whole.size() - 1}) {
        SyncTool::copy(a, b, segs[0], bytes);
        r = b.run();
        EXPECT_EQ(r.RowsApplied, 0) << bytes;
        EXPECT_TRUE(anyNote(r, "skipped segment 1")) << bytes << testing::PrintToString(r.Notes);
    }

    SyncTool::copy(a, b, segs[0]);
    // The tool's conflicted copies, in the three spellings, hold other rows: never applied.
    Device other("other");
    ASSERT_TRUE(other.store->AddTodo("stray", "", "", {}).ok());
    other.run();
    auto stray = SyncTool::segments(other)[0];
    SyncTool::copy(other, b, stray, std::string::npos, a.id + "/seg-000000000002.sync-conflict-20261218-101010-ABCDEFG.jsonl");
    SyncTool::copy(other, b, stray, std::string::npos, a.id + "/seg-000000000002 (desktop's conflicted copy 2026-12-18).jsonl");
    SyncTool::copy(other, b, stray, std::string::npos, a.id + "/seg-000000000002 (conflicted copy 2026-12-18 101010).jsonl");
    // A segment whose bytes were damaged on the way.
    std::string damaged = test::readFile(a.folder() + "/" + segs[1]);
    // Changing one letter keeps the length and the JSON syntax intact, so the damage shows only if
    // the content itself is verified.
    damaged[damaged.find("two")] = 'T';
    test::writeFile(b.folder() + "/" + segs[1], damaged);
    r = b.run();
    // Only segment 1 applies. Segment 2 is damaged and 3 is absent, so 4 stays waiting although it
    // has been in the folder since the first copy.
    EXPECT_EQ(r.RowsApplied, 1);
    EXPECT_TRUE(anyNote(r, "sync-conflict")) << testing::PrintToString(r.Notes);
    EXPECT_TRUE(anyNote(r, "desktop's conflicted copy"));
    EXPECT_TRUE(anyNote(r, "segment 2 of device " + a.id + ": corrupt"));
    EXPECT_EQ(b.todoTitles(), std::vector<std::string>{"one"});

    SyncTool::copy(a, b, segs[1]);
    SyncTool::copy(a, b, segs[2]);
    r = b.run();
    // Segments 2 and 3 fill the gap, and 4 follows in the same run without being delivered again.
    EXPECT_EQ(r.SegmentsApplied, 3);
    EXPECT_EQ(b.todoTitles(), (std::vector<std::string>{"one, renamed", "three", "two"}));
    EXPECT_EQ(a.state(), b.state());

    // A segment of a newer format waits for a newer build, and so do the ones after it.
    ASSERT_TRUE(a.store->AddTodo("four", "", "", {}).ok());
    a.run();
    ASSERT_TRUE(a.store->AddTodo("five", "", "", {}).ok());
    a.run();
    segs = SyncTool::segments(a);
    std::string newer = test::readFile(a.folder() + "/" + segs[4]);
    // The ten characters of "format":1 are swapped for ten others. The bytes no longer match what
    // was written, yet the report must speak of a newer version and not of corruption, so the
    // format has to be looked at first.
    newer.replace(newer.find("\"format\":1"), 10, "\"format\":2");
    test::writeFile(b.folder() + "/" + segs[4], newer);
    SyncTool::copy(a, b, segs[5]);
    r = b.run();
    EXPECT_EQ(r.RowsApplied, 0);
    EXPECT_TRUE(anyNote(r, "newer Tavrick")) << testing::PrintToString(r.Notes);
    SyncTool::copy(a, b, segs[4]);
    r = b.run();
    // Segment 6 was intact all along but held back behind 5; once 5 is readable both apply.
    EXPECT_EQ(r.SegmentsApplied, 2);
    EXPECT_EQ(a.state(), b.state());
}

// The same todo changed on two machines while apart. Edit times are set as each machine's clock
// would have logged them.
TEST(SyncConflicts, EveryDeviceKeepsTheSameWinnerAndTheLoserStaysReachable) {
    enum Op { Edit, Delete, SameEdit };
    struct Case {
        const char* name;
        Op a;
        const char* aAt;
        Op b;
        const char* bAt;
        // The todo's title after both sync ("" when gone), and the conflict copy's, if any.
        std::string want;
        std::string copy;
    };
    // The cases hold pointers into this string, so it must outlive them.
    const std::string tie = "2026-03-04T10:00:00.000Z";
    std::vector<Case> cases = {
        {"later edit wins (b)", Edit, "2026-03-04T10:00:00.000Z", Edit, "2026-03-04T10:05:00.000Z", "from b", "from a"},
        {"later edit wins (a)", Edit, "2026-03-04T10:05:00.000Z", Edit, "2026-03-04T10:00:00.000Z", "from a", "from b"},
        {"a millisecond decides", Edit, "2026-03-04T10:00:00.001Z", Edit, "2026-03-04T10:00:00.000Z", "from a", "from b"},
        {"tie: larger device id", Edit, tie.c_str(), Edit, tie.c_str(), "", ""},
        {"edit beats a later delete", Edit, "2026-03-04T10:00:00.000Z", Delete, "2026-03-04T11:00:00.000Z", "from a", ""},
        {"edit beats an earlier delete", Delete, "2026-03-04T10:00:00.000Z", Edit, "2026-03-04T09:00:00.000Z", "from b", ""},
        {"both delete", Delete, "2026-03-04T10:00:00.000Z", Delete, "2026-03-04T10:01:00.000Z", "", ""},
        {"the same edit makes no copy", SameEdit, "2026-03-04T10:00:00.000Z", SameEdit, "2026-03-04T10:09:00.000Z", "same", ""},
    };
    // Taken by value because the tie case fills in its expected titles below, once both device ids
    // exist.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Device a("laptop"), b("desktop");
        if (std::string(c.name).rfind("tie", 0) == 0) {
            // With equal times the larger id wins, so which title survives is known only at run
            // time.
            c.want = a.id > b.id ? "from a" : "from b";
            c.copy = a.id > b.id ? "from b" : "from a";
        }
        auto todo = a.store->AddTodo("base", "", "", {});
        ASSERT_TRUE(todo.ok());
        // Both devices must hold the same base version first. The two changes then both descend
        // from it and neither has seen the other, which is what makes them a conflict.
        syncAll({&a, &b});
        ASSERT_EQ(b.todoTitles(), std::vector<std::string>{"base"});

        // The title matters only for Edit: SameEdit writes "same" on both sides, and Delete writes
        // nothing. The time is set after the change because it is stamped on log rows that must
        // already exist.
        auto change = [&](Device& d, Op op, const char* title, const char* at) {
            if (op == Delete) {
                d.exec("DELETE FROM todos WHERE id='" + todo->ID + "'");
            } else {
                ASSERT_TRUE(d.store->UpdateTodo(todo->ID, std::string(op == SameEdit ? "same" : title), {}, {}, {}).ok());
            }
            d.editedAt(at);
        };
        change(a, c.a, "from a", c.aAt);
        change(b, c.b, "from b", c.bAt);
        syncAll({&a, &b});

        EXPECT_EQ(a.state(), b.state());
        auto got = a.store->GetTodo(todo->ID);
        EXPECT_EQ(got.ok() ? got->Title : "", c.want);
        std::vector<std::string> titles;
        if (!c.want.empty()) titles.push_back(c.want);
        if (!c.copy.empty()) titles.push_back(c.copy);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(a.todoTitles(), titles);
        for (const auto& t : a.todos()) {
            if (t.ID != todo->ID) {
                EXPECT_NE(t.Details.find("Conflict copy"), std::string::npos) << t.Details;
            }
        }
    }
}

TEST(SyncConflicts, ThreeConcurrentEditsEndTheSameWhateverTheOrderOfArrival) {
    Device a("a"), b("b"), c("c");
    auto todo = a.store->AddTodo("base", "", "", {});
    syncAll({&a, &b, &c});
    int minute = 0;
    for (Device* d : {&a, &b, &c}) {
        ASSERT_TRUE(d->store->UpdateTodo(todo->ID, "edit " + std::to_string(minute), {}, {}, {}).ok());
        // The devices get 10:00, 10:01 and 10:02 in turn, so "edit 2" is the latest. The run that
        // follows writes each edit before its device has heard of the others, which keeps all
        // three concurrent.
        d->editedAt("2026-03-04T10:0" + std::to_string(minute++) + ":00.000Z");
        d->run();
    }
    // a hears c then b; c hears b then a.
    SyncTool::deliverAll(c, a);
    a.run();
    SyncTool::deliverAll(b, a);
    a.run();
    SyncTool::deliverAll(b, c);
    c.run();
    SyncTool::deliverAll(a, c);
    c.run();
    syncAll({&a, &b, &c});
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.state(), c.state());
    EXPECT_EQ(a.todoTitles(), (std::vector<std::string>{"edit 0", "edit 1", "edit 2"}));
    EXPECT_EQ(a.store->GetTodo(todo->ID)->Title, "edit 2");
}

// A machine whose clock is an hour behind edits after it has seen the other's edit: its edit is
// the later one, whatever its clock says, and nothing is copied.
TEST(SyncConflicts, AnEditMadeAfterSeeingAnotherWinsWhateverTheClock) {
    Device a("laptop"), slow("desktop");
    auto todo = a.store->AddTodo("base", "", "", {});
    syncAll({&a, &slow});
    ASSERT_TRUE(a.store->UpdateTodo(todo->ID, std::string("from a"), {}, {}, {}).ok());
    a.editedAt("2026-03-04T10:00:00.000Z");
    // This delivers a's edit to the slow device before it makes its own, so its next version
    // builds on a's.
    syncAll({&a, &slow});
    ASSERT_TRUE(slow.store->UpdateTodo(todo->ID, std::string("from slow"), {}, {}, {}).ok());
    slow.editedAt("2026-03-04T09:05:00.000Z");  // 10:05 in truth
    syncAll({&a, &slow});
    EXPECT_EQ(a.state(), slow.state());
    // By the logged times, 10:00 against 09:05, "from a" would win. The single title shows that
    // having seen the other edit outranks the clock and that no conflict was declared.
    EXPECT_EQ(a.todoTitles(), std::vector<std::string>{"from slow"});

    // While apart its clock still decides: deterministic on both, and the other edit kept.
    ASSERT_TRUE(a.store->UpdateTodo(todo->ID, std::string("a again"), {}, {}, {}).ok());
    a.editedAt("2026-03-04T10:20:00.000Z");
    ASSERT_TRUE(slow.store->UpdateTodo(todo->ID, std::string("slow again"), {}, {}, {}).ok());
    slow.editedAt("2026-03-04T09:30:00.000Z");  // 10:30 in truth, but its log says 09:30
    // Neither side has seen the other's edit this time, so the logged times are compared: 10:20
    // beats 09:30 and "slow again" becomes the copy.
    syncAll({&a, &slow});
    EXPECT_EQ(a.state(), slow.state());
    EXPECT_EQ(a.todoTitles(), (std::vector<std::string>{"a again", "slow again"}));
    EXPECT_EQ(a.store->GetTodo(todo->ID)->Title, "a again");
}

TEST(SyncConflicts, RecapsMergeLikeTodos) {
    Device a("laptop"), b("desktop");
    auto saved = a.store->SaveRecap(recap("# first\n"));
    ASSERT_TRUE(saved.ok());
    syncAll({&a, &b});
    // Both start from the saved recap and keep its ID, so each save changes that recap on its own
    // device instead of adding one.
    Recap onA = *saved, onB = *saved;
    onA.Markdown = "# from a\n";
    onB.Markdown = "# from b\n";
    ASSERT_TRUE(a.store->SaveRecap(onA).ok());
    a.editedAt("2026-03-04T10:00:00.000Z");
    ASSERT_TRUE(b.store->SaveRecap(onB).ok());
    b.editedAt("2026-03-04T11:00:00.000Z");
    syncAll({&a, &b});
    EXPECT_EQ(a.state(), b.state());
    auto recaps = a.store->Recaps();
    ASSERT_TRUE(recaps.ok());
    ASSERT_EQ(recaps->size(), 2u);
    for (const auto& r : *recaps) {
        // The edit logged at 11:00 keeps the original ID, and the one from 10:00 lives on under a
        // new ID.
        EXPECT_EQ(r.Markdown, r.ID == saved->ID ? "# from b\n" : "# from a\n");
    }
}

TEST(SyncTest, ACommitRecordedOnTwoMachinesEndsAsOneEntry) {
    Device a("laptop"), b("desktop"), c("server");
    insert(a, commit("AAAA", "/home/ann/src/tool", "c0ffee"));
    insert(b, commit("BBBB", "/Users/ann/tool", "c0ffee"));
    // b also records it after it has arrived from a (an import that runs after a sync).
    insert(a, commit("ZZZZ", "/home/ann/src/tool", "beef01"));
    a.run();
    SyncTool::deliverAll(a, b);
    b.run();
    // The insert succeeds beside the arrived ZZZZ because keys are unique only within a project
    // and the two paths differ. The pair has to be merged by the sync.
    insert(b, commit("CCCC", "/Users/ann/tool", "beef01"));
    // Two recorders with the same key in the same project (tavrick add --key).
    Entry keyed = commit("K2", "/srv/app", "");
    keyed.Kind = "deployment";
    keyed.EventKey = "deploy-42";
    keyed.SourceRef.clear();
    insert(b, keyed);
    keyed.ID = "K1";
    insert(c, keyed);
    syncAll({&a, &b, &c});
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.state(), c.state());
    // The limit is far above the expected three entries, so duplicates that were left over would
    // be listed.
    EntryFilter all;
    all.Limit = 100;
    auto entries = a.store->List(all);
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> ids;
    for (const auto& e : *entries) ids.push_back(e.ID);
    std::sort(ids.begin(), ids.end());
    // Six inserts end as three entries, and in each pair the smaller ID stays: AAAA over BBBB,
    // CCCC over ZZZZ although it was recorded later, and K1 over K2.
    EXPECT_EQ(ids, (std::vector<std::string>{"AAAA", "CCCC", "K1"}));
}

TEST(SyncTest, ADeviceJoiningLateGetsEverythingAndGivesItsOwn) {
    Device a("laptop"), b("desktop");
    for (int i = 0; i < 3; ++i) {
        auto t = a.store->AddTodo("todo " + std::to_string(i), "", "", {});
        // Syncing between the steps spreads the history over segments of both devices, with b
        // completing what a created, so the late device has to combine the two streams.
        syncAll({&a, &b});
        ASSERT_TRUE(b.store->CompleteTodo(t->ID, true).ok());
        syncAll({&a, &b});
    }
    Device late("server");
    ASSERT_TRUE(late.store->AddTodo("from the server", "", "", {}).ok());
    syncAll({&a, &b, &late});
    EXPECT_EQ(late.state(), a.state());
    EXPECT_EQ(b.state(), a.state());
    EXPECT_EQ(late.todos().size(), 4u);
    auto peers = late.sync->Peers();
    ASSERT_TRUE(peers.ok());
    EXPECT_EQ(peers->size(), 2u);
}

TEST(SyncTest, TheFolderMustNotHoldTheDatabase) {
    Device a("laptop");
    // This folder contains log.db as well as the shared folder, so it must be refused.
    auto st = a.sync->SetFolder(a.dir.path());
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message().find("must not hold the journal database"), std::string::npos);
    // A folder that doesn't exist is refused too, which is why Device creates its folder before
    // setting it.
    EXPECT_FALSE(a.sync->SetFolder(a.dir.file("missing")).ok());
}

// A sync killed with SIGKILL in the middle of applying a segment leaves none of it applied, and
// the next run applies all of it.
TEST(SyncTest, KilledWhileApplyingLeavesNothingHalfApplied) {
    Device a("laptop");
    test::TempDir bdir;
    const std::string bdb = bdir.file("log.db"), bfolder = bdir.path() + "/shared";
    std::filesystem::create_directories(bfolder);
    {
        // The scope closes this store before the probe opens the file. The probe receives only the
        // database path, so the folder set here has to be kept in the database for its run to find
        // the segment.
        auto s = Store::Open(bdb);
        ASSERT_TRUE(s.ok());
        Sync sync(**s);
        ASSERT_TRUE(sync.SetFolder(bfolder).ok());
    }
    a.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
           "INSERT INTO todos (id,title,created_at) SELECT 'T'||i, 'todo '||i, '2026-03-04T10:00:00Z' FROM n");
    a.run();
    for (const auto& rel : SyncTool::segments(a)) {
        std::filesystem::create_directories(bfolder + "/" + a.id);
        std::filesystem::copy_file(a.folder() + "/" + rel, bfolder + "/" + rel);
    }

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The probe's standard output becomes the write end of the pipe. The parent closes its own
    // write end after the spawn, since otherwise a probe that died early would leave the loop
    // below waiting for the timeout instead of reaching end of file.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string probe = TAVRICK_SYNC_PROBE;
    // posix_spawn takes non-const pointers ending in a null; both strings must stay alive until
    // the call returns.
    std::vector<char*> argv{probe.data(), const_cast<char*>(bdb.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, probe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The probe says when it is inside the segment's transaction, then waits to be killed.
    std::string said;
    char ch;
    // Polling before each single-byte read limits every wait to two minutes, so a probe that never
    // speaks fails the test instead of hanging it.
    pollfd p{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && ::poll(&p, 1, 120000) == 1 && ::read(out[0], &ch, 1) == 1) said += ch;
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    // The probe is killed and reaped before its output is judged, so a failed assertion leaves no
    // process behind. Waiting also ensures it has let go of the database before the file is opened
    // again.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(said, "applying\n");
    ASSERT_TRUE(WIFSIGNALED(status));

    auto s = Store::Open(bdb);
    ASSERT_TRUE(s.ok());
    TodoCountsResult counts = *(*s)->TodoCounts(TodoFilter{});
    EXPECT_EQ(counts.Open, 0);
    Sync sync(**s);
    auto peers = sync.Peers();
    // The sender must not be recorded as a peer either: progress saved ahead of its rows could
    // make the next run skip a segment that was never applied.
    EXPECT_TRUE(peers->empty());
    auto r = sync.Run();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->RowsApplied, 1000);
    EXPECT_EQ(r->RowsWritten, 0);
    EXPECT_EQ((*s)->TodoCounts(TodoFilter{})->Open, 1000);
}

TEST(SyncSegment, ReadsBackWhatItWroteAndRefusesEveryCutOrChangedByte) {
    Segment s{kSyncFormat, "AAAAAAAAAAAAAAAAAAAAAAAAAA", "laptop", 7, "2026-03-04T10:00:00.000Z", {}};
    // The title carries a byte that is not valid UTF-8, which the JSON library refuses to write by
    // default, so the encoder has to carry it some other way. The null column must also survive as
    // a null.
    s.Rows.push_back({"todos", "T1", "AAAAAAAAAAAAAAAAAAAAAAAAAA:2", "2026-03-04T10:00:00.000Z",
                      "AAAAAAAAAAAAAAAAAAAAAAAAAA", nlohmann::json{{"id", "T1"}, {"title", "caf\xc3\xa9 \xff"}, {"completed_at", nullptr}}});
    // A row without content is a different thing from a row whose columns are null, and decoding
    // must keep them apart.
    s.Rows.push_back({"entries", "E1", "AAAAAAAAAAAAAAAAAAAAAAAAAA:1", "2026-03-04T10:00:00.000Z",
                      "AAAAAAAAAAAAAAAAAAAAAAAAAA", std::nullopt});
    std::string bytes = encodeSegment(s);
    auto d = decodeSegment(bytes, s.Device, 7);
    ASSERT_EQ(d.State, SegmentState::Ok) << d.Why;
    ASSERT_EQ(d.Seg.Rows.size(), 2u);
    EXPECT_EQ((*d.Seg.Rows[0].Row)["title"], "caf\xc3\xa9 \xff") << "bytes that are not UTF-8 come back unchanged";
    EXPECT_FALSE(d.Seg.Rows[1].Row.has_value());
    // The reader states whose segment and which number it expects, so intact bytes filed under the
    // wrong number or device are refused.
    EXPECT_EQ(decodeSegment(bytes, s.Device, 8).State, SegmentState::Corrupt);
    EXPECT_EQ(decodeSegment(bytes, "BBBBBBBBBBBBBBBBBBBBBBBBBB", 7).State, SegmentState::Corrupt);
    // Lengths are sampled in steps of seven, starting with empty input.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        EXPECT_NE(decodeSegment(bytes.substr(0, cut), s.Device, 7).State, SegmentState::Ok) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); at += 5) {
        std::string changed = bytes;
        // Flipping this bit turns a letter into its other case, for example a into A, so many of
        // the changes leave text that still looks plausible.
        changed[at] ^= 0x20;
        EXPECT_NE(decodeSegment(changed, s.Device, 7).State, SegmentState::Ok) << at;
    }
    EXPECT_EQ(segmentSeq(segmentName(7)), 7);
    // Names without padding, temporary names, conflicted copies and number zero are not segments,
    // so a folder scan passes them over.
    for (const char* bad : {"seg-7.jsonl", "seg-000000000007.jsonl.tmp", ".seg-000000000007.jsonl.tmp",
                            "seg-000000000007.sync-conflict-20261218-101010-ABC.jsonl", "seg-000000000000.jsonl"}) {
        EXPECT_FALSE(segmentSeq(bad).has_value()) << bad;
    }
}

TEST(SyncVector, ComparesByEveryDevicesEdits) {
    using syncdb::Order;
    // Dereferences the parse result, so it may be given well-formed text only; malformed input is
    // tested directly on parseVector.
    auto v = [](const char* t) { return *syncdb::parseVector(t); };
    const std::string A = "AAAAAAAAAAAAAAAAAAAAAAAAAA", B = "BBBBBBBBBBBBBBBBBBBBBBBBBB";
    EXPECT_EQ(syncdb::compare(v((A + ":1").c_str()), v((A + ":1").c_str())), Order::Equal);
    EXPECT_EQ(syncdb::compare(v((A + ":2").c_str()), v((A + ":1").c_str())), Order::After);
    EXPECT_EQ(syncdb::compare(v((A + ":1").c_str()), v((A + ":1," + B + ":1").c_str())), Order::Before);
    // A device missing from a vector counts as zero. Here A is ahead, 2 against 1, while B is
    // behind, 0 against 1, so neither version includes the other.
    EXPECT_EQ(syncdb::compare(v((A + ":2").c_str()), v((A + ":1," + B + ":1").c_str())), Order::Concurrent);
    EXPECT_EQ(syncdb::compare(v(""), v((B + ":1").c_str())), Order::Before);
    EXPECT_FALSE(syncdb::parseVector("A:1").has_value());
    EXPECT_FALSE(syncdb::parseVector((A + ":x").c_str()).has_value());
    // Devices are written in id order whatever the input order, so equal vectors give equal text.
    EXPECT_EQ(syncdb::formatVector(v((B + ":3," + A + ":1").c_str())), A + ":1," + B + ":3");
}

}  // namespace
}  // namespace tavrick::journal
