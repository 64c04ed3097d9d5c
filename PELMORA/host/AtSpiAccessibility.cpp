// SPDX-License-Identifier: MIT
#include "host/AtSpiAccessibility.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <atomic>
#include <deque>

namespace pelmora {

namespace {

constexpr const char* kAtSpiAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAtSpiRoot = "/org/a11y/atspi/accessible/root";
// Bits of the first word of GetState.
constexpr unsigned kAtSpiEnabled = 1u << 8;
constexpr unsigned kAtSpiSensitive = 1u << 24;
// A bound on the elements looked at while finding a menu bar.
constexpr int kAtSpiMostElements = 600;
// The toolkit's own search of a page: role numbers of the bus, the most results, and its match
// kinds and canonical (tree) order.
constexpr int kAtSpiRoleCheckBox = 7;
constexpr int kAtSpiRolePushButton = 43;
constexpr int kAtSpiRoleToggleButton = 62;
constexpr int kAtSpiMostMatches = 800;
constexpr int kAtSpiMatchAll = 1;
constexpr int kAtSpiMatchAny = 2;
constexpr uint kAtSpiSortCanonical = 1;

struct AtSpiElement final : AXElementData {
    AtSpiElement(QString service, QString path, bool holder = false)
        : service(std::move(service)), path(std::move(path)), holder(holder) {}
    QString service;
    QString path;
    // Stands for the items of a menu that holds them itself (GTK's menus), so that every menu
    // looks the same: a title element whose one child holds the items.
    bool holder = false;
};

const AtSpiElement* atSpiData(const AXElement& element) { return dynamic_cast<const AtSpiElement*>(element.get()); }

AXElement atSpiMake(QString service, QString path, bool holder = false) {
    return std::make_shared<const AtSpiElement>(std::move(service), std::move(path), holder);
}

// The rule of a Collection search, "(aiia{ss}iaiiasib)": states, attributes, roles (a bit set
// over role numbers) and interfaces, each with its kind of match, and whether to invert it.
struct AtSpiMatchRule {
    QList<int> states;
    QMap<QString, QString> attributes;
    QList<int> roles;
    QStringList interfaces;
};

QDBusArgument& operator<<(QDBusArgument& out, const AtSpiMatchRule& rule) {
    out.beginStructure();
    out << rule.states << kAtSpiMatchAll << rule.attributes << kAtSpiMatchAll << rule.roles << kAtSpiMatchAny
        << rule.interfaces << kAtSpiMatchAll << false;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, AtSpiMatchRule& rule) {
    int kind = 0;
    bool invert = false;
    in.beginStructure();
    in >> rule.states >> kind >> rule.attributes >> kind >> rule.roles >> kind >> rule.interfaces >> kind >> invert;
    in.endStructure();
    return in;
}

// The elements of an "a(so)" answer, without the bus's null element.
std::vector<AXElement> atSpiElements(const QDBusArgument& argument) {
    std::vector<AXElement> list;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        if (!service.isEmpty() && path.path() != "/org/a11y/atspi/null")
            list.push_back(atSpiMake(service, path.path()));
    }
    argument.endArray();
    return list;
}

} // namespace

struct AtSpiAccessibility::Bus {
    std::string address;
    int timeout = 400;
    QString name;
    std::mutex lock;
    bool connected = false;
    bool failed = false;

    // The connection, made at first use.
    std::optional<QDBusConnection> connection() {
        std::lock_guard guard(lock);
        if (failed)
            return std::nullopt;
        if (!connected) {
            if (address.empty()) {
                QDBusConnection session = QDBusConnection::sessionBus();
                QDBusMessage reply = session.call(
                    QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                    QDBus::Block, 3000);
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    failed = true;
                    return std::nullopt;
                }
                address = reply.arguments().at(0).toString().toStdString();
            }
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
            if (!bus.isConnected()) {
                QDBusConnection::disconnectFromBus(name);
                failed = true;
                return std::nullopt;
            }
            connected = true;
        }
        return QDBusConnection(name);
    }

    std::optional<QDBusMessage> call(const QString& service, const QString& path, const QString& interface,
                                     const QString& method, const QList<QVariant>& arguments = {}) {
        auto bus = connection();
        if (!bus)
            return std::nullopt;
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusMessage reply = bus->call(message, QDBus::Block, timeout);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply;
    }

    std::vector<AXElement> children(const AtSpiElement& element) {
        auto reply = call(element.service, element.path, kAtSpiAccessible, "GetChildren");
        if (!reply || reply->arguments().isEmpty())
            return {};
        return atSpiElements(reply->arguments().at(0).value<QDBusArgument>());
    }

    // The push buttons, toggle buttons and check boxes below the element in one call, where its
    // toolkit implements the bus's Collection search; none where it does not.
    std::optional<std::vector<AXElement>> buttons(const AtSpiElement& element) {
        AtSpiMatchRule rule;
        for (int role : {kAtSpiRoleCheckBox, kAtSpiRolePushButton, kAtSpiRoleToggleButton}) {
            while (rule.roles.size() <= role / 32)
                rule.roles.push_back(0);
            rule.roles[role / 32] |= int(1u << (role % 32));
        }
        auto reply = call(element.service, element.path, "org.a11y.atspi.Collection", "GetMatches",
                          {QVariant::fromValue(rule), QVariant(kAtSpiSortCanonical), QVariant(kAtSpiMostMatches), QVariant(true)});
        if (!reply || reply->arguments().isEmpty())
            return std::nullopt;
        std::vector<AXElement> list = atSpiElements(reply->arguments().at(0).value<QDBusArgument>());
        if (list.size() > std::size_t(kAtSpiMostMatches))
            list.resize(kAtSpiMostMatches);
        return list;
    }

    std::optional<QString> role(const AtSpiElement& element) {
        auto reply = call(element.service, element.path, kAtSpiAccessible, "GetRoleName");
        if (!reply || reply->arguments().isEmpty())
            return std::nullopt;
        return reply->arguments().at(0).toString();
    }

    std::optional<QString> title(const AtSpiElement& element, const char* property = "Name") {
        auto reply = call(element.service, element.path, "org.freedesktop.DBus.Properties", "Get",
                          {QString(kAtSpiAccessible), QString(property)});
        if (!reply || reply->arguments().isEmpty())
            return std::nullopt;
        return reply->arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    std::optional<unsigned> state(const AtSpiElement& element) {
        auto reply = call(element.service, element.path, kAtSpiAccessible, "GetState");
        if (!reply || reply->arguments().isEmpty())
            return std::nullopt;
        QList<uint> words;
        reply->arguments().at(0).value<QDBusArgument>() >> words;
        if (words.isEmpty())
            return std::nullopt;
        return words.at(0);
    }

    std::optional<AtSpiAccessibility::Binding> binding(const AtSpiElement& element) {
        auto reply = call(element.service, element.path, "org.a11y.atspi.Action", "GetKeyBinding", {QVariant(0)});
        if (!reply || reply->arguments().isEmpty())
            return std::nullopt;
        return AtSpiAccessibility::binding(reply->arguments().at(0).toString().toStdString());
    }

    // The first menu bar below the element, breadth first.
    AXElement menuBar(const AXElement& application) {
        std::deque<AXElement> queue{application};
        int seen = 0;
        while (!queue.empty() && seen++ < kAtSpiMostElements) {
            const AXElement next = queue.front();
            queue.pop_front();
            const AtSpiElement* data = atSpiData(next);
            if (next != application && role(*data) == QStringLiteral("menu bar"))
                return next;
            for (AXElement& child : children(*data))
                queue.push_back(std::move(child));
        }
        return nullptr;
    }
};

AtSpiAccessibility::AtSpiAccessibility(std::string address, std::chrono::milliseconds timeout) : m_bus(std::make_unique<Bus>()) {
    static std::atomic<int> counter{0};
    static const QMetaType registered = qDBusRegisterMetaType<AtSpiMatchRule>();
    (void)registered;
    m_bus->address = std::move(address);
    m_bus->timeout = static_cast<int>(timeout.count());
    m_bus->name = QStringLiteral("pelmora-atspi-menus-%1").arg(++counter);
}

AtSpiAccessibility::~AtSpiAccessibility() {
    if (m_bus->connected)
        QDBusConnection::disconnectFromBus(m_bus->name);
}

bool AtSpiAccessibility::trusted() { return m_bus->connection().has_value(); }

bool AtSpiAccessibility::knownUnavailable() const {
    std::lock_guard guard(m_bus->lock);
    return m_bus->failed;
}

AXElement AtSpiAccessibility::systemWide() { return atSpiMake("org.a11y.atspi.Registry", kAtSpiRoot); }

AXElement AtSpiAccessibility::application(std::int32_t pid) {
    const AXElement root = systemWide();
    for (const AXElement& app : m_bus->children(*atSpiData(root)))
        if (this->pid(app) == pid)
            return app;
    return nullptr;
}

std::optional<std::int32_t> AtSpiAccessibility::pid(const AXElement& element) {
    const AtSpiElement* data = atSpiData(element);
    if (!data)
        return std::nullopt;
    auto reply = m_bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", {data->service});
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return static_cast<std::int32_t>(reply->arguments().at(0).toUInt());
}

std::optional<AXValue> AtSpiAccessibility::value(const AXElement& element, std::string_view attribute) {
    const AtSpiElement* data = atSpiData(element);
    if (!data)
        return std::nullopt;
    if (attribute == "AXMenuBar") {
        AXElement bar = m_bus->menuBar(element);
        if (!bar)
            return std::nullopt;
        return AXValue(std::move(bar));
    }
    if (attribute == "AXChildren") {
        std::vector<AXElement> children = m_bus->children(*data);
        AXValue::Array list;
        if (data->holder) {
            for (AXElement& child : children)
                list.emplace_back(std::move(child));
            return AXValue(std::move(list));
        }
        // A menu holding its items itself (GTK) shows them through one holder, as a menu title
        // whose one child is the menu; a title whose child is the menu (Qt) is left as it is.
        if (!children.empty() && m_bus->role(*data) == QStringLiteral("menu")) {
            const auto first = m_bus->role(*atSpiData(children.front()));
            if (first && *first != QStringLiteral("menu") && *first != QStringLiteral("popup menu")) {
                list.emplace_back(atSpiMake(data->service, data->path, true));
                return AXValue(std::move(list));
            }
        }
        for (AXElement& child : children)
            list.emplace_back(std::move(child));
        return AXValue(std::move(list));
    }
    if (attribute == "AXButtonsAndCheckBoxes") {
        auto buttons = m_bus->buttons(*data);
        if (!buttons)
            return std::nullopt;
        AXValue::Array list;
        for (AXElement& button : *buttons)
            list.emplace_back(std::move(button));
        return AXValue(std::move(list));
    }
    if (attribute == "AXTitle") {
        auto title = m_bus->title(*data);
        if (!title)
            return std::nullopt;
        return AXValue(title->toStdString());
    }
    // A control's description (toolkits put its tooltip there when it has no description of its
    // own) and its help text, where the bus's version has one.
    if (attribute == "AXDescription" || attribute == "AXHelp") {
        auto text = m_bus->title(*data, attribute == "AXDescription" ? "Description" : "HelpText");
        if (!text)
            return std::nullopt;
        return AXValue(text->toStdString());
    }
    if (attribute == "AXRole") {
        auto role = m_bus->role(*data);
        if (!role)
            return std::nullopt;
        return AXValue(role->toStdString());
    }
    if (attribute == "AXEnabled") {
        auto state = m_bus->state(*data);
        if (!state)
            return std::nullopt;
        return AXValue::boolean((*state & kAtSpiEnabled) || (*state & kAtSpiSensitive));
    }
    if (attribute == "AXMenuItemCmdChar" || attribute == "AXMenuItemCmdModifiers") {
        auto binding = m_bus->binding(*data);
        if (!binding)
            return std::nullopt;
        if (attribute == "AXMenuItemCmdChar")
            return AXValue(binding->key);
        return AXValue(static_cast<double>(binding->modifiers));
    }
    return std::nullopt;
}

bool AtSpiAccessibility::perform(const AXElement& element, std::string_view action) {
    const AtSpiElement* data = atSpiData(element);
    if (!data || action != "AXPress")
        return false;
    auto reply = m_bus->call(data->service, data->path, "org.a11y.atspi.Action", "DoAction", {QVariant(0)});
    return reply && !reply->arguments().isEmpty() && reply->arguments().at(0).toBool();
}

std::optional<AtSpiAccessibility::Binding> AtSpiAccessibility::binding(const std::string& text) {
    // GTK lists "mnemonic;path;accelerator": the accelerator is the last part with anything in it.
    QString chosen;
    for (const QString& part : QString::fromStdString(text).split(';'))
        if (!part.trimmed().isEmpty())
            chosen = part.trimmed();
    if (chosen.isEmpty())
        return std::nullopt;
    bool control = false;
    Binding out;
    QString rest = chosen;
    // "<Control><Shift>n"
    while (rest.startsWith('<')) {
        const qsizetype end = rest.indexOf('>');
        if (end < 0)
            break;
        const QString word = rest.mid(1, end - 1).toLower();
        rest = rest.mid(end + 1);
        if (word == "control" || word == "primary" || word == "ctrl")
            control = true;
        else if (word == "shift")
            out.modifiers |= 1;
        else if (word == "alt" || word == "mod1")
            out.modifiers |= 2;
        else if (word == "super" || word == "meta")
            out.modifiers |= 4;
    }
    // "Ctrl+Shift+N"; a "+" key itself ends the text ("Ctrl++").
    QStringList words = rest.split('+');
    if (rest.endsWith("++")) {
        words = rest.left(rest.size() - 2).split('+');
        words.push_back("+");
    }
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const QString word = words[i].toLower();
        if (word == "ctrl" || word == "control")
            control = true;
        else if (word == "shift")
            out.modifiers |= 1;
        else if (word == "alt")
            out.modifiers |= 2;
        else if (word == "meta" || word == "super")
            out.modifiers |= 4;
    }
    const QString key = words.isEmpty() ? QString() : words.back();
    if (key.isEmpty())
        return std::nullopt;
    // A single letter of a GTK accelerator comes in lower case; named keys keep their names.
    out.key = key.toStdString();
    if (!control)
        out.modifiers |= 8;
    return out;
}

} // namespace pelmora
