// The Journal page's list: day headings, entry cards and Load more, laid out by hand inside a
// scroll area. One painted widget per heading and per card keeps thousands of cards cheap; widgets
// are keyed (a card and the heading above it by the entry id; the heading is named "date-" and the
// id) and reused across renders.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QTextLayout>

#include "gui/widgets/keyed_list.h"
#include "gui/widgets/widgets.h"
#include "journal/entry.h"

class QPushButton;

namespace tavrick::gui {

class EntryCard : public Clickable {
    Q_OBJECT

public:
    explicit EntryCard(QWidget* parent);
    // Returns true when anything shown changed.
    bool set(const QString& kind, const QString& time, const QString& summary, const QString& tags, bool selected);
    int heightFor(int width);
    bool selected() const { return selected_; }
    const QString& kindText() const { return kind_; }
    const QString& timeText() const { return time_; }
    const QString& summary() const { return summary_; }
    const QString& tagsText() const { return tags_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void layoutSummary(int width);

    QString kind_, time_, summary_, tags_;
    bool selected_ = false;
    bool stateSet_ = false;
    int laidWidth_ = -1;
    int fontGen_ = -1;
    int summaryHeight_ = 0;
    std::vector<QString> lines_;  // at most three, the last one elided
};

class DayHeading : public QWidget {
    Q_OBJECT

public:
    explicit DayHeading(QWidget* parent);
    void setText(const QString& t);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

struct cardItem {
    std::string id;
    QString heading;  // empty when the card continues the previous day
    QString kind, time, summary, tags;
    bool selected = false;
};

class EntryList : public KeyedList {
    Q_OBJECT

public:
    explicit EntryList(QWidget* parent);
    std::function<void(const std::string& id)> onSelect;

    void render(const std::vector<cardItem>& items, bool loadMore, const QString& loadMoreLabel,
                const QString& emptyTitle, const QString& emptyText);
    int cardCount() const { return static_cast<int>(shown_.size()); }

protected:
    int place(QWidget* row, int y, int width) override;
    int rowHeight(QWidget* row, int width) override;

private:
    // The rows of the last render in their order: an entry's card and the day's heading above it, if
    // any. A render walks the new items beside them, so a list that kept its order (the usual case:
    // an entry arrived or went) touches only what changed; an item out of step is looked up by the
    // hash of its id.
    struct slot {
        std::string id;
        std::size_t hash = 0;
        std::size_t shows = 0;  // the hash of what the card and heading show
        EntryCard* card = nullptr;
        DayHeading* heading = nullptr;
    };
    std::vector<slot> shown_;
    std::shared_ptr<const std::vector<cardItem>> building_;  // the items a render left rows of to make
};

}  // namespace tavrick::gui
