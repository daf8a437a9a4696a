// What a screen reader meets on the Recaps page: the accessibility tree with today's sources (one
// expanded), with a draft in both views, with the discard question and with a saved recap shown, and
// the Tab order of the form and its sources.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPlainTextEdit>
#include <QThread>

#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/accessibility.h"
#include "gui/widget_fixture.h"
#include "recap_fixture.h"

namespace tavrick::gui {
namespace {

class RecapsAccessibility : public test::RecapsWindowTest {
  protected:
    std::string faults(QStringList selected) {
        selected << "nav-recaps";
        return test::accessibilityFaults(window.get(), selected);
    }
};

TEST_F(RecapsAccessibility, SourcesDraftQuestionAndHistory) {
    journal::Recap old;
    old.Date = "2025-03-10";
    old.Timezone = "UTC";
    old.Language = "en";
    old.Model = "gpt-fast";
    old.Markdown = "# Monday\n\nShipped.";
    old.Sources = {{"note", "E9", "Old work", "", "", {}, ""}};
    auto saved = store->SaveRecap(old);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    old = *saved;
    openRecaps();
    ASSERT_NE(find("recap-sources")->findChild<QWidget*>("E1"), nullptr);
    EXPECT_EQ(faults({"recap-span-day", "edit-recap"}), "") << "sources";

    find("recap-sources")->findChild<QWidget*>("E1")->findChild<QAbstractButton*>("source-details")->click();
    render();
    EXPECT_EQ(faults({"recap-span-day", "edit-recap"}), "") << "a source's details shown";

    auto* md = find<QPlainTextEdit>("recap-markdown");
    md->setFocus();
    QTest::keyClicks(md, "# Friday");
    render();
    EXPECT_EQ(faults({"recap-span-day", "edit-recap"}), "") << "a draft";
    press("preview-recap");
    EXPECT_TRUE(state->recap.preview);
    EXPECT_EQ(faults({"recap-span-day", "preview-recap"}), "") << "the draft's preview";

    press("new-recap");
    ASSERT_TRUE(find("recap-confirm")->isVisible());
    EXPECT_EQ(faults({"recap-span-day", "preview-recap"}), "") << "the discard question";
    press("recap-discard");

    click(find(qs(old.ID)));
    render();
    EXPECT_EQ(state->recap.report.ID, old.ID);
    EXPECT_EQ(faults({qs(old.ID), "preview-recap"}), "") << "a saved recap";
}

// Tab goes through the form as it reads, the bulk choices (Select all rests while all are ticked),
// the source rows in their order (each checkbox before its Details button), then the model and the report's actions (Generate rests without a client).
TEST_F(RecapsAccessibility, TabFollowsTheFormAndItsSources) {
    openRecaps();
    QStringList order;
    for (QWidget* w : test::tabWidgets(window.get())) {
        const QString parent = w->parentWidget() ? w->parentWidget()->objectName() : QString();
        order << (w->objectName().startsWith("source-") ? parent + "/" + w->objectName() : w->objectName());
    }
    const int at = order.indexOf("recap-date");
    ASSERT_GE(at, 0) << order.join(", ").toStdString();
    const QStringList expected = {
        "recap-date",      "recap-timezone",    "recap-tag",       "include-open-todos",
        "load-sources",    "recap-language",    "recap-select-none", "recap-select-kind",
        "E1/source-check", "E1/source-details",
        "E2/source-check", "E2/source-details", "E3/source-check", "E3/source-details",
        "T1/source-check", "T1/source-details", "T2/source-check", "T2/source-details",
        "recap-model",     "draft-outline",     "edit-recap",      "preview-recap",   "recap-markdown",
    };
    EXPECT_EQ(order.mid(at, expected.size()).join(", ").toStdString(), expected.join(", ").toStdString())
        << order.join(", ").toStdString();
}

}  // namespace
}  // namespace tavrick::gui
