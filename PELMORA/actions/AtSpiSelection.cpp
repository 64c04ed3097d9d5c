// SPDX-License-Identifier: MIT
#include "actions/AtSpiSelection.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <deque>
#include <vector>

namespace pelmora {

namespace {

// State bits of the first word of GetState.
constexpr unsigned kActive = 1u << 1;
constexpr unsigned kFocused = 1u << 12;
// A bound on the elements looked at, whatever the deadline says.
constexpr int kMostElements = 4000;

QString& address() {
    static QString known;
    return known;
}

QDBusMessage addressCall() {
    return QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
}

struct Element {
    QString service;
    QString path;
};

class Walk {
public:
    Walk(QDBusConnection bus, std::chrono::milliseconds limit) : m_bus(std::move(bus)), m_limit(limit.count()) { m_clock.start(); }

    bool late() const { return m_clock.elapsed() >= m_limit; }

    std::optional<QDBusMessage> call(const Element& e, const char* interface, const char* method,
                                     const QList<QVariant>& arguments = {}) {
        const qint64 left = m_limit - m_clock.elapsed();
        if (left <= 0)
            return std::nullopt;
        auto message = QDBusMessage::createMethodCall(e.service, e.path, interface, method);
        message.setArguments(arguments);
        QDBusMessage reply = m_bus.call(message, QDBus::Block, static_cast<int>(left));
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply;
    }

    std::vector<Element> children(const Element& e) {
        std::vector<Element> list;
        auto reply = call(e, "org.a11y.atspi.Accessible", "GetChildren");
        if (!reply || reply->arguments().isEmpty())
            return list;
        const auto argument = reply->arguments().at(0).value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            list.push_back({service, path.path()});
        }
        argument.endArray();
        return list;
    }

    unsigned state(const Element& e) {
        auto reply = call(e, "org.a11y.atspi.Accessible", "GetState");
        if (!reply || reply->arguments().isEmpty())
            return 0;
        QList<uint> words;
        reply->arguments().at(0).value<QDBusArgument>() >> words;
        return words.isEmpty() ? 0 : words.at(0);
    }

    // The focused element under an active window of any application.
    std::optional<Element> focused() {
        int seen = 0;
        for (const Element& application : children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
            for (const Element& window : children(application)) {
                if (late())
                    return std::nullopt;
                if (!(state(window) & kActive))
                    continue;
                std::deque<Element> queue{window};
                while (!queue.empty() && !late() && seen++ < kMostElements) {
                    const Element next = queue.front();
                    queue.pop_front();
                    if (state(next) & kFocused)
                        return next;
                    for (auto& child : children(next))
                        queue.push_back(std::move(child));
                }
            }
        }
        return std::nullopt;
    }

private:
    QDBusConnection m_bus;
    qint64 m_limit;
    QElapsedTimer m_clock;
};

std::optional<QDBusConnection> accessibilityBus(std::chrono::milliseconds limit) {
    (void)limit;
    if (address().isEmpty()) {
        // Launching the bus can take longer than a read may wait: this read goes without.
        AtSpiSelection::prepare();
        return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address(), "pelmora-accessibility");
    if (!bus.isConnected()) {
        // The bus went away (a new session): ask again next time.
        QDBusConnection::disconnectFromBus("pelmora-accessibility");
        address().clear();
        return std::nullopt;
    }
    return bus;
}

} // namespace

bool AtSpiSelection::ready() { return !address().isEmpty(); }

void AtSpiSelection::prepare() {
    static bool asking = false;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !address().isEmpty() || asking)
        return;
    asking = true;
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(addressCall(), 30000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher] {
        QDBusPendingReply<QString> reply = *watcher;
        if (reply.isValid())
            address() = reply.value();
        asking = false;
        watcher->deleteLater();
    });
}

std::optional<std::string> AtSpiSelection::read(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    auto bus = accessibilityBus(limit);
    if (!bus)
        return std::nullopt;
    Walk walk(*bus, limit - std::chrono::milliseconds(clock.elapsed()));
    const auto element = walk.focused();
    if (!element)
        return std::nullopt;
    auto count = walk.call(*element, "org.a11y.atspi.Text", "GetNSelections");
    if (!count || count->arguments().isEmpty() || count->arguments().at(0).toInt() < 1)
        return std::nullopt;
    auto range = walk.call(*element, "org.a11y.atspi.Text", "GetSelection", {QVariant(0)});
    if (!range || range->arguments().size() < 2)
        return std::nullopt;
    const int start = range->arguments().at(0).toInt();
    const int end = range->arguments().at(1).toInt();
    if (end <= start)
        return std::nullopt;
    auto text = walk.call(*element, "org.a11y.atspi.Text", "GetText", {QVariant(start), QVariant(end)});
    if (!text || text->arguments().isEmpty())
        return std::nullopt;
    const std::string selected = text->arguments().at(0).toString().toStdString();
    if (selected.empty())
        return std::nullopt;
    return selected;
}

} // namespace pelmora
