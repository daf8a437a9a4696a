// The frame of a page's detail pane (the Journal's entry, the Todos' todo): a rounded surface.
#pragma once

#include <QFrame>

namespace tavrick::gui {

class DetailFrame : public QFrame {
    Q_OBJECT

  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tavrick::gui
