// The Todos page's status filter: three segments (open, done, all) with their counts.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "gui/widgets/widgets.h"

namespace tavrick::gui {

class StatusSegment : public Clickable {
    Q_OBJECT

  public:
    StatusSegment(QWidget* parent, std::string status);
    const std::string& status() const { return status_; }
    void set(const QString& text, bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string status_;
    bool selected_ = false;
};

// The selected segment is the position of status among "open", "done", "all", or the first.
class StatusFilter : public QWidget {
    Q_OBJECT

  public:
    explicit StatusFilter(QWidget* parent);
    std::function<void(const std::string& status)> onChoose;
    void render(const std::string& status, int64_t open, int64_t done);
    StatusSegment* segment(int i) const { return segments_[static_cast<size_t>(i)]; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::array<StatusSegment*, 3> segments_{};
};

}  // namespace tavrick::gui
