// The window's scanning reads on their worker: the newest request wins, a stopped or late answer is
// never shown, errors show as the synchronous reloads showed them.
#include "gui/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "gui/pages/todos/todo_list.h"
#include "gui/shell/navigation.h"
#include "gui/widget_fixture.h"
#include "locales/messages.h"
#include "support/recorder_conn.h"
#include "support/temp_dir.h"

namespace tavrick::gui {
namespace {

using test::at;

class BackgroundReads : public test::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        recorder->add(test::series(30));  // "Entry 0" (e0000) to "Entry 29" (e0029), newest first
        open();
    }
    QLineEdit* search() { return find<QLineEdit>("search"); }
    QString count() { return find<QLabel>("count")->text(); }
    QString error() {
        auto* e = find<QLabel>("error");
        return e->isVisibleTo(window.get()) ? e->text() : QString();
    }
    // Runs the queued answers and the render they ask for, without waiting for reads still under way.
    void runQueued() {
        QCoreApplication::processEvents();
        window->render();
    }
};

TEST_F(BackgroundReads, AnOvertakenSearchIsStoppedAndOnlyTheNewestAnswerShows) {
    ASSERT_EQ(cards().size(), 30u);
    Reader& reader = *state->reads.worker(readKind::list);
    reader.holdScans(true);
    search()->setFocus();
    QTest::keyClick(search(), '1');  // "1": ten entries and more, held mid-scan
    reader.waitHeld();
    runQueued();
    // The previous list stays while the search runs, with the quiet line in place of the count.
    EXPECT_EQ(cards().size(), 30u);
    EXPECT_EQ(count(), QString::fromStdString(locales::Searching()));
    EXPECT_TRUE(state->reads.working(readKind::list));

    QTest::keyClick(search(), '7');  // "17": stops the read of "1", which would otherwise never end
    reader.waitHeld();
    runQueued();
    EXPECT_EQ(cards().size(), 30u) << "the stopped read delivered nothing";
    EXPECT_EQ(error(), "") << "its interruption is not an error of the page";

    reader.holdScans(false);
    test::settle();
    EXPECT_EQ(cards(), std::vector<std::string>{"e0017"});
    EXPECT_EQ(count(), QString::fromStdString(locales::EntryCount(1)));
    EXPECT_EQ(error(), "");

    // Emptying the box lists from the indexes at once and stops a search still running.
    reader.holdScans(true);
    QTest::keyClick(search(), '9');  // "179": held
    reader.waitHeld();
    search()->clear();
    EXPECT_FALSE(state->reads.working(readKind::list));
    EXPECT_EQ(state->journal.entries.size(), 30u);
    reader.holdScans(false);
    test::settle();
    EXPECT_EQ(cards().size(), 30u);
    EXPECT_EQ(count(), QString::fromStdString(locales::EntryCount(30)));
}

TEST_F(BackgroundReads, AnAnswerArrivingAfterANewerOneIsDropped) {
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(store->AddTodo("Todo " + std::to_string(i), "", "", {}).ok());
    // Each page's search, and what it lists (state and screen) once it has applied an answer.
    struct Search {
        const char* nav;
        const char* box;
        std::function<std::vector<std::string>()> listed;
        std::function<std::string()> query;
    };
    const Search searches[] = {
        {"nav-journal", "search",
         [&] {
             std::vector<std::string> out;
             for (const auto& e : state->journal.entries) out.push_back(e.ID);
             EXPECT_EQ(cards(), out) << "on screen";
             return out;
         },
         [&] { return state->journal.query; }},
        {"nav-todos", "todo-search",
         [&] {
             std::vector<std::string> out;
             for (const auto& t : state->todos.list) out.push_back(t.Title);
             size_t rows = 0;
             for (auto* r : window->findChildren<TodoRow*>()) rows += !r->objectName().isEmpty() && r->isVisible();
             EXPECT_EQ(rows, out.size()) << "on screen";
             return out;
         },
         [&] { return state->todos.query; }},
    };
    const std::vector<std::string> expected[] = {{"e0017"}, {"Todo 17"}};
    for (size_t i = 0; i < std::size(searches); ++i) {
        const Search& page = searches[i];
        SCOPED_TRACE(page.nav);
        click(find(page.nav));
        // Both reads finish; their answers then reach the window in the wrong order.
        const auto original = state->reads.worker(readKind::list)->deliver;
        std::mutex mu;
        std::condition_variable cv;
        std::vector<Reader::Apply> answers;
        state->reads.worker(readKind::list)->deliver = [&](Reader::Apply apply) {
            std::lock_guard lock(mu);
            answers.push_back(std::move(apply));
            cv.notify_all();
        };
        auto arrived = [&](size_t n) {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return answers.size() >= n; });
        };
        auto* box = find<QLineEdit>(page.box);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, '1');
        arrived(1);
        QTest::keyClick(box, '7');
        arrived(2);
        answers[1]();  // "17"
        answers[0]();  // "1", late
        window->render();
        EXPECT_EQ(page.query(), "17");
        EXPECT_FALSE(state->reads.working(readKind::list));
        EXPECT_EQ(page.listed(), expected[i]);
        state->reads.worker(readKind::list)->deliver = original;
    }
}

TEST_F(BackgroundReads, AnErrorFromTheBackgroundShowsAndKeepsTheList) {
    // A half-typed date fails the search's read on the worker, as it failed the reload on the UI thread.
    auto* since = find<QLineEdit>("since");
    QTest::keyClicks(since, "2025-03");
    search()->setFocus();
    QTest::keyClicks(search(), "Entry 1");
    test::settle();
    EXPECT_TRUE(error().startsWith("date must be YYYY-MM-DD: ")) << error().toStdString();
    EXPECT_EQ(cards().size(), 30u);
    EXPECT_EQ(count(), QString::fromStdString(locales::EntryCount(30)));

    QTest::keyClicks(since, "-14");
    QTest::keyClick(since, Qt::Key_Return);
    test::settle();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(cards().size(), 11u);  // "Entry 1" and "Entry 10" to "Entry 19", all on the 14th
}

TEST_F(BackgroundReads, SidebarCountsFollowTheDatabase) {
    auto rowCount = [&](const QString& key) {
        auto* r = window->findChild<TagRow*>(key);
        return r ? r->countText() : QString("absent");
    };
    const QString all = "tag-" + QString::fromStdString(locales::AllItems());
    EXPECT_EQ(rowCount(all), "30");
    EXPECT_EQ(rowCount("tag-#fresh"), "absent");

    // The recorder writes; the next reload (the window gaining focus runs one) brings the counts.
    recorder->add({{"new", at(2025, 3, 15, 9, 0), "UTC", "note", "fresh", "", "", R"(["fresh"])"}});
    state->refresh();
    window->invalidate();
    test::settle();
    EXPECT_EQ(rowCount(all), "31");
    EXPECT_EQ(rowCount("tag-#fresh"), "1");
    EXPECT_EQ(cards().front(), "new");

    // Counts of a reload overtaken by the next one are never shown over the newer counts.
    recorder->exec("DELETE FROM entries WHERE id='new'");
    state->refresh();
    state->refresh();
    test::settle();
    EXPECT_EQ(rowCount(all), "30");
    EXPECT_EQ(rowCount("tag-#fresh"), "absent");
}

// The recap history (every saved recap with its parsed snapshot of sources) is read on the list worker:
// the page opens at once with the day's sources, the history fills in, a page left meanwhile drops the
// answer, and a row that cannot be read shows its error with the history kept.
TEST_F(BackgroundReads, TheRecapHistoryIsReadOnTheListWorker) {
    for (const char* day : {"2025-03-13", "2025-03-14"}) {
        journal::Recap r{"", day, "UTC", "en", "gpt-test", std::string("Report of ") + day,
                         {{"milestone", "e0001", "Entry 1", "", "", {}, ""}}, "", ""};
        ASSERT_TRUE(store->SaveRecap(r).ok());
    }
    Reader& reader = *state->reads.worker(readKind::list);
    reader.holdScans(true);
    QTest::mouseClick(find("nav-recaps"), Qt::LeftButton);  // not settled: the read is held
    reader.waitHeld();
    runQueued();
    EXPECT_TRUE(find("page-recaps")->isVisible());
    EXPECT_TRUE(state->reads.working(readKind::list));
    EXPECT_TRUE(state->recap.loaded) << "the day's sources come at once";
    EXPECT_TRUE(state->recap.history.empty());

    click(find("nav-journal"));  // its first page stops the history's read
    reader.holdScans(false);
    test::settle();
    EXPECT_FALSE(state->reads.working(readKind::list));
    EXPECT_TRUE(state->recap.history.empty()) << "the stopped read delivered nothing";

    click(find("nav-recaps"));
    ASSERT_EQ(state->recap.history.size(), 2u);
    EXPECT_EQ(state->recap.history.front().Date, "2025-03-14");
    EXPECT_EQ(state->recap.history.front().Sources.size(), 1u);
    EXPECT_EQ(state->err, "");

    recorder->exec("UPDATE recaps SET sources='not json' WHERE date='2025-03-13'");
    state->refresh();
    test::settle();
    EXPECT_FALSE(state->err.empty());
    EXPECT_TRUE(find("page-recaps")->isVisible());
    EXPECT_EQ(state->recap.history.size(), 2u) << "the history shown stays";
}

TEST_F(BackgroundReads, TheTodoEditorOpensAtOnceAndItsTagsFillInWhenRead) {
    auto knows = [this](const std::string& tag) {
        const auto& known = state->todos.editor->suggestions;
        return std::find(known.begin(), known.end(), tag) != known.end();
    };
    state->beginTodo(std::nullopt);  // the first opening starts the worker
    test::settle();
    ASSERT_TRUE(state->todos.editor);
    EXPECT_FALSE(knows("zeta"));
    state->todos.editor->close();

    // A new tag, so that the next read scans instead of answering from the store's memory.
    recorder->add({{"t1", at(2025, 3, 2, 9, 0), "UTC", "note", "Tagged", "", "", R"(["zeta"])"}});
    Reader& reader = *state->reads.worker(readKind::tagList);
    reader.holdScans(true);
    state->beginTodo(std::nullopt);
    reader.waitHeld();
    runQueued();
    ASSERT_TRUE(state->todos.editor) << "the form is open while its tags are read";
    EXPECT_TRUE(find<QWidget>("inline-editor")->isVisibleTo(window.get()));
    EXPECT_TRUE(state->reads.working(readKind::tagList));
    EXPECT_FALSE(knows("zeta"));

    reader.holdScans(false);
    test::settle();
    ASSERT_TRUE(state->todos.editor);
    EXPECT_TRUE(knows("zeta"));
    EXPECT_FALSE(state->reads.working(readKind::tagList));
    EXPECT_EQ(state->todos.editor->err, "");
}

// The tag counts' worker tends the kept tables: on a database made before them it counts the rows in
// short steps while no read waits, and its reads answer as the scans do before and after.
TEST(ReaderUpkeep, ATendingReaderFillsAnOlderDatabaseBetweenItsReads) {
    tavrick::test::TempDir dir;
    const std::string path = dir.file("old.db");
    tavrick::test::RecorderConn raw(path);
    raw.exec(journal::kSchema);
    raw.exec("PRAGMA journal_mode=WAL");
    raw.add(tavrick::test::series(5000));
    // The highest rowid not counted yet, 0 once every row is.
    auto upto = [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw.handle(), "SELECT COALESCE(upto, 0) FROM entry_fill", -1, &st, nullptr);
        int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    };
    auto app = journal::Store::Open(path);  // adds the tables, counts nothing
    ASSERT_TRUE(app.ok()) << app.error().message();
    ASSERT_EQ(upto(), 5000);

    for (bool tend : {false, true}) {
        auto reader = Reader::Open(path, tend);
        ASSERT_TRUE(reader.ok()) << reader.error().message();
        std::mutex mu;
        std::condition_variable cv;
        std::optional<int64_t> total;
        (*reader)->deliver = [&](Reader::Apply apply) { apply(); };
        (*reader)->submit([&](journal::Store& s) -> Reader::Apply {
            auto counts = s.TagCounts(false, "");
            return [&, n = counts ? counts->Total : -1] {
                std::lock_guard lock(mu);
                total = n;
                cv.notify_all();
            };
        });
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return total.has_value(); }));
        EXPECT_EQ(*total, 5000);
        lock.unlock();
        // Far beyond the three short steps the fill takes here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tend && upto() != 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(upto(), tend ? 0 : 5000) << (tend ? "tending" : "not tending");
    }
}

}  // namespace
}  // namespace tavrick::gui
