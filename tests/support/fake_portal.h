// A scripted xdg-desktop-portal on the session bus of the test session: the host app registry, the
// GlobalShortcuts interface with its Request/Response answers, and the Activated, ShortcutsChanged
// and session Closed signals on demand. It runs on a connection of its own, in the test's thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

namespace tavrick::test {

class FakePortal : public QDBusVirtualObject {
public:
    struct script {
        bool registry = true;    // has org.freedesktop.host.portal.Registry (xdg-desktop-portal 1.21+)
        bool shortcuts = true;   // has GlobalShortcuts
        uint version = 1;
        uint createResponse = 0;  // 0 success, 1 cancelled by the user, 2 other
        uint bindResponse = 0;
        QString failMethod;       // this method answers with a D-Bus error
        QString trigger = QStringLiteral("Ctrl+Shift+Space");
        bool askUser = false;     // BindShortcuts answers at answerBind(), as a desktop asking its user
    };

    explicit FakePortal(script s);
    ~FakePortal() override;
    bool running() const { return running_; }

    QStringList calls;      // methods called, in order
    QString appId;          // as registered
    QString boundId;        // the shortcut bound
    QVariantMap boundProps;
    QString session;        // the session handle handed out
    int configured = 0;     // ConfigureShortcuts calls
    int closed = 0;         // Session.Close calls

    void activate(const QString& id = QStringLiteral("quick-capture"));
    void changeTrigger(const QString& trigger);
    void closeSession();
    // Sends the held answer of BindShortcuts (script.askUser): the user made up their mind.
    void answerBind();

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void respond(const QDBusMessage& call, const QString& token, uint response, const QVariantMap& results,
                 bool hold = false);

    script script_;
    QDBusConnection bus_;
    bool running_ = false;
    QDBusMessage held_;  // the Response signal answerBind() sends
};

}  // namespace tavrick::test
