// A row that wraps: items left to right at their preferred width and one common height, moving to a
// new line when the width runs out. Qt has no such layout of its own.
#pragma once

#include <QLayout>
#include <QList>

namespace tavrick::gui {

class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent, int gap);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    // Moves the widget's item to the position, keeping the rest in order.
    void moveWidget(QWidget* w, int index);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace tavrick::gui
