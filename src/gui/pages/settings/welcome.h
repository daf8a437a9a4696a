// The one-time ChatGPT welcome: a modal layer over the main window while ai.welcome is set (and there
// is a client). Got it records the acknowledgement; Escape or a click beside the card dismisses it.
#pragma once

#include <QWidget>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QPushButton;

namespace tavrick::gui {

class WelcomeChatGPT : public QWidget {
    Q_OBJECT

  public:
    // Covers the parent; the parent's other children take no input while it is open.
    WelcomeChatGPT(QWidget* parent, viewContext ctx);
    void render();
    QPushButton* gotIt() const { return gotIt_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void dismiss();

    viewContext ctx_;
    QWidget* card_;
    Text* title_;
    Text* description_;
    MessageLine* error_;
    QPushButton* gotIt_;
};

}  // namespace tavrick::gui
