/*
 * Draws a dimmed layer with a centred card over its parent and blocks the widgets beneath while it
 * is open. Whether it is open is decided by the app state alone: the button, Escape and a press
 * beside the card change that state and ask for a redraw, and render() then shows or hides the
 * layer. Opening disables the parent's other direct children and closing enables them again. An
 * event filter on the parent keeps the layer the same size as the window area it covers.
 */
#include "gui/pages/settings/welcome.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/pages/settings/chatgpt_actions.h"
#include "locales/messages.h"

namespace tavrick::gui {

WelcomeChatGPT::WelcomeChatGPT(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {
    setObjectName(QStringLiteral("chatgpt-welcome"));
    // paintEvent() lays a translucent colour over what is beneath, so Qt must not fill the
    // background first.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    parent->installEventFilter(this);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("chatgpt-welcome-card"));
    card_->setAttribute(Qt::WA_StyledBackground);
    // With the width fixed, the wrapped texts determine the card's height, which render() settles
    // with adjustSize().
    card_->setFixedWidth(440);
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(28, 26, 28, 24);
    col->setSpacing(14);
    title_ = new Text(card_, 22, true, Role::Text);
    title_->setWordWrap(true);
    description_ = new Text(card_, 14, false, Role::Text);
    description_->setWordWrap(true);
    error_ = new MessageLine(card_, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("chatgpt-welcome-error"));
    gotIt_ = new QPushButton(card_);
    gotIt_->setObjectName(QStringLiteral("got-it"));
    gotIt_->setDefault(true);
    connect(gotIt_, &QPushButton::clicked, this, [this] {
        acknowledgeWelcome(ctx_.state);
        ctx_.invalidate();
    });
    col->addWidget(title_);
    col->addWidget(description_);
    col->addWidget(error_);
    col->addWidget(gotIt_, 0, Qt::AlignRight);
}

void WelcomeChatGPT::render() {
    const app& a = ctx_.state;
    const bool open = a.ai.welcome && a.ai.client != nullptr;
    QWidget* host = parentWidget();
    // Runs on a change between open and closed, not at each redraw, so the focus is not pulled
    // back to the button while the notice stays up.
    if (open != isVisible()) {
        // Modal: what lies beneath takes neither clicks nor the keyboard while the notice is up.
        for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != this && !w->isWindow() && !qobject_cast<QMenuBar*>(w)) w->setEnabled(!open);
        // The event filter ignores resizes while the layer is hidden, so its size may be out of
        // date when it opens.
        setGeometry(host->rect());
        setVisible(open);
        if (open) {
            raise();
            gotIt_->setFocus();
        }
    }
    if (!open) return;

    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{title_, description_, error_}) x->restyle(t);
    card_->setStyleSheet(
        QStringLiteral("#chatgpt-welcome-card{background:%1;border:1px solid %2;border-radius:%3px;}")
            .arg(css(t.background), css(t.border))
            .arg(t.radius + 4));
    setTextIfChanged(title_, qs(locales::ChatGPTWelcome()));
    setTextIfChanged(description_, qs(locales::ChatGPTWelcomeDescription()));
    // The section's error line lies under the backdrop: a failed Got it is told here too.
    error_->setMessage(a.ai.err.empty() ? QString() : qs(locales::OperationFailed() + a.ai.err));
    const QString label = qs(locales::GotIt());
    if (gotIt_->text() != label) gotIt_->setText(label);
    setAccessibleNameIfChanged(gotIt_, label);
    setAccessibleNameIfChanged(card_, title_->text());
    // Enabled and busy should be opposites; when they are equal, the button is out of step and is
    // set again.
    if (gotIt_->isEnabled() == a.ai.busy) gotIt_->setEnabled(!a.ai.busy);
    card_->adjustSize();
    // Needs the final size from adjustSize(). The clamp keeps the card's top in view when the
    // window is low: a layer 300 high and a card 340 high would give -20, which becomes 0.
    card_->move((width() - card_->width()) / 2, std::max(0, (height() - card_->height()) / 2));
}

bool WelcomeChatGPT::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, std::max(0, (height() - card_->height()) / 2));
    }
    // The resize is observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, e);
}

void WelcomeChatGPT::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, theme().dark ? 140 : 90));
}

// A press on the card's plain area also arrives here, as the card passes on what it does not
// handle; hence the test of the position. Accepting the event keeps it from travelling on to the
// window beneath.
void WelcomeChatGPT::mousePressEvent(QMouseEvent* e) {
    if (!card_->geometry().contains(e->position().toPoint())) dismiss();
    e->accept();
}

// Escape arrives here from the focused button, which leaves that key to its parent.
void WelcomeChatGPT::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

void WelcomeChatGPT::dismiss() {
    if (!isVisible()) return;
    dismissWelcome(ctx_.state);
    ctx_.invalidate();
}

}  // namespace tavrick::gui
