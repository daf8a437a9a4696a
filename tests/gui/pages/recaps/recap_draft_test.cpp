// The recap draft's text area: a streamed report is where the user's edits start, not a row of
// undo steps.
#include "gui/pages/recaps/recap_draft.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/qt_env.h"

namespace tavrick::gui {
namespace {

TEST(RecapDraftText, StreamedPiecesAreNoUndoStepsOnlyTheUsersEditsAre) {
    test::qtApp();
    RecapDraft draft(nullptr);
    std::string edited;
    draft.onEdited = [&](const std::string& text) { edited = text; };
    draft.show();
    const std::string generated = "# Recap\n\nShipped the importer. Fixed two bugs.";
    for (size_t n : std::vector<size_t>{7, 9, 23, 31, generated.size()}) draft.sync(generated.substr(0, n));
    EXPECT_EQ(draft.toPlainText().toStdString(), generated);
    EXPECT_EQ(draft.replacements(), 1) << "the first piece replaces, the others append";
    EXPECT_FALSE(draft.document()->isUndoAvailable()) << "a finished generation is the starting point";
    draft.setFocus();
    QTest::keyClick(&draft, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(draft.toPlainText().toStdString(), generated) << "Ctrl+Z drops no streamed piece";

    draft.moveCursor(QTextCursor::End);
    QTest::keyClicks(&draft, " More.");
    EXPECT_EQ(edited, generated + " More.");
    EXPECT_TRUE(draft.document()->isUndoAvailable());
    for (int i = 0; i < 20 && draft.document()->isUndoAvailable(); ++i)
        QTest::keyClick(&draft, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(draft.toPlainText().toStdString(), generated) << "the user's edit is undone, and no more";
    EXPECT_EQ(edited, generated);

    // A new generation replaces the text and starts over.
    draft.sync("# Another");
    draft.sync("# Another recap");
    EXPECT_FALSE(draft.document()->isUndoAvailable());
}

}  // namespace
}  // namespace tavrick::gui
