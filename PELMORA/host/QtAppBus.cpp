// SPDX-License-Identifier: MIT
#include "host/QtAppBus.h"
#include "host/AppBusClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A handed-off launch must not hang on a copy that stopped answering.
constexpr int kPostTimeoutMs = 2000;

using TextMap = QMap<QString, QString>;

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<TextMap>();
        return true;
    }();
    (void)once;
}

// The caller's user as the bus daemon knows it; none when it cannot tell.
std::optional<uint> userOf(const QDBusConnection& connection, const QString& service) {
    const QDBusReply<uint> user = connection.interface()->serviceUid(service);
    if (!user.isValid())
        return std::nullopt;
    return user.value();
}

// Whether this user sent the message: as the bus daemon vouches for the sender, or, when the
// sender left before the daemon could be asked (as a call that waits for no answer often does),
// when nobody else can have reached the bus.
bool fromThisUser(const QDBusConnection& connection, const QDBusMessage& message, bool ownBus) {
    const QDBusReply<uint> user = connection.interface()->serviceUid(message.service());
    if (user.isValid())
        return user.value() == static_cast<uint>(::getuid());
    return ownBus && user.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A D-Bus address value with its %xx escapes undone.
std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// Whether some folder above the path is this user's own and closed to everyone else.
bool underOwnFolder(const std::filesystem::path& file) {
    if (!file.is_absolute())
        return false;
    for (std::filesystem::path folder = file.parent_path();; folder = folder.parent_path()) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
            (info.st_mode & 077) == 0)
            return true;
        if (folder == folder.parent_path())
            return false;
    }
}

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
                              "</method>"
                              "<method name=\"Call\">"
                              "<arg name=\"name\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"fields\" type=\"a{ss}\" direction=\"in\"/>"
                              "<arg name=\"answer\" type=\"a{ss}\" direction=\"out\"/>"
                              "</method></interface>"
                              "<interface name=\"org.freedesktop.Application\">"
                              "<method name=\"Activate\"><arg type=\"a{sv}\" direction=\"in\"/></method>"
                              "<method name=\"Open\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/></method>"
                              "<method name=\"ActivateAction\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"av\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/></method>"
                              "</interface>")
            .arg(qs(AppBus::kInterface));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() == QDBusMessage::MethodCallMessage &&
            message.interface() == QLatin1String("org.freedesktop.Application"))
            return handleDesktop(message, connection);
        if (message.type() != QDBusMessage::MethodCallMessage ||
            (!message.interface().isEmpty() && message.interface() != qs(AppBus::kInterface)))
            return false;
        if (message.member() == QLatin1String("Call"))
            return handleCall(message, connection);
        if (message.member() != QLatin1String("Post"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (message.signature() != QLatin1String("ss") || arguments.size() != 2) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Post takes two texts")));
            return true;
        }
        // The bus vouches for the caller's user; anything else is not ours to obey.
        if (!fromThisUser(connection, message, m_owner.m_ownBus)) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user")));
            return true;
        }
        connection.send(message.createReply());
        m_owner.deliver(arguments[0].toString().toStdString(), arguments[1].toString().toStdString());
        return true;
    }

private:
    // The desktop's way in: opened files ("Open With" of file managers) are the call
    // "convertFiles" with their paths, one a line; opened "pelmora:" links go one by one to
    // the links' listeners; activation asks for nothing more.
    bool handleDesktop(const QDBusMessage& message, const QDBusConnection& connection) {
        if (!fromThisUser(connection, message, m_owner.m_ownBus)) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user")));
            return true;
        }
        if (message.member() == QLatin1String("Activate") || message.member() == QLatin1String("ActivateAction")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("Open") || message.signature() != QLatin1String("asa{sv}")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
            return true;
        }
        std::string files;
        std::vector<std::string> links;
        for (const QString& uri : message.arguments().at(0).toStringList()) {
            if (uri.startsWith(QLatin1String("pelmora:"), Qt::CaseInsensitive)) {
                links.push_back(uri.toStdString());
                continue;
            }
            const QUrl url(uri);
            if (!url.isLocalFile())
                continue;
            // Decoded, one address is one path: a "%0A" in it would make two.
            const std::string path = url.toLocalFile().toStdString();
            if (AppBus::controlCharacterIn(path)) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                         QString::fromUtf8(AppBus::kControlInFileName.data(),
                                                                           static_cast<qsizetype>(AppBus::kControlInFileName.size()))));
                return true;
            }
            files += (files.empty() ? "" : "\n") + path;
        }
        std::size_t linkBytes = 0;
        for (const std::string& link : links)
            linkBytes += link.size();
        if (files.size() > kCallBytesLimit || linkBytes > kCallBytesLimit || links.size() > kCallFieldsLimit) {
            connection.send(message.createErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too much to take")));
            return true;
        }
        connection.send(message.createReply());
        for (const std::string& link : links)
            m_owner.deliver(std::string(AppBus::kOpenLink), link);
        if (!files.empty())
            m_owner.deliverCall("convertFiles", {{"files", files}}, Reply(nullptr));
        return true;
    }

    bool handleCall(const QDBusMessage& message, const QDBusConnection& connection) {
        const QList<QVariant> arguments = message.arguments();
        if (message.signature() != QLatin1String("sa{ss}") || arguments.size() != 2) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Call takes a name and texts")));
            return true;
        }
        if (!fromThisUser(connection, message, m_owner.m_ownBus)) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user")));
            return true;
        }
        const TextMap map = qdbus_cast<TextMap>(arguments[1]);
        std::size_t bytes = 0;
        Fields fields;
        for (auto it = map.begin(); it != map.end(); ++it) {
            std::string key = it.key().toStdString();
            std::string value = it.value().toStdString();
            bytes += key.size() + value.size();
            fields.emplace(std::move(key), std::move(value));
        }
        if (map.size() > static_cast<qsizetype>(kCallFieldsLimit) || bytes > kCallBytesLimit) {
            connection.send(message.createErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too much to take")));
            return true;
        }
        // The answer may come long after this returns; it goes back on the same connection.
        const QString connectionName = connection.name();
        const QDBusReply<uint> pid = connection.interface()->servicePid(message.service());
        const std::optional<long> caller = pid.isValid() ? std::optional<long>(pid.value()) : std::nullopt;
        Reply reply([message, connectionName](const std::optional<Fields>& answer) {
            QDBusConnection link(connectionName);
            if (!link.isConnected())
                return;
            if (!answer) {
                link.send(message.createErrorReply(QStringLiteral("com.pelmora.menu.Error.Declined"),
                                                   QStringLiteral("no answer")));
                return;
            }
            TextMap out;
            for (const auto& [key, value] : *answer)
                out.insert(qs(key), qs(value));
            link.send(message.createReply(QVariant::fromValue(out)));
        }, caller);
        watchCaller(message.service(), connection, reply);
        if (!m_owner.deliverCall(arguments[0].toString().toStdString(), fields, reply))
            reply.decline();
        return true;
    }

    // A caller whose connection closes (its process ended, or was ended) waits for nothing more.
    void watchCaller(const QString& service, const QDBusConnection& connection, const Reply& reply) {
        if (!m_watcher) {
            m_watcher = new QDBusServiceWatcher(this);
            m_watcher->setConnection(connection);
            m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
            QObject::connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                             [this](const QString& gone) { callerGone(gone); });
        }
        m_watcher->addWatchedService(service);
        m_callers.emplace(service, reply.callerGoneSignal());
        // It may have gone before the watch was in place.
        const QDBusReply<bool> registered = connection.interface()->isServiceRegistered(service);
        if (registered.isValid() && !registered.value())
            QMetaObject::invokeMethod(this, [this, service] { callerGone(service); }, Qt::QueuedConnection);
    }

    void callerGone(const QString& service) {
        m_watcher->removeWatchedService(service);
        const auto [from, to] = m_callers.equal_range(service);
        std::vector<std::function<void()>> due;
        for (auto it = from; it != to; ++it)
            due.push_back(it->second);
        m_callers.erase(from, to);
        for (const auto& signal : due)
            signal();
    }

    QtAppBus& m_owner;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::multimap<QString, std::function<void()>> m_callers;
};

std::optional<std::string> QtAppBus::sessionAddress() { return AppBusClient::sessionAddress(); }

bool QtAppBus::onlyThisUserReaches(const std::string& address) {
    bool any = false;
    std::size_t start = 0;
    while (start <= address.size()) {
        const std::size_t end = std::min(address.find(';', start), address.size());
        const std::string entry = address.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        // "unix:path=/run/user/1000/bus,guid=…": only a socket file can be kept from others.
        if (entry.rfind("unix:", 0) != 0)
            return false;
        std::optional<std::string> path;
        std::size_t at = 5;
        while (at <= entry.size()) {
            const std::size_t next = std::min(entry.find(',', at), entry.size());
            const std::string pair = entry.substr(at, next - at);
            at = next + 1;
            if (pair.rfind("path=", 0) == 0)
                path = unescaped(pair.substr(5));
        }
        if (!path || !underOwnFolder(*path))
            return false;
        any = true;
    }
    return any;
}

QtAppBus::QtAppBus() : m_connectionName(freshConnectionName()) {
    registerTypes();
    if (auto address = sessionAddress()) {
        QDBusConnection connection = QDBusConnection::connectToBus(qs(*address), qs(m_connectionName));
        m_connected = connection.isConnected();
        m_ownBus = onlyThisUserReaches(*address);
    }
}

QtAppBus::QtAppBus(const std::string& address) : m_connectionName(freshConnectionName()) {
    registerTypes();
    QDBusConnection connection = QDBusConnection::connectToBus(qs(address), qs(m_connectionName));
    m_connected = connection.isConnected();
    m_ownBus = onlyThisUserReaches(address);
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

bool QtAppBus::held() {
    if (!m_connected)
        return false;
    QDBusConnection connection(qs(m_connectionName));
    const QDBusReply<QString> owner = connection.interface()->serviceOwner(qs(kName));
    if (!owner.isValid() || owner.value().isEmpty())
        return false;
    const std::optional<uint> user = userOf(connection, owner.value());
    return user && *user == static_cast<uint>(::getuid());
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

std::optional<AppBus::Fields> QtAppBus::call(std::string_view name, const Fields& fields,
                                              std::chrono::milliseconds limit) {
    if (!m_connected)
        return std::nullopt;
    QDBusConnection connection(qs(m_connectionName));
    // Speak only to the connection that holds the name now, and only when it is this user's:
    // what a call carries is for the running copy alone, and only its answer counts.
    const QDBusReply<QString> owner = connection.interface()->serviceOwner(qs(kName));
    if (!owner.isValid() || owner.value().isEmpty())
        return std::nullopt;
    const QString holder = owner.value();
    const std::optional<uint> user = userOf(connection, holder);
    if (!user || *user != static_cast<uint>(::getuid()))
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(holder, qs(kPath), qs(kInterface), QStringLiteral("Call"));
    message.setAutoStartService(false);
    TextMap map;
    for (const auto& [key, value] : fields)
        map.insert(qs(key), qs(value));
    message << qs(name) << QVariant::fromValue(map);
    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, INT_MAX);
    const QDBusMessage reply = connection.call(message, QDBus::Block, static_cast<int>(milliseconds));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.service() != holder ||
        reply.signature() != QLatin1String("a{ss}") || reply.arguments().size() != 1)
        return std::nullopt;
    const TextMap answer = qdbus_cast<TextMap>(reply.arguments().first());
    Fields out;
    for (auto it = answer.begin(); it != answer.end(); ++it)
        out.emplace(it.key().toStdString(), it.value().toStdString());
    return out;
}

int QtAppBus::answer(std::string name, CallHandler handler) {
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        if (it->second.first == name) {
            m_handlers.erase(it);
            break;
        }
    const int id = m_nextId++;
    m_handlers.emplace(id, std::make_pair(std::move(name), std::move(handler)));
    return id;
}

void QtAppBus::unanswer(int id) { m_handlers.erase(id); }

bool QtAppBus::deliverCall(const std::string& name, const Fields& fields, Reply reply) {
    for (const auto& [id, entry] : m_handlers)
        if (entry.first == name) {
            const CallHandler handler = entry.second;
            handler(fields, std::move(reply));
            return true;
        }
    return false;
}

} // namespace pelmora
