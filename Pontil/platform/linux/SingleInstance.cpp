#include "Pontil/platform/linux/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace pontil {

namespace {

const char kApplicationXml[] =
    "<interface name=\"org.freedesktop.Application\">"
    "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>"
    "</method>"
    "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
    "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "</interface>";

// A forwarded call waits this long for the running instance, which may be
// busy starting up.
constexpr int kForwardTimeoutMs = 25000;

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (registered_) bus_.unregisterObject(kPath);
}

SingleInstance::Claim SingleInstance::claim(const QStringList& urls, QString* error,
                                            const QString& action) {
    if (!bus_.isConnected()) {
        if (error) *error = bus_.lastError().message();
        return Claim::alone;
    }
    // The object comes first, so no caller finds the name without it.
    if (!registered_)
        registered_ = bus_.registerVirtualObject(kPath, this, QDBusConnection::SingleNode);
    auto* names = bus_.interface();
    auto reply = names->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::owner;

    if (registered_) {
        bus_.unregisterObject(kPath);
        registered_ = false;
    }
    auto call = QDBusMessage::createMethodCall(kService, kPath, kApplication,
                                               !action.isEmpty() ? "ActivateAction"
                                               : urls.isEmpty()  ? "Activate"
                                                                 : "Open");
    if (!action.isEmpty())
        call << action << QVariantList() << QVariantMap();
    else if (urls.isEmpty())
        call << QVariantMap();
    else
        call << urls << QVariantMap();
    auto answer = bus_.call(call, QDBus::Block, kForwardTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) return Claim::forwarded;
    if (error) *error = answer.errorName() + ": " + answer.errorMessage();
    return Claim::failed;
}

void SingleInstance::serve(const QString& interface, const QString& introspection,
                           Handler handler) {
    served_[interface] = {introspection, std::move(handler)};
}

QString SingleInstance::introspect(const QString&) const {
    QString xml = kApplicationXml;
    for (const auto& [name, served] : served_) xml += served.introspection;
    return xml;
}

bool SingleInstance::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (message.interface() == kApplication) {
        answerApplication(message, connection);
        return true;
    }
    auto found = served_.find(message.interface());
    if (found == served_.end()) return false;
    found->second.handler(message, connection);
    return true;
}

void SingleInstance::answerApplication(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    const auto args = message.arguments();
    if (message.member() == "Open" && message.signature() == "asa{sv}") {
        // Answered first: the caller only waits to know the URLs arrived.
        connection.send(message.createReply());
        if (onOpen) onOpen(args[0].toStringList());
        return;
    }
    if (message.member() == "Activate" && message.signature() == "a{sv}") {
        connection.send(message.createReply());
        if (onActivate) onActivate();
        return;
    }
    if (message.member() == "ActivateAction" && message.signature() == "sava{sv}") {
        // Windows open by name this way (the settings window); the desktop
        // entry's actions run the command-line client instead.
        if (onAction && onAction(args[0].toString())) {
            connection.send(message.createReply());
        } else {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such action"));
        }
        return;
    }
    connection.send(message.createErrorReply(
        QDBusError::UnknownMethod,
        "no method " + message.member() + "(" + message.signature() + ")"));
}

}  // namespace pontil
