/*
 * Asks questions and picks save paths through callbacks, either with real Qt dialogs or with
 * scripted answers. The real dialogs open without waiting, and their finished signal later turns
 * the result into a button index or a path. The scripted ones record the request, then take a
 * queued answer at once or park the callback until answer() or answerSave() is called. In both, a
 * chosen save path reaches folders before the caller's callback runs, so the next save of that
 * extension can start there.
 */
#include "gui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace tavrick::gui {

namespace {

class MessageBoxDialogs : public Dialogs {
public:
    void ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
             std::function<void(int)> answer) override {
        auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // open() returns at once, so the box must outlive this call and free itself. Qt defers the
        // deletion, which lets the finished handler still read box.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        std::vector<QAbstractButton*> added;
        for (int i = 0; i < buttons.size(); ++i)
            added.push_back(box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole));
        if (!added.empty()) box->setDefaultButton(static_cast<QPushButton*>(added.front()));
        // The signal's own number is ignored and the clicked button is looked up among those
        // added: of three buttons, the second answers 1. With an empty list Qt supplies its own OK
        // button, which matches none, so the answer stays -1.
        QObject::connect(box, &QMessageBox::finished, box, [box, added, answer](int) {
            int chosen = -1;
            for (size_t i = 0; i < added.size(); ++i)
                if (box->clickedButton() == added[i]) chosen = static_cast<int>(i);
            answer(chosen);
        });
        box->open();
    }

    void about(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::about(parent, title, text);
    }

    void saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filterName,
                  const QString& extension, std::function<void(const QString&)> answer) override {
        auto* dlg = new QFileDialog(parent, title, folders.start(extension),
                                    QStringLiteral("%1 (*.%2)").arg(filterName, extension));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setFileMode(QFileDialog::AnyFile);
        dlg->selectFile(suggestedName);
        dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // finished comes once, accepted or not; a cancelled dialog answers "".
        QObject::connect(dlg, &QFileDialog::finished, dlg, [this, dlg, extension, answer](int result) {
            const QStringList files = dlg->selectedFiles();
            // selectedFiles() can still name a file after a cancel, so the result is tested first.
            const QString path = result == QDialog::Accepted && !files.isEmpty() ? files.front() : QString();
            folders.chosen(extension, path);
            answer(path);
        });
        dlg->open();
    }
};

}  // namespace

std::unique_ptr<Dialogs> systemDialogs() { return std::make_unique<MessageBoxDialogs>(); }

QString SaveFolders::start(const QString& kind) const {
    if (auto it = last_.find(kind); it != last_.end() && QFileInfo(it->second).isDir()) return it->second;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt may name a documents folder that does not exist, hence the test on disk.
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void SaveFolders::chosen(const QString& kind, const QString& path) {
    // Only the folder is kept: /data/a.md gives /data. The file itself need not exist yet.
    if (!path.isEmpty()) last_[kind] = QFileInfo(path).absolutePath();
}

void ScriptedDialogs::ask(QWidget*, const QString& title, const QString& text, const QStringList& buttons,
                          std::function<void(int)> ans) {
    asked.push_back({title, text, buttons});
    if (!answers.empty()) {
        int a = answers.front();
        // Popped before the callback runs, since that may ask again and must then get the next
        // answer. The callback runs inside ask() here, before it returns.
        answers.pop_front();
        ans(a);
        return;
    }
    open.push_back(std::move(ans));
}

bool ScriptedDialogs::answer(int button) {
    if (open.empty()) return false;
    auto a = std::move(open.front());
    open.pop_front();
    a(button);
    return true;
}

void ScriptedDialogs::saveFile(QWidget*, const QString& title, const QString& suggestedName,
                               const QString& filterName, const QString& extension,
                               std::function<void(const QString&)> ans) {
    saves.push_back({title, suggestedName, filterName, extension, folders.start(extension)});
    // Wrapped once, so that a queued answer and a later one both update folders. An empty path
    // leaves them as they were and still reaches ans.
    auto remembered = [this, extension, ans = std::move(ans)](const QString& path) {
        folders.chosen(extension, path);
        ans(path);
    };
    if (!savePaths.empty()) {
        QString path = savePaths.front();
        savePaths.pop_front();
        remembered(path);
        return;
    }
    openSaves.push_back(std::move(remembered));
}

bool ScriptedDialogs::answerSave(const QString& path) {
    if (openSaves.empty()) return false;
    auto a = std::move(openSaves.front());
    openSaves.pop_front();
    a(path);
    return true;
}

}  // namespace tavrick::gui
