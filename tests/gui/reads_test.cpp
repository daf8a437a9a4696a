// The rule of the window's background reads (gui/reads.h) on real workers and a real database: the
// newest request of a kind wins, an answer for a page left behind never lands, an error keeps what was
// shown; and the sidebar never shows one list page's counts on the other.
#include "gui/reads.h"

#include <gtest/gtest.h>

#include <QTest>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"

namespace tavrick::gui {
namespace {

using test::at;

class ReadsRule : public test::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
        recorder->add(test::series(30));  // "Entry 0" to "Entry 29"
        reads.open(*store, true, post);
        ASSERT_NE(reads.worker(readKind::list), nullptr);
        queued = worker().deliver;
    }
    // Asks for the entries matching query, for forWhom; what lands is noted as "for:query:count".
    void ask(const std::string& forWhom, const std::string& query, bool scan = true) {
        journal::EntryFilter f;
        f.Query = query;
        f.Limit = 100;
        reads.request<core::Result<std::vector<journal::Entry>>>(
            readKind::list, forWhom, scan, [f](journal::Store& s) { return s.List(f); },
            [this, forWhom, query](core::Result<std::vector<journal::Entry>>& r) {
                landed.push_back(forWhom + ":" + query + ":" + (r ? std::to_string(r->size()) : r.error().message()));
            });
    }
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !reads.working(); }, 20000)); }
    Reader& worker() { return *reads.worker(readKind::list); }
    // Keeps the answers the worker hands over instead of queueing them, to run them in any order.
    void catchAnswers() {
        worker().deliver = [this](Reader::Apply apply) {
            std::lock_guard lock(mu);
            caught.push_back(std::move(apply));
            cv.notify_all();
        };
    }
    void caughtAnswers(size_t n) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return caught.size() >= n; });
    }

    Reads::Post post = [](std::function<void()> fn) { fn(); };
    Reads reads;
    std::function<void(Reader::Apply)> queued;  // the worker's own hand-over, through the event loop
    std::vector<std::string> landed;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Reader::Apply> caught;
};

TEST_F(ReadsRule, TheNewestRequestOfAKindWins) {
    // Overtaken while it runs: the older read stops and delivers nothing.
    worker().holdScans(true);
    ask("journal", "1");
    worker().waitHeld();
    EXPECT_TRUE(reads.working(readKind::list, "journal"));
    EXPECT_FALSE(reads.working(readKind::list, "todos"));
    EXPECT_FALSE(reads.working(readKind::tags));
    ask("todos", "17");  // a newer request of the kind, whomever it is for
    worker().waitHeld();
    worker().holdScans(false);
    waitIdle();
    EXPECT_EQ(landed, std::vector<std::string>{"todos:17:1"});

    // Both answered, then handed over newest first: the late one is dropped.
    landed.clear();
    catchAnswers();
    ask("journal", "1");
    caughtAnswers(1);
    ask("journal", "17");
    caughtAnswers(2);
    caught[1]();
    caught[0]();
    EXPECT_EQ(landed, std::vector<std::string>{"journal:17:1"});
    EXPECT_FALSE(reads.working());

    // A read that scans nothing lands before request returns and stops the one under way.
    landed.clear();
    worker().deliver = queued;
    worker().holdScans(true);
    ask("journal", "1");
    worker().waitHeld();
    ask("journal", "", false);
    EXPECT_EQ(landed, std::vector<std::string>{"journal::30"});
    EXPECT_FALSE(reads.working());
    worker().holdScans(false);
    ask("journal", "29");
    waitIdle();
    EXPECT_EQ(landed, (std::vector<std::string>{"journal::30", "journal:29:1"}));
}

TEST_F(ReadsRule, AnAnswerForAPageLeftBehindNeverLands) {
    struct Case {
        const char* left;
        bool lands;
    };
    for (const Case c : {Case{"todos", false}, Case{"journal", true}, Case{"editor", true}}) {
        SCOPED_TRACE(c.left);
        landed.clear();
        caught.clear();
        catchAnswers();
        ask("todos", "17");
        caughtAnswers(1);  // answered and handed over: only the rule stands between it and the page
        reads.leave(c.left);
        EXPECT_EQ(reads.working(readKind::list, "todos"), c.lands);
        caught[0]();
        EXPECT_EQ(landed, c.lands ? std::vector<std::string>{"todos:17:1"} : std::vector<std::string>{});
        EXPECT_FALSE(reads.working());
    }
}

// Pages reached through the app, read in the background and on the calling thread alike.
class AppReads : public test::StoreTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
    }
    void open() {
        a = newApp(*store, GetParam());
        ASSERT_EQ(a->reads.background(), GetParam());
        settle();
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !a->reads.working(); }, 20000)); }
    // The tag and day counts have answered, whatever the list's read does.
    void countsRead() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !a->reads.working(readKind::tags) && !a->reads.working(readKind::days); }, 20000));
    }
    // Holds the scans of a kind's worker (when reading in the background) until the guard goes.
    struct held {
        Reader* w;
        explicit held(Reader* worker) : w(worker) {
            if (w) w->holdScans(true);
        }
        ~held() {
            if (w) w->holdScans(false);
        }
    };
    std::vector<std::string> tagNames() const {
        std::vector<std::string> out;
        for (const auto& t : a->sidebar.counts) out.push_back(t.Name);
        return out;
    }
    std::unique_ptr<app> a;
};

TEST_P(AppReads, AnErrorKeepsWhatWasShown) {
    recorder->add(test::series(30));
    for (const char* day : {"2025-03-13", "2025-03-14"}) {
        journal::Recap r{"", day, "UTC", "en", "gpt-test", "Report",
                         {{"milestone", "e0001", "Entry 1", "", "", {}, ""}}, "", ""};
        ASSERT_TRUE(store->SaveRecap(r).ok());
    }
    open();
    ASSERT_EQ(a->journal.entries.size(), 30u);

    // A half-typed date fails the search.
    a->journal.since = "2025-03";
    a->journal.query = "Entry 1";
    a->reset();
    settle();
    EXPECT_TRUE(a->err.rfind("date must be YYYY-MM-DD: ", 0) == 0) << a->err;
    EXPECT_EQ(a->journal.entries.size(), 30u);
    EXPECT_EQ(a->sidebar.total, 30);

    // A saved recap that cannot be read fails the history.
    a->err.clear();
    a->switchPage("recaps");
    a->refresh();
    settle();
    ASSERT_EQ(a->recap.history.size(), 2u);
    recorder->exec("UPDATE recaps SET sources='not json' WHERE date='2025-03-13'");
    a->refresh();
    settle();
    EXPECT_FALSE(a->err.empty());
    EXPECT_EQ(a->recap.history.size(), 2u);
}

// Leaving the Todos for a Journal whose search is still being read: the sidebar shows the Journal's
// counts at once, not the Todos' until the search answers; and the other way, a Todos page whose search
// is being read never shows the Journal's tag rows (clicked there, one would list nothing).
TEST_P(AppReads, EachListPageShowsOnlyItsOwnTagCounts) {
    recorder->add(test::series(3));
    recorder->add({{"t1", at(2025, 3, 2, 9, 0), "UTC", "note", "Entry tagged", "", "", R"(["api"])"}});
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store->AddTodo("Todo " + std::to_string(i), "", "", {"ops"}).ok());
    open();
    const std::vector<std::string> journalTags{"api"}, todoTags{"ops"};
    EXPECT_EQ(tagNames(), journalTags);
    EXPECT_EQ(a->sidebar.total, 4);

    a->journal.query = "Entry";
    a->reset();
    settle();
    a->switchPage("todos");
    a->todos.query = "Todo";
    a->reset();
    settle();
    ASSERT_EQ(a->todos.list.size(), 2u);
    EXPECT_EQ(tagNames(), todoTags);
    EXPECT_EQ(a->sidebar.total, 2);

    {
        held hold(a->reads.worker(readKind::list));
        a->switchPage("journal");
        a->refresh();
        if (hold.w) hold.w->waitHeld();
        countsRead();  // the counts' own read answers meanwhile
        EXPECT_EQ(a->reads.working(readKind::list, "journal"), GetParam());
        EXPECT_EQ(tagNames(), journalTags) << "the Todos' counts on the Journal's sidebar";
        EXPECT_EQ(a->sidebar.total, 4);
    }
    settle();
    EXPECT_EQ(tagNames(), journalTags);
    EXPECT_EQ(a->sidebar.total, 4);
    EXPECT_EQ(a->journal.entries.size(), 4u);

    {
        held hold(a->reads.worker(readKind::list));
        a->switchPage("todos");
        a->refresh();
        if (hold.w) hold.w->waitHeld();
        countsRead();
        EXPECT_EQ(tagNames(), todoTags) << "the Journal's tag rows on the Todos page";
        EXPECT_EQ(a->sidebar.total, 2);
    }
    settle();
    EXPECT_EQ(tagNames(), todoTags);

    // Each side keeps its own tag filter too.
    a->sidebar.tag = "ops";
    a->reset();
    settle();
    a->switchPage("recaps");
    EXPECT_EQ(a->sidebar.tag, "");
    a->switchPage("journal");
    EXPECT_EQ(a->sidebar.tag, "");
    a->switchPage("todos");
    EXPECT_EQ(a->sidebar.tag, "ops");
}

INSTANTIATE_TEST_SUITE_P(BackgroundAndCallingThread, AppReads, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Background" : "CallingThread"; });

}  // namespace
}  // namespace tavrick::gui
