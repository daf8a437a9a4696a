// Message and save dialogs behind a small interface, so tests script the answers (the shell, the
// Settings page's data saves and the Recaps page's export use them).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace tavrick::gui {

// Where a save dialog starts for a kind of file (its extension): the folder of the file of that kind
// saved last while it still exists, else the user's documents folder, else the home folder. Not the
// working folder, which for a program started from a desktop is anything.
class SaveFolders {
public:
    QString start(const QString& kind) const;
    // A save dialog of that kind was answered with path (nothing happens for "", a cancel).
    void chosen(const QString& kind, const QString& path);

private:
    std::map<QString, QString> last_;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Remembered for the run, by both implementations alike.
    SaveFolders folders;
    // A question with buttons in order; answer gets the chosen button's index, or -1 when the dialog
    // failed or was dismissed. The answer may come later, on the UI thread.
    virtual void ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                     std::function<void(int)> answer) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // A save-file dialog with one filter (its name and its only extension, without the dot), starting
    // in folders.start(extension); answer gets the chosen path, or an empty text when the dialog was cancelled. It may come later, on the
    // UI thread.
    virtual void saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                          const QString& filterName, const QString& extension,
                          std::function<void(const QString& path)> answer) = 0;
};

// Qt's message boxes, window-modal, answering asynchronously.
std::unique_ptr<Dialogs> systemDialogs();

// Records every question and answers from a queue; with an empty queue the question stays open
// until answer() is called.
class ScriptedDialogs : public Dialogs {
public:
    struct question {
        QString title, text;
        QStringList buttons;
    };
    void ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
             std::function<void(int)> answer) override;
    void about(QWidget*, const QString& title, const QString& text) override { asked.push_back({title, text, {}}); }
    // Answers the oldest open question; false when none is open.
    bool answer(int button);

    struct saveRequest {
        QString title, suggestedName, filterName, extension;
        QString folder;  // where the dialog starts
    };
    void saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filterName,
                  const QString& extension, std::function<void(const QString& path)> answer) override;
    // Answers the oldest open save dialog ("" cancels); false when none is open.
    bool answerSave(const QString& path);

    std::deque<int> answers;
    std::vector<question> asked;
    std::deque<std::function<void(int)>> open;
    std::deque<QString> savePaths;  // answers for save dialogs, in order
    std::vector<saveRequest> saves;
    std::deque<std::function<void(const QString&)>> openSaves;
};

}  // namespace tavrick::gui
