// The Settings page: the interface language, the ChatGPT connection, where the database lives, and
// backing it up or exporting all data.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QProgressBar;
class QPushButton;
class QScrollArea;

namespace tavrick::gui {

class ChatGPTSection;
class DesktopSection;

class SettingsPage : public Page {
    Q_OBJECT

  public:
    SettingsPage(QWidget* parent, viewContext ctx);
    void render() override;

  private:
    Text* title_;
    QScrollArea* scroll_;
    Text* language_;
    Text* currentLanguage_;
    std::vector<std::pair<std::string, QPushButton*>> locales_;  // tag ("" for the system) and button
    ChatGPTSection* chatgpt_;
    DesktopSection* desktop_;
    Text* data_;
    Text* databaseLocation_;
    Text* path_;
    QPushButton* backup_;
    Text* backupDescription_;
    QPushButton* export_;
    Text* exportDescription_;
    Text* saved_;
    MessageLine* error_;
    QProgressBar* progress_;
};

}  // namespace tavrick::gui
