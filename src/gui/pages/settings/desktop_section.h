// The Settings page's Desktop section: how the capture shortcut is bound (or the command to bind by
// hand), the desktop's shortcut settings where it offers them, and the start at login.
#pragma once

#include <QWidget>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QCheckBox;
class QPushButton;

namespace tavrick::gui {

struct desktopState;

class DesktopSection : public QWidget {
    Q_OBJECT

  public:
    DesktopSection(QWidget* parent, viewContext ctx);
    void render();

  private:
    desktopState& desktop();

    viewContext ctx_;
    Text* heading_;
    Text* shortcutLabel_;
    Text* shortcutState_;
    MessageLine* shortcutProblem_;
    Text* command_;
    QPushButton* configure_;
    QCheckBox* login_;
    Text* loginDescription_;
    MessageLine* loginError_;
};

// The shortcut's state in words, and the problem line (empty for none).
std::string shortcutWords(const desktopState& d);
std::string shortcutProblemWords(const desktopState& d);

}  // namespace tavrick::gui
