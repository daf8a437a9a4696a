/*
 * Shows a one-line input bound to a quickCapture that the panel only refers to, so that state must
 * outlive it. Typing goes into the state at once, and render() copies text, error and theme back
 * to the widgets. Invalidations are gathered into one render on a later event-loop turn, while
 * showing, submitting and cancelling render directly. Losing activation hides the panel without
 * touching the draft, which is there again at the next showing.
 */
#include "gui/shell/capture_panel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/widgets/widgets.h"
#include "locales/messages.h"

namespace tavrick::gui {

CapturePanel::CapturePanel(quickCapture& state)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), state_(state) {
    setObjectName(QStringLiteral("capture-panel"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(620, 115);
    setWindowTitle(qs(locales::QuickCapture()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(6);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("quick-capture"));
    input_->setFont(sizedFont(22));
    input_->installEventFilter(this);
    // textEdited fires for the user's edits only, so setText() in render() and clear() never write
    // back into the state.
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& t) { state_.text = ss(t); });
    error_ = new MessageLine(this, 12, Role::Danger);
    error_->setObjectName(QStringLiteral("capture-error"));
    col->addWidget(input_);
    col->addWidget(error_);
    col->addStretch(1);
    setFocusProxy(input_);
}

void CapturePanel::invalidate() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct render() in the meantime has cleared the flag, and the queued one then does
        // nothing.
        if (pending_) render();
    });
}

void CapturePanel::render() {
    pending_ = false;
    error_->restyle(theme());
    if (input_->font() != cachedFont(22)) input_->setFont(cachedFont(22));
    const QString text = qs(state_.text);
    // setText() moves the cursor to the end, so it must not run when the text already matches.
    if (input_->text() != text) input_->setText(text);
    const QString label = qs(locales::QuickCapture());
    setAccessibleNameIfChanged(input_, label);
    const QString placeholder = qs(locales::CapturePlaceholder());
    if (input_->placeholderText() != placeholder) input_->setPlaceholderText(placeholder);
    error_->setMessage(qs(state_.err));
    update();
}

// Return or Enter without modifiers submits and never inserts; Escape drops the line and closes the
// panel; every other key is the input's own.
bool CapturePanel::eventFilter(QObject* o, QEvent* e) {
    if (o == input_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier
        // here.
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (state_.submit(ss(input_->text()))) input_->clear();
            render();
            return true;
        }
        if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            input_->clear();
            state_.cancel();
            render();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void CapturePanel::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) hide();
}

void CapturePanel::closeEvent(QCloseEvent* e) {
    // With quitting unset the close goes through, and WA_DeleteOnClose then deletes the panel.
    if (quitting && !quitting()) {
        e->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(e);
}

void CapturePanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    render();
}

void CapturePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme().background);
    p.setPen(theme().border);
    // A one-pixel outline reaches one past the rectangle's size: at 620 wide, the width of 619
    // puts the right edge on column 619, the last one.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tavrick::gui
