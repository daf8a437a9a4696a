// The Journal page on a real store, driven like a user on the offscreen platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>

#include "gui/pages/journal/journal_page.h"
#include "gui/reader.h"
#include "gui/widgets/language.h"
#include "gui/widgets/markdown_view.h"
#include "locales/messages.h"
#include "gui/widget_fixture.h"

namespace tavrick::gui {
namespace {

using test::at;

// Drives the page through its widgets: the helpers look a widget up by object name, act on it as a
// user would, and settle before the test reads the result. Tests put rows in through recorder,
// call open(), then compare the cards, the labels and the fields of state. Rows written to
// recorder after open() show only once something makes the page reload.
class JournalView : public test::WindowTest {
protected:
    // The key has to name a label that exists, since the result is dereferenced without a check.
    QString label(const QString& key) { return find<QLabel>(key)->text(); }
    // A hidden error label counts as no error, whatever text it still holds, so comparing with ""
    // means that nothing is shown to the user.
    QString error() {
        auto* e = find<QLabel>("error");
        return e->isVisibleTo(window.get()) ? e->text() : QString();
    }
    // Keys go in at the caret and nothing is cleared first, so a second call extends the text; a
    // test that wants a new value clears the field before it.
    void type(const QString& key, const QString& text) {
        auto* w = find<QLineEdit>(key);
        w->setFocus();
        QTest::keyClicks(w, text);
        test::settle();
    }
    // Picks an item by the text shown, in the current language. The ASSERT leaves only this helper
    // when the text is missing; the calling test goes on.
    void choose(ValueSelect* select, const QString& text) {
        const int i = select->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        select->setCurrentIndex(i);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand.
        emit select->activated(i);
        test::settle();
    }
    // Sorted by the vertical place in the window, because findChildren follows the object tree and
    // not the screen.
    std::vector<QString> headings() {
        std::vector<std::pair<int, QString>> found;
        for (auto* h : window->findChildren<DayHeading*>()) found.emplace_back(test::windowY(h), h->text());
        std::sort(found.begin(), found.end());
        std::vector<QString> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    // Four entries an hour apart, f1 the newest. "fix" is in the summary of f1 but only in the
    // details of f2, and there in capitals; f1 and f4 share both the decision kind and the api
    // tag.
    void seedSearch() {
        recorder->add({{"f1", at(2025, 3, 14, 12, 0), "UTC", "decision", "Fix the login", "", "", "[\"api\"]"},
                       {"f2", at(2025, 3, 14, 11, 0), "UTC", "release", "Ship it", "We FIXED the docs"},
                       {"f3", at(2025, 3, 14, 10, 0), "UTC", "milestone", "Plan"},
                       {"f4", at(2025, 3, 14, 9, 0), "UTC", "decision", "Pick SQLite", "", "", "[\"api\"]"}});
    }
};

TEST_F(JournalView, SearchReloadsOnEveryKeystrokeAndClearingRestores) {
    seedSearch();
    open();
    EXPECT_EQ(label("count"), "4 entries");
    auto* search = find<QLineEdit>("search");
    EXPECT_EQ(search->accessibleName(), "Search entries");
    search->setFocus();
    // One key at a time, with the events settled in between, so that a reload which lagged behind
    // or skipped a letter would show in the stored query.
    for (QChar c : QStringLiteral("fix")) {
        QTest::keyClick(search, c.toLatin1());
        test::settle();
        EXPECT_EQ(state->journal.query, search->text().toStdString());
    }
    // f2 is found through "FIXED" in its details, so the search looks beyond the summary and
    // ignores case.
    EXPECT_EQ(cards(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(label("count"), "2 entries");
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->cursorPosition(), 3) << "the caret survives the re-renders";
    QTest::keyClick(search, Qt::Key_Backspace);
    test::settle();
    EXPECT_EQ(state->journal.query, "fi");
    // This empties the field without a key press, and the list must still come back whole.
    search->clear();
    test::settle();
    EXPECT_EQ(cards().size(), 4u);
}

TEST_F(JournalView, KindSelectFiltersByValueInEveryLocale) {
    seedSearch();
    open();
    auto* kind = find<ValueSelect>("kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->accessibleName(), "Event type");
    EXPECT_EQ(kind->currentText(), "All events");
    // "All events" at index 0 and six kinds after it.
    EXPECT_EQ(kind->count(), 7);
    choose(kind, "decision");
    EXPECT_EQ(state->journal.kind, "decision");
    EXPECT_EQ(cards(), (std::vector<std::string>{"f1", "f4"}));
    choose(kind, "All events");
    EXPECT_EQ(state->journal.kind, "All events");
    EXPECT_EQ(cards().size(), 4u);

    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    // The select gets its translated items from a render; the widget found earlier stays in use,
    // as kind is not looked up again.
    window->render();
    const QString decision = qs(locales::Decision());
    // If the translation equalled the English word, the check on the stored value below would
    // prove nothing.
    ASSERT_NE(decision, "decision");
    EXPECT_EQ(kind->itemText(0), qs(locales::AllEvents()));
    choose(kind, decision);
    EXPECT_EQ(state->journal.kind, "decision") << "the English value is stored";
    EXPECT_EQ(cards(), (std::vector<std::string>{"f1", "f4"}));
    EXPECT_EQ(kind->currentText(), decision);
}

TEST_F(JournalView, BadDatesShowTheStoreMessageAndKeepTheList) {
    seedSearch();
    open();
    // The month and the day lack their leading zeros, which is enough to be refused.
    type("since", "2025-3-1");
    EXPECT_EQ(cards().size(), 4u) << "typing a date does not reload";
    // Return in a date field is what applies it; the refused date then leaves the four cards of
    // the last good load in place.
    QTest::keyClick(find<QLineEdit>("since"), Qt::Key_Return);
    test::settle();
    EXPECT_TRUE(error().startsWith("date must be YYYY-MM-DD: ")) << error().toStdString();
    EXPECT_EQ(cards().size(), 4u);

    // The refused text has to go first, as type() would add to it.
    find<QLineEdit>("since")->clear();
    // Both dates are well formed but a day apart in the wrong order, so the message comes from
    // comparing the two and not from reading either one.
    type("since", "2025-03-15");
    type("until", "2025-03-14");
    QTest::keyClick(find<QLineEdit>("until"), Qt::Key_Return);
    test::settle();
    // Apply and Return lead to the same check, and asking a second time keeps the same message.
    find<QPushButton>("apply")->click();
    test::settle();
    EXPECT_EQ(error(), "since must not be after until");
    EXPECT_EQ(cards().size(), 4u);

    find<QLineEdit>("until")->clear();
    find<QLineEdit>("since")->clear();
    type("since", "2025-03");  // half typed
    type("search", "f");
    EXPECT_TRUE(error().startsWith("date must be YYYY-MM-DD")) << "a search keystroke reloads with the half date";
    // Completes the half typed "2025-03" to "2025-03-14", because the caret is still at the end of
    // the field.
    type("since", "-14");
    QTest::keyClick(find<QLineEdit>("since"), Qt::Key_Return);
    test::settle();
    EXPECT_EQ(error(), "");
    // The query "f" from the step before still holds: it leaves out "Plan" and "Pick SQLite". The
    // seeded entries are all on 14 March, so the first day itself is part of the range.
    EXPECT_EQ(cards(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(state->journal.since, "2025-03-14");
}

TEST_F(JournalView, ClearEmptiesFiltersButKeepsTheTag) {
    test::ScopedEnv utc("TAVRICK_TIMEZONE", "UTC");
    seedSearch();
    // Has the same tag, kind and search word as f4 but lies a day later, so that only the until
    // date can tell the two apart.
    recorder->add({{"f5", at(2025, 3, 15, 9, 0), "UTC", "decision", "Pick again", "", "", "[\"api\"]"}});
    open();
    click(find("tag-#api"));
    // Matches "Pick SQLite" and "Pick again" in any case; with the tag and the kind added, f4 and
    // f5 are still both in.
    type("search", "pick");
    choose(find<ValueSelect>("kind"), "decision");
    type("since", "2025-01-01");
    // The last day counts as a whole: f4 at 09:00 on the 14th stays, f5 at 09:00 on the 15th goes.
    type("until", "2025-03-14");
    QTest::keyClick(find<QLineEdit>("until"), Qt::Key_Return);
    test::settle();
    ASSERT_EQ(cards(), (std::vector<std::string>{"f4"})) << "f5 is after the last day";
    state->journal.limit = 500;
    state->todos.limit = 300;
    find<QPushButton>("clear")->click();
    test::settle();
    EXPECT_EQ(state->journal.query, "");
    EXPECT_EQ(state->journal.since, "");
    EXPECT_EQ(state->journal.until, "");
    EXPECT_EQ(state->todos.limit, 100);
    EXPECT_EQ(state->journal.kind, "All events");
    EXPECT_EQ(state->journal.limit, 100);
    EXPECT_EQ(state->sidebar.tag, "api");
    EXPECT_EQ(find<QLineEdit>("search")->text(), "");
    EXPECT_EQ(find<QLineEdit>("since")->text(), "");
    EXPECT_EQ(find<QLineEdit>("until")->text(), "");
    EXPECT_EQ(find<QComboBox>("kind")->currentText(), "All events");
    // The tag goes on filtering after the rest is cleared: f2 and f3 have no api tag and stay out,
    // and the other three come newest first.
    EXPECT_EQ(cards(), (std::vector<std::string>{"f5", "f1", "f4"}));
    EXPECT_TRUE(find<TagRow>("tag-#api")->selected());
}

TEST_F(JournalView, PagingByHundredWithLoadMore) {
    struct tc {
        int entries;
        std::vector<int> shownAfterEachPress;  // first element: before any press
    };
    // With exactly 100 entries the first page is full, so Load more still shows; one press finds
    // nothing further and the button goes. With 250 the pages end at 100, 200 and 250.
    for (const tc& c : {tc{100, {100, 100}}, tc{250, {100, 200, 250}}}) {
        SCOPED_TRACE(c.entries);
        // Run by hand so that each case opens a new window. recorder is used again right after it,
        // and the rows of the case before must be deleted or they would add to the counts.
        TearDown();
        recorder->exec("DELETE FROM entries");
        recorder->add(test::series(c.entries));
        open();
        for (size_t i = 0; i < c.shownAfterEachPress.size(); ++i) {
            EXPECT_EQ(static_cast<int>(cards().size()), c.shownAfterEachPress[i]);
            auto* more = find<QPushButton>("load-more");
            const bool last = i + 1 == c.shownAfterEachPress.size();
            // The button has to be there before each press and gone after the last one.
            EXPECT_EQ(more->isVisibleTo(window.get()), !last) << i;
            if (!last) {
                EXPECT_EQ(more->text(), "Load more");
                more->click();
                test::settle();
            }
        }
        EXPECT_EQ(state->journal.selected, "e0000") << "the selection stays";
    }
}

// A hundred cards that arrive at once are built from the top over a few turns of the event loop; the
// window calls itself rendered only once they all show, and Load more comes back after the last card.
TEST_F(JournalView, ALongListIsBuiltFromTheTopOverTurns) {
    // One full page of 100 and 30 more, so the first load leaves something for Load more and the
    // second ends the list.
    recorder->add(test::series(130));
    std::vector<std::string> ids;
    for (int i = 0; i < 130; ++i) ids.push_back(test::series(130)[i].id);
    // The first n ids in list order; n must not pass 130.
    const auto prefix = [&](size_t n) { return std::vector<std::string>(ids.begin(), ids.begin() + n); };
    // Cards are filtered by visibility because one may exist in the window before it shows, and
    // only those a user can see count as built.
    const auto shownCards = [&] {
        std::vector<std::string> out;
        for (const std::string& id : cards())
            if (find(QString::fromStdString(id))->isVisibleTo(window.get())) out.push_back(id);
        return out;
    };
    const auto moreShown = [&] { return find("load-more")->isVisibleTo(window.get()); };
    newState();
    // The window is made here and not by open(), because onRendered has to be in place before the
    // first render.
    window = std::make_unique<MainWindow>(*state);
    std::vector<size_t> completeRenders;
    window->onRendered = [&] {
        // The callback must not run while rows are still being added; the count it records tells
        // whether a part of a page was ever called complete.
        EXPECT_FALSE(window->building());
        completeRenders.push_back(shownCards().size());
    };
    state->refresh();
    window->show();
    // Returns with only the first part of the page shown. The checks that follow rely on no event
    // being processed between this call and them.
    window->render();

    auto shown = shownCards();
    EXPECT_TRUE(window->building());
    EXPECT_GT(shown.size(), 0u);
    EXPECT_LT(shown.size(), 100u);
    EXPECT_EQ(shown, prefix(shown.size()));
    EXPECT_FALSE(moreShown()) << "Load more follows the last card";
    EXPECT_TRUE(completeRenders.empty());
    // The cap of 100 turns makes a build that never ends fail in the checks below instead of
    // hanging the test.
    for (int turn = 0; window->building() && turn < 100; ++turn) {
        QCoreApplication::processEvents();
        const auto now = shownCards();
        // From turn to turn the list may only grow, and what shows is an unbroken run from the
        // top: no card vanishes, and no gap is left to be filled later.
        EXPECT_GE(now.size(), shown.size());
        EXPECT_EQ(now, prefix(now.size()));
        shown = now;
    }
    EXPECT_EQ(shown, prefix(100));
    EXPECT_TRUE(moreShown());
    // One call for the whole page, made when all 100 cards showed.
    EXPECT_EQ(completeRenders, std::vector<size_t>{100});

    // A QPointer turns null when its widget is deleted, so a new card that happened to get the old
    // address could not pass for the old one.
    QPointer<QWidget> top = find("e0000"), last = find("e0099");
    find<QPushButton>("load-more")->click();
    test::settle();
    EXPECT_EQ(shownCards(), ids);
    EXPECT_FALSE(moreShown());
    EXPECT_EQ(find("e0000"), top.data()) << "the cards already shown stay";
    EXPECT_EQ(find("e0099"), last.data());
    // A render with the old 100 cards may complete before the new rows are in, so either total is
    // right; a number in between would mean that a part was reported as the whole.
    for (size_t n : completeRenders) EXPECT_TRUE(n == 100 || n == 130) << n;
}

// Counts the stacking moves (raise, lower, stackUnder) of the widgets directly inside one parent.
class StackMoves : public QObject {
public:
    // The filter sits on the application because ZOrderChange goes to the widget that was moved,
    // not to its parent.
    explicit StackMoves(QWidget* parent) : parent_(parent) { qApp->installEventFilter(this); }
    ~StackMoves() override { qApp->removeEventFilter(this); }
    int moves = 0;

protected:
    // isAncestorOf takes in widgets at any depth below the parent, so a card that moves inside a
    // block of rows is counted too. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ZOrderChange && o->isWidgetType() && parent_->isAncestorOf(static_cast<QWidget*>(o)))
            ++moves;
        return false;
    }

private:
    // Not owned. It has to outlive this object, as the filter reads it while events arrive from
    // anywhere in the application.
    QWidget* parent_;
};

// The content's children follow the order shown (assistive technology lists them in that order), and
// a reload moves only the rows that changed place: one new entry among thousands is one or two moves,
// where raising every row after each change made a long list quadratic.
TEST_F(JournalView, AReloadMovesOnlyTheRowsThatChangedPlace) {
    test::ScopedEnv utc("TAVRICK_TIMEZONE", "UTC");
    struct tc {
        const char* name;
        std::function<void(test::RecorderConn&)> change;
        // An upper limit, not an exact count: fewer moves pass as well.
        int maxMoves;
    };
    // The limits follow the number of widgets that are new in the list: a card alone is one, a
    // card with a heading is two, and taking a row out needs no move, since the others keep their
    // order.
    const std::vector<tc> cases = {
        {"a new entry at the top (its card and the day's heading)",
         [](test::RecorderConn& r) { r.add({{"top", at(2025, 3, 14, 19, 0), "UTC", "release", "newest"}}); }, 2},
        {"a new entry in the middle",
         [](test::RecorderConn& r) { r.add({{"mid", at(2025, 3, 14, 15, 0, 30), "UTC", "release", "middle"}}); }, 1},
        {"a new entry on a day of its own in the middle",
         [](test::RecorderConn& r) { r.add({{"day", at(2025, 3, 13, 23, 0), "UTC", "release", "the day before"}}); },
         2},
        {"an entry gone", [](test::RecorderConn& r) { r.exec("DELETE FROM entries WHERE id = 'e0010'"); }, 0},
        {"nothing changed", [](test::RecorderConn&) {}, 0},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        recorder->exec("DELETE FROM entries");
        auto rows = test::series(80);
        // The seconds run down from 59 for entry 40 to 20 for entry 79, so they stay in range, no
        // two are equal and the rows remain newest first.
        for (size_t i = 40; i < rows.size(); ++i)  // a second day from the 41st entry on
            rows[i].occurredAt = at(2025, 3, 12, 12, 0, 59 - static_cast<int>(i - 40));
        recorder->add(rows);
        open();
        QWidget* content = find("entries");
        ASSERT_NE(content, nullptr);
        // Leaves out hidden widgets and the other children of the content, such as Load more.
        const auto listed = [&] {  // the cards and headings shown, in the order they are stacked
            std::vector<QWidget*> out;
            for (QWidget* w : test::stackedRows(content))
                if (w->isVisibleTo(window.get()) && (qobject_cast<EntryCard*>(w) || qobject_cast<DayHeading*>(w)))
                    out.push_back(w);
            return out;
        };
        const auto stacked = [&] {
            std::vector<std::string> out;
            for (QWidget* w : listed()) out.push_back(w->objectName().toStdString());
            return out;
        };
        // Reads the order from the vertical positions and shares nothing with the stacking order
        // but the set of widgets, so the two can be compared.
        const auto shown = [&] {  // the same by their place on screen
            std::vector<std::pair<int, std::string>> found;
            for (QWidget* w : listed()) found.emplace_back(test::windowY(w), w->objectName().toStdString());
            std::sort(found.begin(), found.end());
            std::vector<std::string> out;
            for (auto& f : found) out.push_back(f.second);
            return out;
        };
        ASSERT_EQ(stacked(), shown());
        // Installed only after the first build, whose own stacking moves would otherwise be
        // counted.
        StackMoves moves(content);
        c.change(*recorder);
        find<QPushButton>("refresh")->click();
        test::settle();
        EXPECT_EQ(stacked(), shown());
        EXPECT_LE(moves.moves, c.maxMoves);
    }
}

// A card arriving at the top of a long list moves every card below it: those in view move at once,
// the others over the next turns, and a row that Tab or scrolling reaches is in its place by then.
TEST_F(JournalView, ANewCardAtTheTopMovesTheRowsInViewAtOnceAndTheRestBeforeTheyAreReached) {
    EntryList list(nullptr);
    list.resize(400, 300);
    list.show();
    // Without an active window QApplication::focusWidget() is null, and the Tab case needs it.
    QApplication::setActiveWindow(&list);
    // The entries from..to-1; only the first one carries a heading, so the whole list is a single
    // day.
    const auto items = [](int from, int to) {
        std::vector<cardItem> out;
        for (int i = from; i < to; ++i)
            out.push_back({"c" + std::to_string(i), i == from ? QStringLiteral("Friday") : QString(), "Note", "12:00",
                           QString("Card %1").arg(i), ""});
        return out;
    };
    const auto renderAll = [&](const std::vector<cardItem>& shown) {
        list.render(shown, false, "Load more", "", "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list.building(); }, 10000));
    };
    const auto viewTop = [&] { return list.verticalScrollBar()->value(); };
    // Measured in the content's own coordinates, so scrolling does not change the result.
    const auto at = [&](const QWidget* w) { return w->mapTo(list.widget(), QPoint()).y(); };  // in the content
    // Every row from top to bottom where it belongs, under the one before it; with no bottom given,
    // all of them, and the content as tall as they are.
    const auto placedInOrder = [&](const std::vector<cardItem>& shown, int top = 0, int bottom = INT_MAX) {
        // The walk starts at the bottom edge of the one heading. Each card must begin 12 pixels
        // below the one before it, and y advances by the card's real height.
        const auto* heading = list.findChild<DayHeading*>();
        int y = at(heading) + heading->height();
        for (const cardItem& it : shown) {
            // Rows past the bottom are not looked at, so a call with a bottom says nothing about
            // them or about the height of the content.
            if (y > bottom) return true;
            auto* card = list.findChild<EntryCard*>(QString::fromStdString(it.id));
            if (!card) return false;
            // A card that ends above top may still be out of place; its height counts all the
            // same, since the rows further down depend on it.
            if (y + 12 + card->height() > top && at(card) != y + 12) return false;  // the list's gap
            y += 12 + card->height();
        }
        // Reached only when the walk came to the end of the list: the content must stop right at
        // the last card.
        return list.widget()->height() == y;
    };
    std::vector<cardItem> before = items(1, 1001), after = items(0, 1001);
    after[1].heading.clear();
    renderAll(before);
    ASSERT_TRUE(placedInOrder(before));

    struct tc {
        const char* name;
        std::function<void()> reach;  // goes on after the render, before the turns run
    };
    const std::vector<tc> cases = {
        {"the turns run", [] { QCoreApplication::processEvents(); }},
        {"scrolled half way", [&] { list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2); }},
        {"Tab from the last card in view", [&] {
             // Looks for the lowest card that starts inside the 300 pixel view.
             QWidget* last = nullptr;
             for (auto* c : list.findChildren<EntryCard*>())
                 if (at(c) < viewTop() + 300 && (!last || at(c) > at(last))) last = c;
             last->setFocus(Qt::TabFocusReason);
             // Cards start at least the 12 pixel gap apart, so at most 25 of them can start within
             // one view; 40 presses from the last of them lead to rows that did not show when the
             // list was rendered.
             for (int i = 0; i < 40; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the finished old list at the top, so nothing moved by the case
        // before counts.
        renderAll(before);
        list.verticalScrollBar()->setValue(0);
        // Calls render directly, because renderAll would wait for the very turns that are still to
        // be observed.
        list.render(after, false, "Load more", "", "");
        EXPECT_TRUE(placedInOrder(after, 0, 300)) << "what shows moved at once";
        EXPECT_TRUE(list.building()) << "the rows far below are still to move";
        c.reach();
        // The top of the view is read anew here, since reach may have scrolled.
        EXPECT_TRUE(placedInOrder(after, viewTop(), viewTop() + 300)) << "what shows now is in its place";
        // Applies only when the focus is inside the list. An empty visible region would mean that
        // the focused card was scrolled out of view or covered.
        if (QWidget* f = QApplication::focusWidget(); f && list.isAncestorOf(f)) {
            EXPECT_FALSE(f->visibleRegion().isEmpty()) << "the focused card shows";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list.building(); }, 10000));
        EXPECT_TRUE(placedInOrder(after));
    }
}

// A keyboard user who presses Load more stays in the list: on the first new card, whether the rows
// come at once, over several turns, or from a search read in the background.
TEST_F(JournalView, LoadMoreKeepsTheKeyboardFocusInTheList) {
    struct tc {
        int entries;
        const char* query;
    };
    // With 250 entries Load more stays after the press; with 130 the list ends and the button that
    // held the focus goes. "Entry" is in the summaries, so the search keeps the whole list but
    // takes the way through the background read.
    for (const tc& c : {tc{250, ""}, tc{130, ""}, tc{250, "Entry"}, tc{130, "Entry"}}) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, search \"" + c.query + "\"");
        TearDown();
        recorder->exec("DELETE FROM entries");
        recorder->add(test::series(c.entries));
        open();
        // hasFocus() is true only inside the active window.
        QApplication::setActiveWindow(window.get());
        if (*c.query) type("search", c.query);
        ASSERT_EQ(cards().size(), 100u);
        auto* more = find<QPushButton>("load-more");
        ASSERT_TRUE(more->isVisibleTo(window.get()));
        more->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(more->hasFocus());
        if (*c.query) {
            // The search for 200 is held: meanwhile the page renders with the 100 it has.
            state->reads.worker(readKind::list)->holdScans(true);
            QTest::keyClick(more, Qt::Key_Space);
            // Blocks until the worker is really held, so that the render after it falls in the
            // middle of the read and not before or after.
            state->reads.worker(readKind::list)->waitHeld();
            rendered();
            ASSERT_TRUE(state->reads.working(readKind::list));
            // If the button were hidden now, the focus would leave it before there is a new card
            // to receive it.
            EXPECT_TRUE(more->isVisibleTo(window.get())) << "Load more stays while its rows are read";
            EXPECT_TRUE(more->hasFocus());
            // Has to be let go before settling, or the new rows could not arrive.
            state->reads.worker(readKind::list)->holdScans(false);
        } else {
            QTest::keyClick(more, Qt::Key_Space);
        }
        test::settle();
        EXPECT_EQ(cards().size(), std::min<size_t>(200, c.entries));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Ids count from 0, so e0100 is the 101st entry, the first one past the old page.
        EXPECT_EQ(focused->objectName(), "e0100");
        EXPECT_TRUE(find("entry-list")->isAncestorOf(focused));
        // The next Tab goes on down the list.
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "e0101");
    }
}

TEST_F(JournalView, CardsReuseWidgetsAndClickSelectsWithoutReload) {
    seedSearch();
    open();
    QWidget* f3 = find("f3");
    ASSERT_NE(f3, nullptr);
    // Nothing was clicked yet: the newest entry is selected on opening.
    EXPECT_TRUE(find<EntryCard>("f1")->selected());
    // Written behind the page's back, so that its absence after the click shows that the click
    // read nothing from the store.
    recorder->add({{"late", at(2025, 3, 14, 13, 0), "UTC", "milestone", "Not yet loaded"}});
    click(f3);
    EXPECT_EQ(state->journal.selected, "f3");
    EXPECT_TRUE(find<EntryCard>("f3")->selected());
    EXPECT_FALSE(find<EntryCard>("f1")->selected());
    EXPECT_EQ(find("late"), nullptr) << "a click does not reload";
    EXPECT_NE(find("detail-f3"), nullptr);
    find<QPushButton>("refresh")->click();
    test::settle();
    EXPECT_NE(find("late"), nullptr);
    // "late" is newer than f1 and goes in at the top, so f3 moves down a place and still keeps
    // both its widget and the selection.
    EXPECT_EQ(find("f3"), f3) << "the same widget keeps the same entry";
    EXPECT_EQ(state->journal.selected, "f3");
}

TEST_F(JournalView, DayHeadingsFollowEachEntrysZone) {
    {
        test::ScopedEnv tz("TAVRICK_TIMEZONE", "UTC");
        // 23:30 and 00:30 in Berlin (UTC+1 in winter): two days.
        recorder->add({{"late", "2025-01-14T23:30:00.000000000Z", "Europe/Berlin", "milestone", "after midnight"},
                       {"early", "2025-01-14T22:30:00.000000000Z", "Europe/Berlin", "milestone", "before midnight"},
                       // the same instant seen in Tokyo and in New York
                       {"tokyo", "2025-01-10T20:00:00.000000000Z", "Asia/Tokyo", "release", "tokyo"},
                       {"ny", "2025-01-10T19:59:00.000000000Z", "America/New_York", "release", "new york"},
                       {"bad", "yesterday", "UTC", "release", "unreadable stamp"},
                       {"nozone", "2025-01-01T08:00:00+05:30", "Nowhere/City", "release", "stored offset"}});
        open();
    }
    // "yesterday" sorts first as text; the rest newest first.
    EXPECT_EQ(headings(), (std::vector<QString>{"yesterday", "Jan 15, 2025", "Jan 14, 2025", "Jan 11, 2025",
                                                "Jan 10, 2025", "Jan 1, 2025"}));
    // A heading is named after the first entry of its day, so each of these two starts a day of
    // its own.
    EXPECT_NE(find("date-late"), nullptr);
    EXPECT_NE(find("date-early"), nullptr);
    EXPECT_EQ(find<EntryCard>("late")->timeText(), "00:30");
    EXPECT_EQ(find<EntryCard>("early")->timeText(), "23:30");
    EXPECT_EQ(find<EntryCard>("tokyo")->timeText(), "05:00");
    EXPECT_EQ(find<EntryCard>("ny")->timeText(), "14:59");
    // A stamp that cannot be read is shown as it was stored, in the card as in the heading.
    EXPECT_EQ(find<EntryCard>("bad")->timeText(), "yesterday");
    // With an unknown zone the hour stays as written, 08:00, and is not turned into UTC.
    EXPECT_EQ(find<EntryCard>("nozone")->timeText(), "08:00");
}

// An entry that changes in place (git capture moves an entry to its rewritten commit) shows the change
// after a reload, whichever of its fields changed, though the page does not format unchanged entries
// again.
TEST_F(JournalView, AnEntryChangedInPlaceShowsItsNewFieldsAfterAReload) {
    recorder->add(test::series(30));  // e0010 at 16:50 UTC
    open();
    struct tc {
        const char* name;
        const char* set;
        std::function<void(EntryCard&)> check;
    };
    // The cases run one after another on the same entry and are not undone, so each starts from
    // the fields the earlier ones left.
    const std::vector<tc> cases = {
        {"summary", "summary = 'Reworded'", [](EntryCard& c) { EXPECT_EQ(c.summary(), "Reworded"); }},
        {"kind", "kind = 'release'", [](EntryCard& c) { EXPECT_EQ(c.kindText(), "release"); }},
        {"tags", "tags = '[\"api\"]'", [](EntryCard& c) { EXPECT_EQ(c.tagsText(), "#api"); }},
        {"zone (the next day there)", "timezone = 'Asia/Tokyo'",
         [this](EntryCard& c) {
             EXPECT_EQ(c.timeText(), "01:50");
             EXPECT_NE(find("date-e0010"), nullptr) << "a day of its own";
         }},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->exec(std::string("UPDATE entries SET ") + c.set + " WHERE id = 'e0010'");
        find<QPushButton>("refresh")->click();
        test::settle();
        auto* card = find<EntryCard>("e0010");
        ASSERT_NE(card, nullptr);
        c.check(*card);
        // The neighbour must keep its text: a change matched to the wrong row would show here.
        EXPECT_EQ(find<EntryCard>("e0011")->summary(), "Entry 11");
    }
}

TEST_F(JournalView, DetailPaneShowsTheStory) {
    recorder->add({{"md", at(2025, 3, 14, 12, 0), "UTC", "decision", "Markdown entry",
                    "# Heading\n\n- **bold** point\n- [site](https://example.com)\n\n![x](file:///etc/passwd)",
                    "pr#12", "[\"api\",\"docs\"]", "/home/me/project"},
                   {"plain", at(2025, 3, 14, 11, 0), "UTC", "custom-kind", "Plain entry"}});
    open();
    auto* card = find<EntryCard>("md");
    EXPECT_EQ(card->tagsText(), "#api  #docs");
    EXPECT_EQ(card->kindText(), "decision");
    EXPECT_EQ(card->accessibleName(), "Markdown entry");
    auto* detail = find<QScrollArea>("detail-md");
    ASSERT_NE(detail, nullptr);
    // Holds detail by reference, so after the pointer is set to another pane the same lambda reads
    // that one. Hidden labels are left out, which is how a missing section is told from an empty
    // one.
    auto texts = [&] {
        QStringList out;
        for (auto* l : detail->findChildren<QLabel*>())
            if (l->isVisibleTo(detail)) out << l->text();
        return out;
    };
    EXPECT_TRUE(texts().contains("Markdown entry"));
    EXPECT_TRUE(texts().contains("Mar 14, 2025 · 12:00\nUTC"));
    EXPECT_TRUE(texts().contains("/home/me/project"));
    EXPECT_TRUE(texts().contains("#api  #docs"));
    EXPECT_TRUE(texts().contains("SOURCE"));
    EXPECT_TRUE(texts().contains("pr#12"));
    auto* md = detail->findChild<MarkdownView*>("details");
    ASSERT_TRUE(md->isVisibleTo(detail));
    EXPECT_TRUE(md->toHtml().contains("<h1")) << "Markdown is rendered";
    EXPECT_FALSE(md->toPlainText().contains("**"));
    // The image in the entry's text names a local file; the view gives back nothing for it, so an
    // entry cannot bring a file from disk into the page.
    EXPECT_TRUE(md->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isNull());

    std::vector<std::string> opened;
    // Takes the place of the real opener, so the test records the address and no browser starts.
    state->hooks.openURL = [&](const std::string& u) {
        opened.push_back(u);
        return core::ok();
    };
    emit md->anchorClicked(QUrl("https://example.com"));
    // A link with the file scheme is dropped before it gets to the hook; only the https one is
    // recorded.
    emit md->anchorClicked(QUrl("file:///usr/bin/xterm"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});

    click(find("plain"));
    detail = find<QScrollArea>("detail-plain");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(texts().contains("No additional details."));
    EXPECT_TRUE(texts().contains("custom-kind"));
    EXPECT_FALSE(texts().contains("SOURCE"));
    // md was found while the other entry was shown and is used again here, so the view has to
    // survive the change of entry; with no details it is hidden.
    EXPECT_FALSE(md->isVisibleTo(detail));
}

TEST_F(JournalView, NoEntriesAtAll) {
    open();
    EXPECT_EQ(label("count"), "0 entries");
    auto* empty = find("empty");
    ASSERT_TRUE(empty->isVisibleTo(window.get()));
    QStringList texts;
    // Hidden labels count here as well; that the block as a whole is visible was checked above.
    for (auto* l : empty->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Room for your next milestone."));
    EXPECT_FALSE(find("load-more")->isVisibleTo(window.get()));
    QStringList detail;
    for (auto* l : find("detail")->findChildren<QLabel*>())
        if (l->isVisibleTo(window.get())) detail << l->text();
    // The pane on the right has its own text for having no selection, next to the one for an empty
    // list.
    EXPECT_TRUE(detail.contains("Select an entry to read its story."));
    EXPECT_TRUE(detail.contains("ENTRY DETAILS"));
}

TEST(JournalLabels, KindLabelAndTimeOnly) {
    // No fixture sets the language here, and another test in this program switches the facility to
    // zh-Hans, so English is chosen first.
    ASSERT_TRUE(locales::facility().setLocale("en").ok());
    EXPECT_EQ(kindLabel("All events"), "All events");
    // Only the exact stored value is looked up; other text, such as a kind the program does not
    // know, comes back unchanged.
    EXPECT_EQ(kindLabel("Decision"), "Decision") << "case-sensitive";
    EXPECT_EQ(kindLabel("deploy"), "deploy");
    journal::Entry e;
    e.OccurredAt = "2025-03-14T09:30:00.000000000Z";
    e.Timezone = "+05:30";
    // 09:30 UTC plus 5:30 is 15:00 on the same day.
    EXPECT_EQ(displayTime(e), "Mar 14, 2025 · 15:00");
    EXPECT_EQ(timeOnly(e), "15:00");
    // Zones behind UTC: the day and the hour go back.
    e.Timezone = "-08:00";
    EXPECT_EQ(displayTime(e), "Mar 14, 2025 · 01:30");
    e.OccurredAt = "2025-03-14T05:30:00.000000000Z";
    // 05:30 minus 8 hours is 21:30 on the day before, so the date has to be worked out after the
    // shift and not taken from the stored text.
    EXPECT_EQ(displayTime(e), "Mar 13, 2025 · 21:30");
    e.Timezone = "-03:30";
    // 05:30 minus 3:30 is 02:00. The half hour takes the sign of the whole offset; added instead,
    // it would give 03:00.
    EXPECT_EQ(timeOnly(e), "02:00");
    // An unknown zone: the offset the time was written with, behind UTC too.
    e.Timezone = "Nowhere/City";
    e.OccurredAt = "2025-01-01T02:00:00-05:30";
    EXPECT_EQ(displayTime(e), "Jan 1, 2025 · 02:00");
    e.OccurredAt = "not a time";
    EXPECT_EQ(timeOnly(e), "not a time");
    // No tags give an empty line, without a lone "#".
    EXPECT_EQ(tagLine({}), "");
    EXPECT_EQ(tagLine({"api"}), "#api");
    EXPECT_EQ(tagLine({"api", "界面"}), "#api  #界面");
}

// The list on its own in a window, rendered until it has built every row.
class EntryListRenders : public testing::Test {
protected:
    // The application must exist before the first fixture is built, because host is a QWidget and
    // is made as a member.
    static void SetUpTestSuite() { test::qtApp(); }
    EntryListRenders() {
        host.resize(400, 600);
        list->resize(400, 600);
        host.show();
    }
    void renderAll(const std::vector<cardItem>& items) {
        // The wait lets the event loop build the remaining rows. It uses EXPECT, so after a
        // timeout the test goes on with an unfinished list.
        list->render(items, false, "Load more", "Empty", "Nothing here");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->building(); }, 30000));
    }
    QWidget host;
    // Belongs to host, which deletes it as its child. It is declared after host because its
    // initialiser needs the finished parent.
    EntryList* list = new EntryList(&host);
};

// The list on its own through renders that keep, move, add and drop entries: every entry keeps its
// card (the same widget, so focus and selection stay), a card or heading that goes is deleted, and the
// content's children stand in the order shown.
TEST_F(EntryListRenders, EachEntryKeepsItsWidgetsThroughAnyChangeOfOrder) {
    auto ids = [](int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back("e" + std::to_string(i));
        return out;
    };
    auto reversed = [](std::vector<std::string> v) { return std::vector<std::string>(v.rbegin(), v.rend()); };
    // The index counts in the list as it is before the insertion. In the nested calls below n1 is
    // already at 0, so n2 at 15 lands between e13 and e14.
    auto with = [](std::vector<std::string> v, size_t at, const std::string& id) {
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), id);
        return v;
    };
    auto everyOther = [](const std::vector<std::string>& v) {
        std::vector<std::string> out;
        for (size_t i = 0; i < v.size(); i += 2) out.push_back(v[i]);
        return out;
    };
    // Rotating through reverse iterators brings the last element to the front and keeps the rest
    // in order: a, b, c becomes c, a, b. The list must not be empty.
    auto lastFirst = [](std::vector<std::string> v) {
        std::rotate(v.rbegin(), v.rbegin() + 1, v.rend());
        return v;
    };
    struct tc {
        const char* name;
        std::vector<std::string> ids;
    };
    const std::vector<std::string> base = ids(0, 30);
    // Each step renders over the list the step before left behind, so their order matters: it
    // decides which entries stay, move, come or go.
    const tc steps[] = {
        {"the first list", base},
        {"one new at the top", with(base, 0, "n1")},
        {"one new in the middle", with(with(base, 0, "n1"), 15, "n2")},
        {"the same again", with(with(base, 0, "n1"), 15, "n2")},
        {"the last one moved to the top", lastFirst(with(with(base, 0, "n1"), 15, "n2"))},
        {"every other one gone", everyOther(base)},
        {"all in reverse (more out of step than a scan serves)", reversed(base)},
        {"a list of other entries", ids(100, 110)},
        {"a shorter list with some back", ids(5, 12)},
        {"nothing", {}},
        {"the first list again", base},
    };
    // QPointer, so that a card deleted by the next render reads as null.
    std::map<std::string, QPointer<EntryCard>> before;  // the cards of the previous step, by id
    for (const tc& c : steps) {
        SCOPED_TRACE(c.name);
        std::vector<cardItem> items;
        for (size_t i = 0; i < c.ids.size(); ++i) {
            cardItem it;
            it.id = c.ids[i];
            // Headings go by position and not by entry, so a shift hands them on: in the first
            // list e0 and e4 have one, and with n1 on top it is n1 and e3.
            if (i % 4 == 0) it.heading = QString::fromStdString("day of " + c.ids[i]);
            it.kind = "release";
            it.time = "09:00";
            it.summary = QString::fromStdString("summary of " + c.ids[i]);
            items.push_back(it);
        }
        renderAll(items);
        std::set<std::string> now(c.ids.begin(), c.ids.end());
        for (const auto& [id, card] : before) {
            if (now.count(id)) {
                EXPECT_EQ(list->findChild<EntryCard*>(QString::fromStdString(id)), card.data()) << id << " kept its card";
            } else {
                // Hiding the card is not enough; it must be deleted by the time the list is built.
                EXPECT_TRUE(card.isNull()) << id << "'s card is gone";
            }
        }
        std::vector<std::string> stacked, expected;
        for (const cardItem& it : items) {
            if (!it.heading.isEmpty()) expected.push_back("date-" + it.id);
            expected.push_back(it.id);
        }
        // Takes the rows in stacking order and passes over whatever is neither a card nor a
        // heading.
        for (QWidget* w : test::stackedRows(list->widget()))
            if (qobject_cast<EntryCard*>(w) || qobject_cast<DayHeading*>(w)) stacked.push_back(w->objectName().toStdString());
        EXPECT_EQ(stacked, expected);
        before.clear();
        for (const cardItem& it : items) {
            auto* card = list->findChild<EntryCard*>(QString::fromStdString(it.id));
            ASSERT_NE(card, nullptr) << it.id;
            EXPECT_EQ(card->summary(), it.summary);
            before[it.id] = card;
            auto* heading = list->findChild<DayHeading*>(QString::fromStdString("date-" + it.id));
            // A missing heading counts as empty text, so this also catches one left behind on an
            // entry that no longer starts a group.
            EXPECT_EQ(heading ? heading->text() : QString(), it.heading) << it.id;
        }
    }
}

// One entry of a long list changes while the rest stay as they were (their widgets are not visited
// again): the card shows the change, and a card that grows or shrinks pushes the rows below it.
TEST_F(EntryListRenders, AChangedEntryIsShownAndTheRowsBelowItFollow) {
    std::vector<cardItem> items;
    for (int i = 0; i < 300; ++i) {
        // Entries 0, 10, 20 and so on carry a heading. Entry 205, the one changed below, has none
        // at first and gets it only in a later case.
        items.push_back({"e" + std::to_string(i), i % 10 == 0 ? QString("Day %1").arg(i / 10) : QString(), "Note",
                         "12:00", QString("Card %1").arg(i), ""});
    }
    renderAll(items);
    // Four times the sentence is too long for one line in a list 400 pixels wide, so the card has
    // to grow.
    const QString wraps = QString("A summary long enough to wrap onto more lines than one ").repeated(4);
    struct tc {
        const char* name;
        std::function<void(cardItem&)> change;
    };
    // The changes pile up on one item. Their order gives both directions: the card grows and
    // shrinks again, and its heading comes and goes.
    const std::vector<tc> cases = {
        {"a summary that wraps", [&](cardItem& it) { it.summary = wraps; }},
        {"the summary back", [](cardItem& it) { it.summary = "Card 205"; }},
        {"tags added", [](cardItem& it) { it.tags = "#api"; }},
        {"the time", [](cardItem& it) { it.time = "13:45"; }},
        {"the kind", [](cardItem& it) { it.kind = "Release"; }},
        {"selected", [](cardItem& it) { it.selected = true; }},
        {"its day's heading", [](cardItem& it) { it.heading = "Another day"; }},
        {"its heading gone", [](cardItem& it) { it.heading.clear(); }},
    };
    const QWidget* content = list->widget();
    for (const tc& c : cases) {
        SCOPED_TRACE(c.name);
        cardItem& it = items[205];  // deep in the list, in a block laid out before
        c.change(it);
        // The whole list is handed over again with one item different, so the list itself has to
        // find out which row changed.
        renderAll(items);
        auto* card = list->findChild<EntryCard*>("e205");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->summary(), it.summary);
        EXPECT_EQ(card->tagsText(), it.tags);
        EXPECT_EQ(card->timeText(), it.time);
        EXPECT_EQ(card->kindText(), it.kind);
        EXPECT_EQ(card->selected(), it.selected);
        auto* heading = list->findChild<DayHeading*>("date-e205");
        EXPECT_EQ(heading ? heading->text() : QString(), it.heading);
        // Every row right under the one before it, the list's gap between them.
        int y = 0;
        for (QWidget* w : test::stackedRows(content)) {
            // A hidden row takes no space, not even the gap.
            if (!w->isVisible()) continue;
            EXPECT_EQ(w->mapTo(content, QPoint()).y(), y) << w->objectName().toStdString();
            // The height of a card depends on the width it wraps in, so it is asked for at the
            // viewport's width; a heading has its natural height.
            EXPECT_EQ(w->height(), qobject_cast<EntryCard*>(w) ? static_cast<EntryCard*>(w)->heightFor(list->viewport()->width())
                                                               : w->sizeHint().height())
                << w->objectName().toStdString();
            y += w->height() + 12;
        }
    }
}

// Entries arriving one by one at the top of a long list: the rows stay in few blocks, each block
// moves as one, a row changes block now and then rather than every block passing one row on to the
// next on each arrival, and a card that changes block keeps the focus it holds.
TEST_F(EntryListRenders, ArrivalsAtTheTopKeepFewBlocksAndTheFocus) {
    // The focus checks below need an active window, as a widget in an inactive one never reports
    // having the focus.
    QApplication::setActiveWindow(&host);
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) ids.push_back("e" + std::to_string(i));
    const auto render = [&] {
        std::vector<cardItem> items;
        // The heading belongs to whichever id is first, so each arrival also takes it from the old
        // first card and gives it to the new one.
        for (const std::string& id : ids) items.push_back({id, id == ids.front() ? "Friday" : "", "Note", "12:00", "", ""});
        renderAll(items);
    };
    render();
    // Near the end of the first block (the rows are made 50 a turn): the part of it that a split moves.
    QWidget* focused = list->findChild<EntryCard*>("e40");
    ASSERT_NE(focused, nullptr);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    int blockChanges = 0;
    // Qt sends ParentChange to the widget that got a new parent, so a card going from one block to
    // another is counted once. It is a filter on the application because the cards come and go
    // during the loop.
    struct counter : QObject {
        int* n;
        explicit counter(int* c) : n(c) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::ParentChange && qobject_cast<EntryCard*>(o)) ++*n;
            return false;
        }
    } count(&blockChanges);
    qApp->installEventFilter(&count);
    constexpr int kArrivals = 400;
    for (int k = 0; k < kArrivals; ++k) {
        // New ids go in at the front, so e40 moves one place down with each arrival, away from
        // where it was first laid out.
        ids.insert(ids.begin(), "n" + std::to_string(k));
        render();
        // Checked after each arrival, so the message names the very one that lost the focus.
        ASSERT_TRUE(focused->hasFocus()) << "after arrival " << k;
    }
    qApp->removeEventFilter(&count);
    // At most 800 for the 400 arrivals. Passing a row along through the blocks would cost about
    // one change per block on each arrival.
    EXPECT_LE(blockChanges, kArrivals * 2) << "rows that changed block";

    const QWidget* content = list->widget();
    std::vector<std::string> stacked;
    // Starts below zero so that a first card at 0 would pass the strict comparison too.
    int y = -1;
    for (QWidget* w : test::stackedRows(content)) {
        if (!qobject_cast<EntryCard*>(w)) continue;
        stacked.push_back(w->objectName().toStdString());
        const int at = w->mapTo(content, QPoint()).y();
        EXPECT_GT(at, y) << w->objectName().toStdString() << " stands below the card before it";
        y = at;
    }
    EXPECT_EQ(stacked, ids);
    // Only direct children of the content: the blocks themselves, not what stands inside them.
    const auto blocks = content->findChildren<RowBlock*>(Qt::FindDirectChildrenOnly);
    // With the 600 ids at the end this allows 600 / 32 + 1 = 19 blocks, so they may not be left
    // nearly empty.
    EXPECT_LE(blocks.size(), ids.size() / 32 + 1);
    // The other side of the balance: a block must not grow without limit. children() counts all
    // direct child objects, so headings and helper objects use up part of the 128.
    for (const RowBlock* b : blocks) EXPECT_LE(b->children().size(), 128);
}

}  // namespace
}  // namespace tavrick::gui
