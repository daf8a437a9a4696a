/*
 * Drives the portal handshake as a chain of callbacks: start() registers, its reply leads to
 * readVersion(), then createSession(), and the Response to that leads to bindShortcuts(), whose
 * Response settles the object as Bound. Both session calls go through request(), which keeps the
 * one awaited request in requestPath_ and the method it belongs to in step_; onResponse() reads
 * step_ to decide what follows. Failures along the chain end in settle(), which stores the state
 * and error and then tells the owner through changed. Once Bound, signals from the portal drive
 * activated and changed, and a closed session moves the state on to Failed.
 */
#include "gui/shell/shortcut_portal_linux.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace tavrick::gui::portal {

// One element of the a(sa{sv}) shortcut lists: the app's id and the properties.
struct shortcutEntry {
    QString id;
    QVariantMap props;
};
using shortcutList = QList<shortcutEntry>;

// The order of the fields is the wire format: the structure must come out as (sa{sv}), the id
// first and the properties second. The reader below takes them in the same order, so the two
// change together.
QDBusArgument& operator<<(QDBusArgument& arg, const shortcutEntry& e) {
    arg.beginStructure();
    arg << e.id << e.props;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, shortcutEntry& e) {
    arg.beginStructure();
    arg >> e.id >> e.props;
    arg.endStructure();
    return arg;
}

}  // namespace tavrick::gui::portal

// The macro specialises a Qt template, so it has to stand outside the namespaces, and before the
// code below that puts the type into a QVariant or registers it with D-Bus.
Q_DECLARE_METATYPE(tavrick::gui::portal::shortcutEntry)

namespace tavrick::gui {

namespace {

using portal::shortcutEntry;
using portal::shortcutList;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Request and Session objects each have a path of their own, made per request or session, while
// the registry and GlobalShortcuts are both called on kPath.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Calls that only answer (not the ones whose answer waits for the user) get this long before the
// portal counts as absent: a wedged portal must not keep the X11 fallback waiting for D-Bus's 25 s.
constexpr int kCallTimeoutMs = 10000;

// Tokens are unique in the process: the paths they make are per connection.
int nextToken() {
    static int n = 0;
    return ++n;
}

// The unique name as the portal writes it into request and session paths: ":1.42" → "1_42".
QString senderElement(const QDBusConnection& bus) {
    QString s = bus.baseService();
    if (s.startsWith(u':')) s.remove(0, 1);
    return s.replace(u'.', u'_');
}

// The exact type is compared as well as convertibility, so that only a real object path takes the
// first branch; whatever else arrives is read as text.
QString pathOf(const QVariant& v) {
    if (v.canConvert<QDBusObjectPath>() && v.userType() == qMetaTypeId<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();  // older portals answered some handles as plain strings
}

// Calls with a reply handler; the watcher lives until the reply (or the time-out) arrives.
template <typename F>
void callAsync(QDBusConnection& bus, QObject* owner, const QDBusMessage& m, F&& onReply) {
    // The owner is both the watcher's parent and the context of the connection. If it is destroyed
    // before the reply, the watcher goes with it and the handler never runs, which is what lets
    // handlers capture the portal's this.
    auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, kCallTimeoutMs), owner);
    QObject::connect(w, &QDBusPendingCallWatcher::finished, owner,
                     [w, f = std::forward<F>(onReply)] {
                         // Deleted later, not at once, because this runs inside the watcher's own
                         // signal and the next line still reads the reply from it.
                         w->deleteLater();
                         f(w->reply());
                     });
}

}  // namespace

ShortcutPortal::ShortcutPortal(QDBusConnection bus, QString appId, shortcut wanted)
    : bus_(std::move(bus)), appId_(std::move(appId)), wanted_(std::move(wanted)) {
    // Both the element and the list need registering before a shortcut list can be written to a
    // message or read from one. Registering again for a second portal object does no harm.
    qDBusRegisterMetaType<shortcutEntry>();
    qDBusRegisterMetaType<shortcutList>();
}

// Drops the awaited Response, then closes a session that is still open. The Close goes out with
// send(), which waits for no reply, so destruction does not block on the portal.
ShortcutPortal::~ShortcutPortal() {
    unsubscribe();
    if (!session_.isEmpty()) {
        bus_.send(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")));
    }
}

void ShortcutPortal::start() {
    // This path settles before start() returns, so changed has to be set before start() is called
    // if the owner wants to hear of it.
    if (!bus_.isConnected()) {
        settle(State::Absent, QStringLiteral("no session bus"));
        return;
    }
    // A host app names itself before any other call on this connection (xdg-desktop-portal 1.21 and
    // later); an older portal without the registry is fine, a missing portal is not.
    auto m = QDBusMessage::createMethodCall(kService, kPath, kRegistry, QStringLiteral("Register"));
    m << appId_ << QVariantMap{};
    callAsync(bus_, this, m, [this](const QDBusMessage& reply) {
        // These four errors mean that nobody answered at all. Any other error, such as an unknown
        // interface or method, still comes from a running portal, so the chain goes on to ask for
        // the version.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
             reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
             reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
             reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))) {
            settle(State::Absent, reply.errorMessage());
            return;
        }
        readVersion();
    });
}

void ShortcutPortal::readVersion() {
    auto m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("Get"));
    m << kShortcuts << QStringLiteral("version");
    callAsync(bus_, this, m, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            settle(State::Absent, reply.errorMessage());
            return;
        }
        // Properties.Get wraps its answer in a D-Bus variant, so it is unwrapped once before the
        // number is read. A value that is not a number gives 0 and falls into the check below.
        version_ = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
        if (version_ == 0) {
            settle(State::Absent, QStringLiteral("no GlobalShortcuts version"));
            return;
        }
        // Both signals are subscribed before a session exists, so none is missed between binding
        // and listening. The handlers drop what comes before the state is Bound.
        bus_.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
        bus_.connect(kService, kPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(onShortcutsChanged(QDBusMessage)));
        createSession();
    });
}

void ShortcutPortal::createSession() {
    // This token names the session, while request() adds a second one that names the request. Both
    // come from the same counter: in a fresh process the session gets tavrick1, the CreateSession
    // request tavrick2 and the BindShortcuts request tavrick3.
    QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("tavrick%1").arg(nextToken())}};
    request(QStringLiteral("CreateSession"), {options}, 0);
}

void ShortcutPortal::bindShortcuts() {
    const shortcutList list{{wanted_.id,
                             {{QStringLiteral("description"), wanted_.description},
                              {QStringLiteral("preferred_trigger"), wanted_.preferredTrigger}}}};
    // The options map is the fourth argument, hence the index 3; CreateSession has its options
    // first and passes 0. The session path must be known by now, so this runs only after
    // onResponse() has stored it.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(), QVariantMap{}}, 3);
}

// tokenArg is the index in args of the options map that receives the handle token, and must be a
// valid index. Only one request is awaited at a time: a new one drops the subscription of the one
// before.
void ShortcutPortal::request(const QString& method, const QList<QVariant>& args, int tokenArg) {
    const QString token = QStringLiteral("tavrick%1").arg(nextToken());
    QList<QVariant> a = args;
    QVariantMap options = a[tokenArg].toMap();
    options.insert(QStringLiteral("handle_token"), token);
    a[tokenArg] = options;
    // Subscribed before the call: the answer may come before the call's own reply.
    unsubscribe();
    // Set after unsubscribe(), which clears it.
    step_ = method;
    // The path is predicted from the sender and the token: for the connection ":1.42" and the
    // token tavrick2 it ends in request/1_42/tavrick2.
    requestPath_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderElement(bus_), token);
    bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));

    auto m = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
    m.setArguments(a);
    callAsync(bus_, this, m, [this, method](const QDBusMessage& reply) {
        // The Response may have been handled before this reply. Then step_ is empty or already
        // names the next method, and a late CreateSession reply must not disturb the wait for
        // BindShortcuts.
        if (step_ != method) return;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            settle(State::Failed, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            return;
        }
        // A portal that ignores the token answers on a path of its own.
        const QString handle = reply.arguments().isEmpty() ? QString() : pathOf(reply.arguments().first());
        if (!handle.isEmpty() && handle != requestPath_) {
            unsubscribe();
            // unsubscribe() has just cleared the step. Without restoring it, onResponse() would
            // not recognise a CreateSession answer and would take it for a finished binding.
            step_ = method;
            requestPath_ = handle;
            bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(QDBusMessage)));
        }
    });
}

// Ends the wait for the current request and forgets its step. With no request awaited it does
// nothing, so callers need not check first. The arguments must match those of the connect call for
// Qt to find the subscription.
void ShortcutPortal::unsubscribe() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
    requestPath_.clear();
    step_.clear();
}

void ShortcutPortal::onResponse(const QDBusMessage& message) {
    // Drops a Response for a request that is no longer awaited, and one too short to hold both the
    // code and the results.
    if (message.path() != requestPath_ || message.arguments().size() < 2) return;
    // Copied first, because unsubscribe() clears step_ and the code below still needs it.
    const QString step = step_;
    unsubscribe();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // Response code 0 is success, 1 is the user's cancel, and other codes mean that the request
    // ended some other way; a 2 while binding gives "BindShortcuts ended with response 2".
    if (response == 1) {
        settle(State::Refused);
        return;
    }
    if (response != 0) {
        settle(State::Failed, QStringLiteral("%1 ended with response %2").arg(step).arg(response));
        return;
    }
    if (step == QLatin1String("CreateSession")) {
        session_ = pathOf(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            settle(State::Failed, QStringLiteral("CreateSession gave no session"));
            return;
        }
        // Subscribed before binding, so a session closed while the user is still deciding is
        // noticed too.
        bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
        bindShortcuts();
        return;
    }
    trigger_ = takeTrigger(results.value(QStringLiteral("shortcuts")));
    settle(State::Bound);
}

// The trigger description of our shortcut in an a(sa{sv}) list; empty when the desktop gave none.
QString ShortcutPortal::takeTrigger(const QVariant& shortcuts) const {
    shortcutList list;
    // A list nested in the results map usually arrives still in its D-Bus form and has to be
    // unpacked here. A value of neither form leaves the list empty, and so the trigger too.
    if (shortcuts.userType() == qMetaTypeId<QDBusArgument>()) {
        list = qdbus_cast<shortcutList>(shortcuts.value<QDBusArgument>());
    } else if (shortcuts.canConvert<shortcutList>()) {
        list = shortcuts.value<shortcutList>();
    }
    for (const auto& e : list)
        if (e.id == wanted_.id) return e.props.value(QStringLiteral("trigger_description")).toString();
    return {};
}

void ShortcutPortal::onActivated(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (state_ != State::Bound || args.size() < 2) return;
    // Both the session and the id must match, so activations of another session or another
    // shortcut are ignored.
    if (pathOf(args.at(0)) != session_ || args.at(1).toString() != wanted_.id) return;
    if (activated) activated();
}

void ShortcutPortal::onShortcutsChanged(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (state_ != State::Bound || args.size() < 2 || pathOf(args.at(0)) != session_) return;
    const QString t = takeTrigger(args.at(1));
    // Tells the owner only when our own trigger text differs; a change to other shortcuts in the
    // list passes silently.
    if (t == trigger_) return;
    trigger_ = t;
    if (changed) changed();
}

void ShortcutPortal::onSessionClosed(const QDBusMessage&) {
    // The disconnect needs the path, so it comes before the clear. With session_ empty the
    // destructor sends no Close to a session that is already gone.
    bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    settle(State::Failed, QStringLiteral("the desktop closed the shortcut session"));
}

void ShortcutPortal::configure() {
    if (!canConfigure()) return;
    auto m = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("ConfigureShortcuts"));
    m << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap{};
    // The reply is ignored, errors included: configuring does not change the state, and new keys
    // arrive through onShortcutsChanged().
    callAsync(bus_, this, m, [](const QDBusMessage&) {});
}

// Stores the state and error before calling changed, so the callback reads the new values. Without
// an error argument an earlier error text is cleared. It may run more than once, for example Bound
// first and Failed when the session closes.
void ShortcutPortal::settle(State s, const QString& error) {
    state_ = s;
    error_ = error;
    if (changed) changed();
}

}  // namespace tavrick::gui
