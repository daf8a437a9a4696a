// The desktop portal's GlobalShortcuts interface over Qt D-Bus: register the host app id, create a
// session, bind one shortcut, then listen for its activation. Every call is asynchronous; answers that
// need the user arrive as Response signals of Request objects, subscribed before the call.
#pragma once

#include <functional>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

namespace tavrick::gui {

class ShortcutPortal : public QObject {
    Q_OBJECT
public:
    enum class State {
        Pending,
        Bound,    // the shortcut is bound; trigger() tells the keys the desktop reports
        Absent,   // no portal, or one without GlobalShortcuts
        Refused,  // the user cancelled the desktop's dialog
        Failed,   // an error answer (error() holds it), or the session was closed
    };

    struct shortcut {
        QString id;
        QString description;
        QString preferredTrigger;
    };

    ShortcutPortal(QDBusConnection bus, QString appId, shortcut wanted);
    ~ShortcutPortal() override;  // closes the session

    void start();
    State state() const { return state_; }
    QString trigger() const { return trigger_; }
    QString error() const { return error_; }
    uint version() const { return version_; }
    // Version 2 lets the app open the desktop's settings for its shortcuts.
    bool canConfigure() const { return state_ == State::Bound && version_ >= 2; }
    void configure();

    std::function<void()> activated;
    std::function<void()> changed;

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    void readVersion();
    void createSession();
    void bindShortcuts();
    // Calls a method whose answer comes as the Response of a request whose path is subscribed first.
    void request(const QString& method, const QList<QVariant>& args, int tokenArg);
    void unsubscribe();
    void settle(State s, const QString& error = {});
    QString takeTrigger(const QVariant& shortcuts) const;

    QDBusConnection bus_;
    QString appId_;
    shortcut wanted_;
    State state_ = State::Pending;
    QString trigger_;
    QString error_;
    uint version_ = 0;
    QString session_;
    QString requestPath_;  // the request whose Response is awaited
    QString step_;         // "CreateSession" or "BindShortcuts"
    int tokens_ = 0;
};

}  // namespace tavrick::gui
