/*
 * Shows one group of settings from the shared desktopState and passes the user's choices back
 * through function hooks held in that same state. The constructor builds the widgets without
 * wording; render() fills in the localised text, visibility and check mark, and can run again
 * after each change of state. A click does not write the state here: it calls a hook and asks for
 * a redraw, so the widgets follow whatever the state says next. The two functions that put the
 * shortcut's status into words take the state alone and need no widget.
 */
#include "gui/pages/settings/desktop_section.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app.h"
#include "locales/messages.h"

namespace tavrick::gui {

// Picks the sentence by what holds the shortcut. Via::None leaves the switch for the same closing
// return that serves a value outside the enum, and as there is no default label, a compiler can
// warn when a new enumerator has no case.
std::string shortcutWords(const desktopState& d) {
    using Via = shortcutStatus::Via;
    switch (d.shortcut.via) {
        case Via::Pending:
            return locales::ShortcutAsking();
        case Via::Desktop:
            // The desktop can hold the shortcut without naming its keys; an empty string then
            // selects a sentence that does not mention them.
            return d.shortcut.keys.empty() ? locales::ShortcutByDesktopNoKeys()
                                           : locales::ShortcutByDesktop(d.shortcut.keys);
        case Via::App:
            return locales::ShortcutByApp(d.shortcut.keys);
        case Via::None:
            break;
    }
    return locales::ShortcutUnavailable();
}

// An empty result means there is nothing to report, and render() hands it on to the problem line
// as an empty message. DesktopError and GrabFailed pass on the detail text, while Clash names the
// keys themselves.
std::string shortcutProblemWords(const desktopState& d) {
    using Problem = shortcutStatus::Problem;
    switch (d.shortcut.problem) {
        case Problem::None:
            return {};
        case Problem::Refused:
            return locales::ShortcutRefused();
        case Problem::DesktopError:
            return locales::ShortcutDesktopError(d.shortcut.detail);
        case Problem::Clash:
            return locales::ShortcutClash(d.shortcut.keys);
        case Problem::GrabFailed:
            return locales::ShortcutGrabFailed(d.shortcut.detail);
    }
    return {};
}

DesktopSection::DesktopSection(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {
    setObjectName(QStringLiteral("desktop-section"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    heading_ = new Text(this, 19, true, Role::Text);
    heading_->setContentsMargins(0, 12, 0, 2);
    col->addWidget(heading_);
    shortcutLabel_ = new Text(this, 13, true, Role::Text);
    col->addWidget(shortcutLabel_);
    // The problem comes first: the state's words may end in a colon that leads to the command below.
    shortcutProblem_ = new MessageLine(this, 13, Role::Danger);
    shortcutProblem_->setObjectName(QStringLiteral("shortcut-problem"));
    col->addWidget(shortcutProblem_);
    shortcutState_ = new Text(this, 13, false, Role::Muted);
    shortcutState_->setObjectName(QStringLiteral("shortcut-state"));
    shortcutState_->setWordWrap(true);
    col->addWidget(shortcutState_);
    command_ = new Text(this, 13, false, Role::Text);
    command_->setObjectName(QStringLiteral("capture-command"));
    command_->setWordWrap(true);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command_->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, to be read or copied
    QFont mono = command_->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    command_->setFont(mono);
    col->addWidget(command_);
    configure_ = new QPushButton(this);
    configure_->setObjectName(QStringLiteral("open-shortcut-settings"));
    configure_->setMaximumWidth(320);
    // The hook may be unset, so the click tests it before the call, although render() also hides
    // the button in that case.
    connect(configure_, &QPushButton::clicked, this, [this] {
        if (desktop().configureShortcut) desktop().configureShortcut();
    });
    col->addWidget(configure_, 0, Qt::AlignLeft);
    login_ = new QCheckBox(this);
    login_->setObjectName(QStringLiteral("start-at-login"));
    connect(login_, &QCheckBox::toggled, this, [this](bool on) {
        // Calls the hook just when the box differs from the state. The new value is not stored
        // here; the redraw that follows sets the box back to desktop().autostart if the state did
        // not change with it.
        if (on != desktop().autostart && desktop().setAutostart) desktop().setAutostart(on);
        ctx_.invalidate();
    });
    col->addWidget(login_);
    loginDescription_ = new Text(this, 13, false, Role::Muted);
    loginDescription_->setWordWrap(true);
    col->addWidget(loginDescription_);
    loginError_ = new MessageLine(this, 13, Role::Danger);
    loginError_->setObjectName(QStringLiteral("start-at-login-error"));
    col->addWidget(loginError_);
}

desktopState& DesktopSection::desktop() { return ctx_.state.desktop; }

void DesktopSection::render() {
    const desktopState& d = desktop();
    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{heading_, shortcutLabel_, shortcutState_, shortcutProblem_, command_,
                                                loginDescription_, loginError_})
        x->restyle(t);
    setTextIfChanged(heading_, qs(locales::Desktop()));
    setTextIfChanged(shortcutLabel_, qs(locales::CaptureShortcut()));
    setTextIfChanged(shortcutState_, qs(shortcutWords(d)));
    shortcutProblem_->setMessage(qs(shortcutProblemWords(d)));
    // Via::None is the one value that offers the command for binding by hand; while the answer is
    // still Pending it stays hidden, as it does when the command is empty.
    const bool bindByHand = d.shortcut.via == shortcutStatus::Via::None;
    setVisibleIfChanged(command_, bindByHand && !d.command.empty());
    setTextIfChanged(command_, qs(d.command));
    setAccessibleNameIfChanged(command_, qs(locales::CaptureCommand()));
    // The name says what it is; a screen reader reads the command itself from the description.
    if (command_->accessibleDescription() != command_->text()) command_->setAccessibleDescription(command_->text());
    setVisibleIfChanged(configure_, static_cast<bool>(d.configureShortcut));
    const QString configure = qs(locales::OpenShortcutSettings());
    if (configure_->text() != configure) configure_->setText(configure);
    setAccessibleNameIfChanged(configure_, configure);
    const QString login = qs(locales::StartAtLogin());
    if (login_->text() != login) login_->setText(login);
    setAccessibleNameIfChanged(login_, login);
    if (login_->isChecked() != d.autostart) {
        // setChecked() emits toggled, and the handler from the constructor would then ask for
        // another redraw from inside this one. The blocker lasts to the end of this scope, so
        // later clicks are heard again.
        const QSignalBlocker quiet(login_);
        login_->setChecked(d.autostart);
    }
    setTextIfChanged(loginDescription_, qs(locales::StartAtLoginDescription()));
    loginError_->setMessage(d.autostartError.empty() ? QString() : qs(locales::OperationFailed() + d.autostartError));
}

}  // namespace tavrick::gui
