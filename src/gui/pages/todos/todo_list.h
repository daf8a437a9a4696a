// The Todos page's list: one row per todo (a checkbox that ticks it off and a clickable area that
// selects it), the empty-list heading and Load more, laid out by hand inside a scroll area. Rows are
// keyed by todo id and reused across renders, so focus and scroll follow the todo.
#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/widgets/keyed_list.h"
#include "gui/widgets/widgets.h"

class QCheckBox;
class QPushButton;

namespace tavrick::gui {

// The part of a row that selects the todo: its title (at most three lines) and its tag line.
class TodoSelect : public Clickable {
    Q_OBJECT

  public:
    explicit TodoSelect(QWidget* parent);
    // Returns true when the height may have changed.
    bool set(const QString& title, const QString& tags, bool selected);
    int heightFor(int width);
    bool selected() const { return selected_; }
    const QString& title() const { return title_; }
    const QString& tagsText() const { return tags_; }
    // The title as laid out: at most three lines, the last one elided.
    const std::vector<QString>& lines() const { return lines_; }
    // Focused from the keyboard: the row draws the focus ring around itself.
    bool keyboardFocused() const { return hasFocus() && keyboard_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void layoutTitle(int width);

    QString title_, tags_;
    bool selected_ = false;
    bool keyboard_ = false;
    int laidWidth_ = -1;
    int fontGen_ = -1;
    int titleHeight_ = 0;
    std::vector<QString> lines_;
};

class TodoRow : public QWidget {
    Q_OBJECT

  public:
    TodoRow(QWidget* parent, const std::string& id);
    QCheckBox* check() const { return check_; }
    TodoSelect* area() const { return area_; }
    int heightFor(int width);
    void place(int width);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QCheckBox* check_;
    TodoSelect* area_;
};

struct todoItem {
    std::string id;
    QString title, tags, completeLabel;
    bool done = false;
    bool selected = false;
};

class TodoList : public KeyedList {
    Q_OBJECT

  public:
    explicit TodoList(QWidget* parent);
    std::function<void(const std::string& id)> onSelect;
    std::function<void(const std::string& id, bool done)> onDone;

    void render(const std::vector<todoItem>& items, bool loadMore, const QString& loadMoreLabel,
                const QString& emptyTitle, const QString& emptyText);
    int rowCount() const { return static_cast<int>(rows_.size()); }

  protected:
    void focusParts(QWidget* row, std::vector<QWidget*>& out) const override;
    int place(QWidget* row, int y, int width) override;
    int rowHeight(QWidget* row, int width) override;

  private:
    std::unordered_map<std::string, TodoRow*> rows_;
    std::shared_ptr<const std::vector<todoItem>> building_;  // the items a render left rows of to make
};

}  // namespace tavrick::gui
