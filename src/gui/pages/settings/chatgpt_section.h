// The Settings page's ChatGPT connection section: the accounts, sign-in, reconnect, sign-out, cancel,
// usage, and the lines telling what is going on.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QPushButton;

namespace tavrick::gui {

class FlowLayout;

class ChatGPTSection : public QWidget {
    Q_OBJECT

  public:
    ChatGPTSection(QWidget* parent, viewContext ctx);
    void render();

  private:
    QPushButton* button(const char* key, std::function<void()> onClick);
    void renderAccounts(const app& a);

    viewContext ctx_;
    Text* heading_;
    Text* description_;
    QWidget* accountsBox_;
    FlowLayout* accounts_;
    std::map<std::string, QPushButton*> accountButtons_;
    QPushButton* continue_;
    QPushButton* reconnect_;
    QPushButton* signOut_;
    QPushButton* cancel_;
    QPushButton* usage_;
    Text* working_;
    Text* reconnectNote_;
    MessageLine* error_;
};

}  // namespace tavrick::gui
