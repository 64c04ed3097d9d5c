// SPDX-License-Identifier: MIT
#include "host/PortalHotKeys.h"

#include "host/PortalCall.h"
#include "host/X11KeyMap.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <X11/Xlib.h>

namespace pelmora {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace pelmora

Q_DECLARE_METATYPE(pelmora::PortalShortcut)

namespace pelmora {

std::string PortalHotKeys::trigger(std::uint32_t key, std::uint32_t modifiers) {
    const auto symbol = X11KeyMap::keysym(key);
    if (!symbol)
        return {};
    const char* name = XKeysymToString(static_cast<KeySym>(*symbol));
    if (!name)
        return {};
    // The same keys the X11 grab takes for this mask, in the order the portal's syntax shows.
    const unsigned int state = X11KeyMap::modifierState(modifiers);
    std::string text;
    if (state & ControlMask)
        text += "CTRL+";
    if (state & Mod4Mask)
        text += "LOGO+";
    if (state & Mod1Mask)
        text += "ALT+";
    if (state & ShiftMask)
        text += "SHIFT+";
    return text + name;
}

PortalHotKeys::PortalHotKeys(RunLoop& loop, QDBusConnection bus) : m_loop(loop), m_bus(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    const QString path = QString::fromLatin1(PortalCall::kPath);
    m_bus.connect(QString(), path, kInterface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    m_bus.connect(QString(), path, kInterface, QStringLiteral("Deactivated"), this, SLOT(deactivated(QDBusMessage)));
}

PortalHotKeys::~PortalHotKeys() {
    closeSession();
    const QString path = QString::fromLatin1(PortalCall::kPath);
    m_bus.disconnect(QString(), path, kInterface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    m_bus.disconnect(QString(), path, kInterface, QStringLiteral("Deactivated"), this, SLOT(deactivated(QDBusMessage)));
}

bool PortalHotKeys::installHandler(Handler handler) {
    m_handler = std::move(handler);
    return true;
}

HotKeyHost::Ref PortalHotKeys::registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) {
    std::string keys = trigger(key, modifiers);
    if (keys.empty())
        return 0;
    const Ref ref = m_next++;
    m_registrations.emplace(ref, Registration{{}, std::move(keys), id});
    gather();
    return ref;
}

void PortalHotKeys::unregisterHotKey(Ref ref) {
    if (m_registrations.erase(ref))
        gather();
}

void PortalHotKeys::nameHotKey(Ref ref, const std::string& name) {
    auto it = m_registrations.find(ref);
    if (it != m_registrations.end())
        it->second.name = name;
}

void PortalHotKeys::gather() {
    m_gather = Timer(m_loop, m_loop.after(kGather, [this] { bind(); }));
}

std::string PortalHotKeys::shortcutId(Ref ref, const Registration& registration) const {
    // The name, so that the desktop finds the keys the person gave a shortcut the last time.
    return registration.name.empty() ? "key" + std::to_string(ref) : registration.name;
}

std::map<std::string, std::string> PortalHotKeys::wanted() const {
    std::map<std::string, std::string> shortcuts;
    for (const auto& [ref, registration] : m_registrations)
        shortcuts.emplace(shortcutId(ref, registration), registration.trigger);
    return shortcuts;
}

void PortalHotKeys::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    if (onState)
        onState(state);
}

void PortalHotKeys::closeSession() {
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    m_bus.send(QDBusMessage::createMethodCall(QString::fromLatin1(PortalCall::kService), m_session, kSession,
                                              QStringLiteral("Close")));
    m_session.clear();
    m_bound.clear();
}

void PortalHotKeys::bind() {
    // The desktop's no stands for this run: asking again would put its dialog up again and again.
    if (m_state == State::refused || m_state == State::closed || m_state == State::failed ||
        m_state == State::binding)
        return;
    std::map<std::string, std::string> shortcuts = wanted();
    if (shortcuts == m_asked && (m_state == State::bound || shortcuts.empty()))
        return;
    // A session's shortcuts are bound once: another set takes a new session.
    closeSession();
    m_asked = shortcuts;
    if (shortcuts.empty()) {
        setState(State::idle);
        return;
    }
    setState(State::binding);
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), PortalCall::token());
    PortalCall::start(m_bus, kInterface, QStringLiteral("CreateSession"), {}, options, this,
                      [this, shortcuts](std::optional<uint> code, const QVariantMap& results) {
                          if (!code) {
                              setState(State::failed);
                              return;
                          }
                          const QVariant handle = results.value(QStringLiteral("session_handle"));
                          const QString session = handle.canConvert<QDBusObjectPath>()
                                                      ? handle.value<QDBusObjectPath>().path()
                                                      : handle.toString();
                          if (*code != 0 || session.isEmpty()) {
                              setState(State::refused);
                              return;
                          }
                          bindIn(session, shortcuts);
                      });
}

void PortalHotKeys::bindIn(const QString& session, std::map<std::string, std::string> shortcuts) {
    m_session = session;
    m_bus.connect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    QList<PortalShortcut> list;
    for (const auto& [id, keys] : shortcuts) {
        QVariantMap options;
        const std::string description = describe ? describe(id) : std::string();
        options.insert(QStringLiteral("description"),
                       QString::fromStdString(description.empty() ? "PELMORA: " + id : description));
        options.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(keys));
        list.push_back({QString::fromStdString(id), options});
    }
    PortalCall::start(
        m_bus, kInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(list), QString()}, {}, this,
        [this, session](std::optional<uint> code, const QVariantMap& results) {
            if (session != m_session)
                return;
            if (!code) {
                closeSession();
                setState(State::failed);
                return;
            }
            if (*code != 0) {
                closeSession();
                setState(State::refused);
                return;
            }
            m_bound.clear();
            const QVariant given = results.value(QStringLiteral("shortcuts"));
            QList<PortalShortcut> answered;
            if (given.canConvert<QDBusArgument>())
                answered = qdbus_cast<QList<PortalShortcut>>(given.value<QDBusArgument>());
            for (const PortalShortcut& shortcut : answered)
                m_bound[shortcut.id.toStdString()] =
                    shortcut.options.value(QStringLiteral("trigger_description")).toString().toStdString();
            setState(State::bound);
            // Registrations that came while the portal was asked are bound in turn.
            if (wanted() != m_asked)
                gather();
        });
}

void PortalHotKeys::sessionClosed(QVariantMap) {
    m_bus.disconnect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    m_session.clear();
    m_bound.clear();
    setState(State::closed);
}

void PortalHotKeys::deliver(const QDBusMessage& signal, HotKeyEvent kind) {
    // (o session, s shortcut, t timestamp, a{sv} options)
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || !m_handler)
        return;
    const QVariant session = arguments.at(0);
    const QString path =
        session.canConvert<QDBusObjectPath>() ? session.value<QDBusObjectPath>().path() : session.toString();
    if (path != m_session)
        return;
    const std::string id = arguments.at(1).toString().toStdString();
    for (const auto& [ref, registration] : m_registrations)
        if (shortcutId(ref, registration) == id) {
            m_handler(registration.id, kind);
            return;
        }
}

void PortalHotKeys::activated(const QDBusMessage& signal) { deliver(signal, HotKeyEvent::pressed); }

void PortalHotKeys::deactivated(const QDBusMessage& signal) { deliver(signal, HotKeyEvent::released); }

} // namespace pelmora
