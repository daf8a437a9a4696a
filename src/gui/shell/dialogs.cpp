/*
 * Puts questions to the user and reports the chosen button's index through a callback, either with
 * message boxes that do not block the caller or from a queue of scripted answers that needs no
 * window. Questions the script has no answer for wait, oldest first, until answer() settles them.
 */
#include "gui/shell/dialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace tavrick::gui {

namespace {

class MessageBoxDialogs : public Dialogs {
public:
    void ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
             std::function<void(int)> answer) override {
        auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // The box frees itself once closed, so nobody has to keep the pointer.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        std::vector<QAbstractButton*> added;
        for (int i = 0; i < buttons.size(); ++i)
            added.push_back(box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole));
        if (!added.empty()) box->setDefaultButton(static_cast<QPushButton*>(added.front()));
        QObject::connect(box, &QMessageBox::finished, box, [box, added, answer](int) {
            // Stays -1 when the box closes without one of the added buttons; the second button
            // gives 1.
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
};

}  // namespace

std::unique_ptr<Dialogs> systemDialogs() { return std::make_unique<MessageBoxDialogs>(); }

void ScriptedDialogs::ask(QWidget*, const QString& title, const QString& text, const QStringList& buttons,
                          std::function<void(int)> ans) {
    asked.push_back({title, text, buttons});
    if (!answers.empty()) {
        int a = answers.front();
        // Taken off before the callback runs: it may ask again, and that question must get the
        // next answer.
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

}  // namespace tavrick::gui
