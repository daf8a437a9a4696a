// The scrolling list of the Journal and Todos pages: rows placed by hand one under the other and reused
// by key across renders, the empty state when there are none, and Load more at the end.
#pragma once

#include <functional>
#include <vector>

#include <QPushButton>
#include <QScrollArea>

#include "gui/widgets/widgets.h"

namespace tavrick::gui {

class KeyedList : public QScrollArea {
    Q_OBJECT

public:
    struct listKeys {
        const char* content;
        const char* loadMore;
        const char* empty;
        const char* emptyHeading;  // may be empty
    };
    KeyedList(QWidget* parent, listKeys k, int gap);
    std::function<void()> onLoadMore;
    void restyle(const Theme& t);

protected:
    // Ends a render: order holds the rows as shown; the empty state and Load more follow as asked.
    // geometry says that a row was added, removed or changed its height.
    void finish(std::vector<QWidget*> order, bool geometry, bool empty, const QString& emptyTitle,
                const QString& emptyText, bool loadMore, const QString& loadMoreLabel);
    // The widgets of a row that take focus, in Tab order (the row itself by default).
    virtual void focusParts(QWidget* row, std::vector<QWidget*>& out) const { out.push_back(row); }
    // Places a row at y across width and returns its height; -1 leaves it to the list (its size
    // hint's height, the whole width).
    virtual int place(QWidget* row, int y, int width) = 0;
    bool viewportEvent(QEvent* e) override;

    QWidget* content_;
    QPushButton* loadMore_;

private:
    void relayout();

    QWidget* empty_;
    Text* emptyTitle_;
    Text* emptyText_;
    std::vector<QWidget*> order_;
    int gap_;
    int laidWidth_ = -1;
    int fontGen_ = -1;
};

}  // namespace tavrick::gui
