/*
 * Answers D-Bus calls made to the desktop portal's service name according to a script given at
 * construction, and records what it was asked so a test can check it. Calls enter through
 * handleMessage(), which sends back an error, a plain reply or, by way of respond(), a request
 * handle followed by a Response signal. The session path kept from CreateSession and the shortcut
 * kept from BindShortcuts feed the signals a test triggers later, so those two calls have to come
 * first. With askUser set, the bind Response waits in held_ until answerBind().
 */
#include "support/fake_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace tavrick::test::fake {

// One entry of a shortcut list, which travels as the D-Bus structure (sa{sv}).
struct shortcut {
    QString id;
    QVariantMap props;
};

// The field order here fixes the wire signature, so operator>> must read the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& arg, const shortcut& s) {
    arg.beginStructure();
    arg << s.id << s.props;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, shortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.props;
    arg.endStructure();
    return arg;
}

}  // namespace tavrick::test::fake

// The macro specializes a template of the global namespace, hence its place between the two
// namespace blocks.
Q_DECLARE_METATYPE(tavrick::test::fake::shortcut)

namespace tavrick::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Qt hands back the existing connection when a name is reused, so the counter gives each portal
// its own: fake-portal-1, then fake-portal-2.
QString connectionName() {
    static int n = 0;
    return QStringLiteral("fake-portal-%1").arg(++n);
}

// A nested map arrives as an undecoded QDBusArgument, which qdbus_cast unpacks; an absent argument
// gives an empty map.
QVariantMap mapArg(const QVariant& v) { return qdbus_cast<QVariantMap>(v); }

// Turns a unique bus name into a valid object path element: ":1.42" becomes "1_42".
QString senderElement(QString s) {
    if (s.startsWith(u':')) s.remove(0, 1);
    return s.replace(u'.', u'_');
}

}  // namespace

FakePortal::FakePortal(script s)
    : script_(std::move(s)), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())) {
    qDBusRegisterMetaType<fake::shortcut>();
    qDBusRegisterMetaType<QList<fake::shortcut>>();
    // The chain stops at the first failure, so a service name owned by someone else leaves
    // running_ false. SubPath also routes calls on paths below kPath here, which session objects
    // need.
    running_ = bus_.isConnected() && bus_.registerService(kService) &&
               bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
}

FakePortal::~FakePortal() {
    bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus(bus_.name());
}

// Returning true tells Qt the message has been answered here; false leaves the answer to Qt.
bool FakePortal::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    const QString method = m.member();
    const auto args = m.arguments();
    auto error = [&](const QString& name, const QString& text) {
        c.send(m.createErrorReply(name, text));
        return true;
    };
    // Tested ahead of the path check because a session has a path of its own below kPath. Close is
    // counted in closed and does not appear in calls.
    if (m.interface() == QLatin1String("org.freedesktop.portal.Session") && method == QLatin1String("Close")) {
        ++closed;
        c.send(m.createReply());
        return true;
    }
    if (m.path() != kPath) return false;
    // Recorded before any check, so refused calls are listed too, and a registration that comes
    // first finds calls.size() equal to 1.
    calls << method;
    if (method == script_.failMethod) return error(QStringLiteral("org.freedesktop.portal.Error.Failed"), method + " failed");

    if (m.interface() == QLatin1String("org.freedesktop.host.portal.Registry")) {
        if (!script_.registry) {
            return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                         QStringLiteral("No such interface \"org.freedesktop.host.portal.Registry\""));
        }
        // As xdg-desktop-portal 1.21: the registration comes first or not at all.
        if (calls.size() > 1) {
            return error(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                         QStringLiteral("Connection already associated with an application ID"));
        }
        appId = args.value(0).toString();
        c.send(m.createReply());
        return true;
    }
    if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        if (!script_.shortcuts || args.value(0).toString() != kShortcuts || args.value(1).toString() != "version")
            return error(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such interface"));
        // The QDBusVariant wrapper makes the reply's signature "v", as a property Get requires,
        // instead of a bare "u".
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(script_.version))));
        return true;
    }
    if (m.interface() != kShortcuts || !script_.shortcuts) {
        return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method"));
    }
    if (method == QLatin1String("CreateSession")) {
        const QVariantMap options = mapArg(args.value(0));
        // For a received message service() is the sender, so caller ":1.42" with token "s1" gets a
        // path ending in session/1_42/s1.
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(senderElement(m.service()), options.value("session_handle_token").toString());
        respond(m, options.value("handle_token").toString(), script_.createResponse,
                {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
        return true;
    }
    if (method == QLatin1String("BindShortcuts")) {
        // The arguments are session, shortcuts, parent window and options, hence index 1 here and
        // 3 for the token below.
        const auto list = qdbus_cast<QList<fake::shortcut>>(args.value(1));
        if (!list.isEmpty()) {
            boundId = list.first().id;
            boundProps = list.first().props;
        }
        // The answer covers every shortcut asked for, though only the first is recorded, and
        // reports the script's trigger whatever the caller preferred.
        QList<fake::shortcut> bound;
        for (const auto& s : list) {
            bound.append({s.id,
                          {{QStringLiteral("description"), s.props.value("description")},
                           {QStringLiteral("trigger_description"), script_.trigger}}});
        }
        respond(m, mapArg(args.value(3)).value("handle_token").toString(), script_.bindResponse,
                {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}, script_.askUser);
        return true;
    }
    // Below version 2 this falls through to the UnknownMethod error.
    if (method == QLatin1String("ConfigureShortcuts") && script_.version >= 2) {
        ++configured;
        c.send(m.createReply());
        return true;
    }
    return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method"));
}

// The call's reply (the request handle), then the request's Response, as the portal sends them.
void FakePortal::respond(const QDBusMessage& call, const QString& token, uint response, const QVariantMap& results,
                         bool hold) {
    // Built from the caller's name and token alone, so the caller can work out the path and
    // subscribe to Response before it calls.
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderElement(call.service()), token);
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    auto signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"));
    // Any response other than 0 goes out with an empty result map.
    signal << response << (response == 0 ? results : QVariantMap{});
    if (hold) {
        held_ = signal;
        return;
    }
    bus_.send(signal);
}

void FakePortal::answerBind() {
    // A default-constructed message is not a signal, so calling this with nothing held, or a
    // second time, sends nothing.
    if (held_.type() != QDBusMessage::SignalMessage) return;
    bus_.send(held_);
    held_ = QDBusMessage();
}

void FakePortal::activate(const QString& id) {
    if (session.isEmpty()) return;  // no session was made: nothing to activate
    auto signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
    // qulonglong gives the timestamp the D-Bus type "t" that Activated declares.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap{};
    bus_.send(signal);
}

// Rebuilds the list from boundId and boundProps, so it needs an earlier BindShortcuts with at
// least one shortcut.
void FakePortal::changeTrigger(const QString& trigger) {
    auto signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
    QList<fake::shortcut> list{{boundId,
                                {{QStringLiteral("description"), boundProps.value("description")},
                                 {QStringLiteral("trigger_description"), trigger}}}};
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(list);
    bus_.send(signal);
}

// Closed is emitted from the session's own path, not kPath, so CreateSession must have run.
void FakePortal::closeSession() {
    bus_.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                         QStringLiteral("Closed")));
}

}  // namespace tavrick::test
