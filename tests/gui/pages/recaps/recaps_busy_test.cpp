// The Recaps page over a busy span: the bulk choices (all, none, by kind), source rows and preview
// pieces made over several turns yet complete in the end, how a report is cut into pieces; and the
// form's layout (the fields of a range fit, an error does not move the form).
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "gui/pages/recaps/recap_state.h"
#include "gui/widgets/markdown_view.h"
#include "recap_fixture.h"

namespace tavrick::gui {
namespace {

TEST(MarkdownPieces, CutAtBlockStartsOnlyAndTogetherTheWhole) {
    auto lines = [](const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); };
    std::string list = "# Work report\n\n## Completed\n\n";
    // With the four heading lines before it, a first piece of 150 lines holds items 0 to 145, so
    // the next starts at item 146 and the third at 296, which leaves 104 lines for the last.
    for (int i = 0; i < 400; ++i) list += "- item " + std::to_string(i) + "\n";
    std::string numbered;
    for (int i = 1; i <= 30; ++i) numbered += std::to_string(i) + ". step\n";
    std::string fencedBlock = "intro\n\n```\n";
    // These lines would be valid cut points as list items; inside the fence they must not be.
    for (int i = 0; i < 30; ++i) fencedBlock += "- not an item " + std::to_string(i) + "\n";
    fencedBlock += "```\n\n- after\n";
    std::string nested = "- top\n";
    for (int i = 0; i < 30; ++i) nested += "  - nested " + std::to_string(i) + "\n";
    nested += "- next top\n";
    std::string paragraph;
    for (int i = 0; i < 30; ++i) paragraph += "a line of one paragraph\n";
    paragraph += "\nanother paragraph\n";

    struct Case {
        const char* name;
        std::string text;
        // A piece runs on past this count until a block may start: with 5, the fenced text's first
        // piece has 35 lines, up to the blank line after the closing fence.
        std::size_t maxLines;
        std::vector<std::string> firstLines;  // of each piece
    } cases[] = {
        {"a long list", list, 150, {"# Work report", "- item 146", "- item 296"}},
        {"a numbered list keeps its numbers", numbered, 10, {"1. step", "11. step", "21. step"}},
        {"never inside a code block", fencedBlock, 5, {"intro", "- after"}},
        {"never before an indented line", nested, 5, {"- top", "- next top"}},
        {"a paragraph stays whole", paragraph, 5, {"a line of one paragraph", "another paragraph"}},
        {"short text is one piece", "# Title\n\n- one\n", 150, {"# Title"}},
        {"empty text is one empty piece", "", 150, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = markdownPieces(c.text, c.maxLines);
        std::string whole;
        std::vector<std::string> firsts;
        for (const auto& p : pieces) {
            whole += p;
            // Without a newline find gives npos and substr takes the whole piece, which also
            // covers the empty one.
            firsts.push_back(p.substr(0, p.find('\n')));
        }
        // Joined pieces must equal the input byte for byte, so a cut may neither drop nor add a
        // newline.
        EXPECT_EQ(whole, c.text);
        EXPECT_EQ(firsts, c.firstLines);
        // The last piece is exempt because it holds whatever remains. Writing i + 1 < size()
        // avoids the unsigned wrap that size() - 1 would have on an empty result.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(lines(pieces[i]), c.maxLines);
    }
}

class RecapsBusyTest : public test::RecapsWindowTest {
protected:
    // n commits on 2025-03-14 besides the seeded day.
    void addCommits(int n) {
        std::vector<test::EntryRow> rows;
        for (int i = 0; i < n; ++i) {
            test::EntryRow r;
            char id[16];
            // Zero padding keeps the ids the same length and in numeric order up to C9999.
            std::snprintf(id, sizeof id, "C%04d", i);
            r.id = id;
            char at[40];
            // One commit per second from 13:00:00, so number 699 falls at 13:11:39; times repeat
            // after 3600 commits.
            std::snprintf(at, sizeof at, "2025-03-14T13:%02d:%02d.000000000Z", i / 60 % 60, i % 60);
            r.occurredAt = at;
            r.kind = "commit";
            r.summary = "Commit number " + std::to_string(i);
            rows.push_back(r);
        }
        recorder->add(rows);
    }
    int rowsMade() const {
        // Counts the checkboxes that exist so far, so the number grows while the page is still
        // making rows.
        return static_cast<int>(find<QWidget>("recap-sources")->findChildren<QCheckBox*>("source-check").size());
    }
    QAction* kindAction(const char* kind) {
        auto* menu = find<QPushButton>("recap-select-kind")->menu();
        // The menu is filled on this signal, so it is emitted by hand instead of opening a popup.
        // An action from an earlier call may be gone afterwards; fetch it again after each change.
        emit menu->aboutToShow();
        return menu->findChild<QAction*>(QString("recap-kind-") + kind);
    }
};

TEST_F(RecapsBusyTest, BulkChoicesTickAndUntickAllOrOneKind) {
    openRecaps();
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");
    EXPECT_FALSE(enabled("recap-select-all")) << "everything is ticked already";

    press("recap-select-none");
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 0 selected");
    // Joined with || under EXPECT_FALSE, both buttons must be disabled.
    EXPECT_FALSE(enabled("generate-recap") || enabled("draft-outline"));
    EXPECT_FALSE(enabled("recap-select-none"));
    press("recap-select-all");
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");

    // By kind: one entry per kind present, checked while all of it is ticked; choosing it unticks them.
    // (The menu is made afresh each time it opens.)
    ASSERT_NE(kindAction("milestone"), nullptr);
    EXPECT_EQ(kindAction("decision")->text(), "decision (1)");
    QAction* todos = kindAction("todo");
    ASSERT_NE(todos, nullptr);
    EXPECT_EQ(todos->text(), "Todos (2)");
    EXPECT_TRUE(todos->isChecked());
    todos->trigger();
    render();
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 3 selected");
    for (const auto& c : state->recap.choices) EXPECT_EQ(c.selected, c.source.Kind != "todo") << c.source.ID;
    auto* t1 = find<QWidget>("recap-sources")->findChild<QWidget*>("T1");
    ASSERT_NE(t1, nullptr);
    EXPECT_FALSE(t1->findChild<QCheckBox*>("source-check")->isChecked()) << "the rows show it";
    todos = kindAction("todo");
    EXPECT_FALSE(todos->isChecked());
    todos->trigger();
    render();
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");

    // While the draft is unsaved the form is locked, the bulk choices with it.
    state->recap.dirty = true;
    render();
    EXPECT_FALSE(enabled("recap-select-none") || enabled("recap-select-kind"));
}

TEST_F(RecapsBusyTest, ABusyDaysRowsAndItsPreviewAreMadeOverTurnsAndComplete) {
    // Added before the page opens, so the commits are among the sources it loads.
    addCommits(700);
    openRecaps();
    // 700 commits plus the five seeded sources.
    ASSERT_TRUE(test::waitUntil([&] { return rowsMade() == 705; }));
    EXPECT_EQ(text("recap-source-count"), "703 journal · 2 todos · 705 selected");

    // Every commit unticked at once, the draft outlined from what is left, then shown in pieces.
    kindAction("commit")->trigger();
    render();
    EXPECT_EQ(text("recap-source-count"), "703 journal · 2 todos · 5 selected");
    // A second trigger ticks the commits again, so the outline below contains all 700 of them.
    kindAction("commit")->trigger();
    render();
    press("draft-outline");
    const std::string md = state->recap.report.Markdown;
    ASSERT_NE(md.find("- Commit number 699\n"), std::string::npos);
    press("preview-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !window->building(); }));
    QString shown;
    std::vector<MarkdownView*> pieces;
    for (auto* v : find<QWidget>("recap-preview")->findChildren<MarkdownView*>())
        if (v->isVisibleTo(window.get())) pieces.push_back(v);
    EXPECT_GT(pieces.size(), 3u) << "a long report is laid out piece by piece";
    // Sorted by position, so the joined text follows the order on screen, not that of the child
    // list.
    std::sort(pieces.begin(), pieces.end(), [](MarkdownView* a, MarkdownView* b) { return a->y() < b->y(); });
    // The added newline keeps the last line of a piece from running into the next, and lets the
    // final commit match with its newline below.
    for (auto* v : pieces) shown += v->toPlainText() + "\n";
    EXPECT_TRUE(shown.startsWith("Work report 2025-03-14\n")) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.contains("Commit number 0\n") && shown.contains("Commit number 699\n"));
    // An exact count shows that no commit was lost or repeated where the report was cut.
    EXPECT_EQ(shown.count("Commit number "), 700);

    // A short report afterwards: one piece, the others gone from view.
    press("edit-recap");
    state->recap.report.Markdown = "# Short\n\n- one";
    press("preview-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !window->building(); }));
    int visible = 0;
    for (auto* v : find<QWidget>("recap-preview")->findChildren<MarkdownView*>()) visible += v->isVisibleTo(window.get());
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(find<MarkdownView>("recap-preview-text")->toPlainText(), "Short\none");
}

TEST_F(RecapsBusyTest, TheFormKeepsItsPlaceAndARangesFieldsFit) {
    openRecaps();
    window->resize(1000, 760);
    press("recap-span-range");
    auto* form = find<QWidget>("recap-form");
    // The form's own coordinates; each field is mapped into them before the comparison.
    const QRect inside(QPoint(0, 0), form->size());
    for (const char* key : {"recap-first-date", "recap-date", "recap-timezone", "recap-tag"}) {
        auto* e = find<QLineEdit>(key);
        const QRect at(e->mapTo(form, QPoint(0, 0)), e->size());
        EXPECT_TRUE(inside.contains(at)) << key << " at " << at.x() << "+" << at.width() << " in " << form->width();
        // A minimum width, so that the fields cannot pass by being squeezed until they fit.
        EXPECT_GE(e->width(), 80) << key;
    }

    const int before = form->mapTo(window.get(), QPoint(0, 0)).y();
    // Month 13 and day 40 do not exist, so loading must fail and show the error.
    type("recap-date", "2025-13-40");
    press("load-sources");
    ASSERT_TRUE(shown("recap-error"));
    EXPECT_EQ(form->mapTo(window.get(), QPoint(0, 0)).y(), before) << "the form stays where it was";
}

}  // namespace
}  // namespace tavrick::gui
