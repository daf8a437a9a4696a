/*
 * Shows the ChatGPT connection: widgets are created once in the constructor, and render() brings
 * them in line with the ai part of the application state. Click handlers change no widget
 * themselves; they call an action and then invalidate, and the result appears at a later render.
 * Account buttons are the exception to the fixed set: renderAccounts() adds, reorders and removes
 * them as the profile list changes. Setters run only on a real difference where the code compares
 * first, which keeps repeated renders cheap.
 */
#include "gui/pages/settings/chatgpt_section.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "chatgpt/credential.h"
#include "gui/pages/settings/chatgpt_actions.h"
#include "gui/pages/settings/flow_layout.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// Sets the accessible name to the caption as well, so a caller that wants another name must set it
// after this call.
void setButton(QPushButton* b, const QString& text, bool enabled) {
    if (b->text() != text) b->setText(text);
    setAccessibleNameIfChanged(b, text);
    if (b->isEnabled() != enabled) b->setEnabled(enabled);
}

// Where the credentials stay, named as the platform's secret store is.
std::string credentialsDescription() {
#ifdef Q_OS_MACOS
    return locales::ChatGPTConnectionDescription();
#else
    return locales::ChatGPTConnectionDescriptionKeyring();
#endif
}

}  // namespace

ChatGPTSection::ChatGPTSection(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {
    setObjectName(QStringLiteral("chatgpt-section"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    heading_ = new Text(this, 19, true, Role::Text);
    heading_->setContentsMargins(0, 12, 0, 12);
    col->addWidget(heading_);
    description_ = new Text(this, 13, false, Role::Muted);
    description_->setWordWrap(true);
    col->addWidget(description_);

    accountsBox_ = new QWidget(this);
    accountsBox_->setObjectName(QStringLiteral("accounts"));
    accounts_ = new FlowLayout(accountsBox_, 8);
    col->addWidget(accountsBox_);

    auto* actionsBox = new QWidget(this);
    auto* actions = new FlowLayout(actionsBox, 8);
    continue_ = button("continue-chatgpt", [this] { connectChatGPT(ctx_.state, ""); });
    // The active ID is read at the press, not when the button is made, so a reconnect follows
    // later account changes.
    reconnect_ = button("reconnect-chatgpt", [this] { connectChatGPT(ctx_.state, ctx_.state.ai.active); });
    signOut_ = button("sign-out-chatgpt", [this] { signOutChatGPT(ctx_.state); });
    cancel_ = button("cancel-chatgpt", [this] { cancelAI(ctx_.state); });
    usage_ = button("manage-usage", [this] { manageUsage(ctx_.state); });
    for (QPushButton* b : {continue_, reconnect_, signOut_, cancel_, usage_}) {
        // button() makes each one a child of the section; it moves to the box whose layout places
        // it.
        b->setParent(actionsBox);
        actions->addWidget(b);
    }
    col->addWidget(actionsBox);

    working_ = new Text(this, 13, false, Role::Accent);
    working_->setObjectName(QStringLiteral("chatgpt-working"));
    reconnectNote_ = new Text(this, 13, false, Role::Muted);
    reconnectNote_->setObjectName(QStringLiteral("chatgpt-needs-reconnect"));
    reconnectNote_->setWordWrap(true);
    error_ = new MessageLine(this, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("chatgpt-error"));
    // The list's type is spelled out because error_ is a MessageLine*, and mixed pointer types
    // would not deduce.
    for (Text* t : std::initializer_list<Text*>{working_, reconnectNote_, error_}) {
        t->hide();
        col->addWidget(t);
    }
}

QPushButton* ChatGPTSection::button(const char* key, std::function<void()> onClick) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(key));
    // The action comes first, so the render asked for afterwards sees what it changed at once,
    // such as an error or a busy flag.
    connect(b, &QPushButton::clicked, this, [this, onClick = std::move(onClick)] {
        onClick();
        ctx_.invalidate();
    });
    return b;
}

void ChatGPTSection::renderAccounts(const app& a) {
    // Buttons are keyed by account ID, so focus stays on an account while the list reloads.
    std::set<std::string> listed;
    int index = 0;
    for (const chatgpt::Profile& p : a.ai.profiles) {
        // A repeated ID is skipped: the first profile with it sets the button's label and place.
        if (!listed.insert(p.ID).second) continue;
        // A reference to the map's slot: a new ID gets a null entry here, and the button assigned
        // below is stored in the map through it.
        QPushButton*& b = accountButtons_[p.ID];
        if (!b) {
            b = new SelectButton(accountsBox_);
            b->setObjectName(QStringLiteral("account-") + qs(p.ID));
            // The ID is copied, since p belongs to a profile list that a reload replaces while the
            // button lives on.
            connect(b, &QPushButton::clicked, this, [this, id = p.ID] {
                selectAccount(ctx_.state, id);
                ctx_.invalidate();
            });
            accounts_->addWidget(b);
        }
        // index counts distinct accounts only, so the buttons follow the profile list: for
        // profiles B, A, B the order is B at 0, A at 1.
        accounts_->moveWidget(b, index++);
        const bool active = p.ID == a.ai.active;
        const QString label = qs(chatgpt::Label(p));
        // Must run before the accessible name is set below, because it would put the check mark
        // into that name.
        setButton(b, active ? QStringLiteral("✓ ") + label : label, !a.ai.busy);
        // The caption's check mark is for the eye; the label and the checked state are for the rest.
        setAccessibleNameIfChanged(b, label);
        // The checked state follows the active account, not the press: a pressed button is set
        // back here while another account is still active. setChecked emits no clicked, so this
        // starts no action.
        if (b->isChecked() != active) b->setChecked(active);
    }
    // Drops the buttons of accounts no longer listed. erase() returns the next entry, so the
    // iterator advances by hand only when an entry stays.
    for (auto it = accountButtons_.begin(); it != accountButtons_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        accounts_->removeWidget(it->second);
        // Deleted from the event loop, not at once, so a button with an event still being handled
        // is not destroyed under it.
        it->second->deleteLater();
        it = accountButtons_.erase(it);
    }
    // Tab order is taken from the profile list, because the map is sorted by ID and would give a
    // different order from the one on screen.
    std::vector<QWidget*> focus;
    for (const chatgpt::Profile& p : a.ai.profiles)
        if (auto it = accountButtons_.find(p.ID); it != accountButtons_.end()) focus.push_back(it->second);
    chainFocus(accountsBox_, focus);
    setVisibleIfChanged(accountsBox_, !listed.empty());
}

void ChatGPTSection::render() {
    const app& a = ctx_.state;
    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{heading_, description_, working_, reconnectNote_, error_})
        x->restyle(t);

    setTextIfChanged(heading_, qs(locales::ChatGPTConnection()));
    setTextIfChanged(description_, qs(credentialsDescription()));
    renderAccounts(a);

    const bool signedIn = !a.ai.active.empty();
    // Signing in needs a client, while the account buttons and the other actions here are held
    // back only by a running action.
    setButton(continue_, qs(locales::ContinueWithChatGPT()), !a.ai.busy && a.ai.client != nullptr);
    setButton(reconnect_, qs(locales::ReconnectChatGPT()), !a.ai.busy);
    setButton(signOut_, qs(locales::SignOutChatGPT()), !a.ai.busy);
    // Stays enabled, since it is shown only while an action runs and has to be usable then.
    setButton(cancel_, qs(locales::Cancel()), true);
    setButton(usage_, qs(locales::ManageUsage()), true);
    setVisibleIfChanged(reconnect_, signedIn);
    setVisibleIfChanged(signOut_, signedIn);
    setVisibleIfChanged(cancel_, a.ai.busy);

    setVisibleIfChanged(working_, a.ai.busy);
    setTextIfChanged(working_, qs(locales::Working()));
    auto active = std::find_if(a.ai.profiles.begin(), a.ai.profiles.end(),
                               [&](const chatgpt::Profile& p) { return p.ID == a.ai.active; });
    // Shown only when the active account is found in the list and its plan is not enabled; an
    // active ID without a profile gives no note, and the end() check keeps the iterator from being
    // dereferenced.
    setVisibleIfChanged(reconnectNote_, signedIn && active != a.ai.profiles.end() && !active->PlanEnabled);
    setTextIfChanged(reconnectNote_, qs(locales::ChatGPTNeedsReconnect()));
    // The prefix is added only to a real error; otherwise the line gets an empty string.
    error_->setMessage(a.ai.err.empty() ? QString() : qs(locales::OperationFailed() + a.ai.err));
}

}  // namespace tavrick::gui
