// The scrolling list of the Journal and Todos pages: rows placed by hand one under the other and reused
// by key across renders, the empty state when there are none, and Load more at the end.
//
// A render makes at most rowsPerTurn new rows, from the top; rows that exist already are always placed,
// so focus and selection stay on them. A long list that arrives at once (the first visit, a search's
// answer, Load more) is built over a few turns of the event loop, and no turn holds the window for long:
// new rows are the costly part (each is styled when first shown).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include "gui/widgets/widgets.h"

namespace tavrick::gui {

// The items a render left rows of to make (cut), kept for the next turns, which render the same
// items again: one copy serves all of them. Null, and kept reset, when the render made every row.
template <class Item>
std::shared_ptr<const std::vector<Item>> keepForTurns(std::shared_ptr<const std::vector<Item>>& kept,
                                                       const std::vector<Item>& items, bool cut) {
    if (!cut) {
        kept.reset();
    } else if (kept.get() != &items) {
        kept = std::make_shared<const std::vector<Item>>(items);
    }
    return kept;
}

// A run of a list's rows: the content holds blocks and the blocks hold rows, so that a row arriving at
// the top moves the rows of its block and the blocks below it instead of every row, and Qt, which walks
// a widget's children each time it paints, walks a few blocks.
class RowBlock : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Every row of the block stands in its place for this width and font generation, with no row
    // changed since: the block moves as one and its rows are not visited.
    bool laid = false;
    int laidWidth = -1;
    int laidFont = -1;
    int laidHeight = 0;
};

class KeyedList : public QScrollArea {
    Q_OBJECT

public:
    struct listKeys {
        const char* content;
        const char* loadMore;
        const char* empty;
        const char* emptyHeading;  // may be empty
    };
    KeyedList(QWidget* parent, listKeys k, int gap, int rowsPerTurn);
    std::function<void()> onLoadMore;
    void restyle(const Theme& t);
    // Rows are still being made or placed for the last render.
    bool building() const { return turns_.building() || !pending_.empty(); }
    // Load more is shown (a page keeps it so while the rows it asked for are being read).
    bool loadMoreShown() const { return !loadMore_->isHidden(); }

signals:
    // The list shows all of a render that it built or placed over several turns.
    void built();

protected:
    // Starts a render; a row may be made while mayCreate() says so. Once it says no, the render leaves
    // out the rows still to make and passes its items on to finish as again.
    void begin() { made_ = 0; }
    bool mayCreate() { return made_ < rowsPerTurn_ && ++made_; }
    // Ends a render: order holds the rows as shown; the empty state and Load more follow as asked.
    // geometry says that a row was added, removed or changed its height. again, when set, renders the
    // same items once more on the next turn, to make the rows left out.
    void finish(std::vector<QWidget*> order, bool geometry, bool empty, const QString& emptyTitle,
                const QString& emptyText, bool loadMore, const QString& loadMoreLabel,
                std::function<void()> again);
    // The parent for a row made to follow previous in the order (null: the first row), the block it
    // will join, so that the row is not moved into it once made.
    QWidget* newRowParent(const QWidget* previous) const;
    // A row's height may have changed (its text did): its block is laid out again.
    static void rowChanged(QWidget* row);
    // The widgets of a row that take focus, in Tab order (the row itself by default).
    virtual void focusParts(QWidget* row, std::vector<QWidget*>& out) const { out.push_back(row); }
    // Places a row at y across width and returns its height; -1 leaves it to the list (its size
    // hint's height, the whole width).
    virtual int place(QWidget* row, int y, int width) = 0;
    // The height place would give the row at that width; -1 for its size hint's height.
    virtual int rowHeight(QWidget* row, int width) = 0;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

    QWidget* content_;
    QPushButton* loadMore_;

private:
    // Puts the rows, in order, into runs of blocks: a row stays in its block where it can, and a new
    // row joins the block of the row before it (or after it, at the top).
    void group(const std::vector<QWidget*>& rows);
    void relayout();
    // Places the rows still to place that lie near the visible part; all of them when all is set.
    void placePending(bool all);
    // Places the next rows still to place, and asks for another turn while some remain.
    void placePendingTurn();
    void placeRow(QWidget* row, int y, int width, int height);
    // The row that takes the place of Load more in the new order.
    QWidget* successor(const std::vector<QWidget*>& order) const;

    QWidget* empty_;
    Text* emptyTitle_;
    Text* emptyText_;
    std::vector<QWidget*> order_;
    struct blockRows {
        RowBlock* w;
        std::vector<QWidget*> rows;  // in order
    };
    std::vector<blockRows> blocks_;  // in order; their rows are order_'s
    int gap_;
    int rowsPerTurn_;
    int made_ = 0;
    Turns turns_;
    int laidWidth_ = -1;
    int fontGen_ = -1;
    // Rows far from the visible part whose new place (y) is not given yet: a row arriving at the top
    // of ten thousand moves every row below it, which is left to the next turns (the rows near the
    // visible part move at once; scrolling or Tab places the rest first).
    struct pendingRow {
        QWidget* row;
        int y;  // in its block
        int top;  // in the content
        int height;
    };
    std::vector<pendingRow> pending_;
    bool pendingAsked_ = false;
    QPointer<QWidget> focusBefore_;  // the widget the rows follow in the focus chain
};

}  // namespace tavrick::gui
