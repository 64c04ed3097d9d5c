// SPDX-License-Identifier: MIT
#include "host/QtAppBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace pelmora {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A handed-off launch must not hang on a copy that stopped answering.
constexpr int kPostTimeoutMs = 2000;

std::string freshConnectionName() {
    static std::atomic<int> counter{0};
    return "pelmora-app-bus-" + std::to_string(++counter);
}

} // namespace

// Answers Post(name, object) at the application's path.
class QtAppBus::Receiver final : public QDBusVirtualObject {
public:
    explicit Receiver(QtAppBus& owner) : m_owner(owner) {}

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Post\">"
                              "<arg name=\"name\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"object\" type=\"s\" direction=\"in\"/>"
                              "</method></interface>")
            .arg(qs(AppBus::kInterface));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String("Post") ||
            (!message.interface().isEmpty() && message.interface() != qs(AppBus::kInterface)))
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (message.signature() != QLatin1String("ss") || arguments.size() != 2) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Post takes two texts")));
            return true;
        }
        // The bus vouches for the caller's user; anything else is not ours to obey.
        const QDBusReply<uint> user = connection.interface()->serviceUid(message.service());
        if (!user.isValid() || user.value() != static_cast<uint>(::getuid())) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user")));
            return true;
        }
        connection.send(message.createReply());
        m_owner.deliver(arguments[0].toString().toStdString(), arguments[1].toString().toStdString());
        return true;
    }

private:
    QtAppBus& m_owner;
};

std::optional<std::string> QtAppBus::sessionAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error))
            return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

QtAppBus::QtAppBus() : m_connectionName(freshConnectionName()) {
    if (auto address = sessionAddress()) {
        QDBusConnection connection = QDBusConnection::connectToBus(qs(*address), qs(m_connectionName));
        m_connected = connection.isConnected();
    }
}

QtAppBus::QtAppBus(const std::string& address) : m_connectionName(freshConnectionName()) {
    QDBusConnection connection = QDBusConnection::connectToBus(qs(address), qs(m_connectionName));
    m_connected = connection.isConnected();
}

QtAppBus::~QtAppBus() {
    QDBusConnection connection(qs(m_connectionName));
    if (m_receiver)
        connection.unregisterObject(qs(kPath));
    QDBusConnection::disconnectFromBus(qs(m_connectionName));
}

bool QtAppBus::connected() const { return m_connected; }

AppBus::Claim QtAppBus::claim() {
    if (m_claim)
        return *m_claim;
    if (!m_connected)
        return *(m_claim = Claim::unavailable);
    QDBusConnection connection(qs(m_connectionName));
    // Answer from the first moment the name is ours.
    m_receiver = std::make_unique<Receiver>(*this);
    if (!connection.registerVirtualObject(qs(kPath), m_receiver.get())) {
        m_receiver.reset();
        return *(m_claim = Claim::unavailable);
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection.interface()->registerService(qs(kName), QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        connection.unregisterObject(qs(kPath));
        m_receiver.reset();
        return *(m_claim = Claim::unavailable);
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return *(m_claim = Claim::owned);
    connection.unregisterObject(qs(kPath));
    m_receiver.reset();
    return *(m_claim = Claim::taken);
}

bool QtAppBus::post(std::string_view name, std::string_view object) {
    if (!m_connected)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(qs(kName), qs(kPath), qs(kInterface), QStringLiteral("Post"));
    call.setAutoStartService(false);
    call << qs(name) << qs(object);
    const QDBusMessage reply = QDBusConnection(qs(m_connectionName)).call(call, QDBus::Block, kPostTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int QtAppBus::observe(std::string name, Handler handler) {
    const int id = m_nextId++;
    m_observers.emplace(id, std::make_pair(std::move(name), std::move(handler)));
    return id;
}

void QtAppBus::unobserve(int id) { m_observers.erase(id); }

void QtAppBus::deliver(const std::string& name, const std::string& object) {
    // A handler may add or remove observers; run a copy of the matching ones.
    std::vector<Handler> due;
    for (const auto& [id, entry] : m_observers)
        if (entry.first == name)
            due.push_back(entry.second);
    for (const auto& handler : due)
        handler(object);
}

} // namespace pelmora
