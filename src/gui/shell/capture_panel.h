// The quick-capture panel: a frameless utility window with one line input.
#pragma once

#include <functional>

#include <QWidget>

#include "gui/shell/quick_capture.h"

class QLineEdit;

namespace tavrick::gui {

class MessageLine;

class CapturePanel : public QWidget {
    Q_OBJECT

public:
    explicit CapturePanel(quickCapture& state);
    void invalidate();
    void render();
    // Until it returns true, a close request only hides the panel.
    std::function<bool()> quitting;
    QLineEdit* input() const { return input_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    quickCapture& state_;
    QLineEdit* input_;
    MessageLine* error_;
    bool pending_ = false;
};

}  // namespace tavrick::gui
