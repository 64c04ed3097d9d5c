// SPDX-License-Identifier: MIT
#pragma once

#include "host/HotKeyHost.h"
#include "host/RunLoop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <map>
#include <string>

namespace pelmora {

// Hot keys through xdg-desktop-portal's GlobalShortcuts interface, for a Wayland session whose
// desktop offers it: the program's shortcuts are bound in one session of the portal, each under
// its name with the combination it asks for; the desktop decides which keys they get (and may
// ask the person once). A press reaches the handler as the portal's Activated signal.
// Registrations are accepted at once and bound together a moment later; a session the desktop
// refused or closed is not asked for again while the program runs. Main thread, Qt's loop running.
class PortalHotKeys final : public QObject, public HotKeyHost {
    Q_OBJECT
public:
    enum class State {
        idle,     // nothing asked yet
        binding,  // waiting for the portal
        bound,    // the desktop holds the shortcuts
        refused,  // the person said no, or the desktop did not allow them
        closed,   // the desktop ended the session
        failed,   // the portal did not answer the calls
    };

    explicit PortalHotKeys(RunLoop& loop, QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalHotKeys() override;

    bool installHandler(Handler handler) override;
    Ref registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) override;
    void unregisterHotKey(Ref ref) override;
    void nameHotKey(Ref ref, const std::string& name) override;
    // Until the desktop refuses them, closes their session or does not answer.
    bool throughDesktop() const override {
        return m_state != State::refused && m_state != State::closed && m_state != State::failed;
    }

    // The shortcut's description the desktop shows, from its name; the name itself without one.
    std::function<std::string(const std::string& name)> describe;
    // Told of each change of state, after it.
    std::function<void(State)> onState;
    State state() const { return m_state; }
    // What the desktop answered for each bound shortcut: its name and the keys it holds, in the
    // desktop's words (empty when it told none).
    const std::map<std::string, std::string>& bound() const { return m_bound; }

    // A combination in the portal's trigger syntax: "CTRL+ALT+s"; empty for a key with no symbol.
    static std::string trigger(std::uint32_t key, std::uint32_t modifiers);
    // How long registrations gather before they are bound together.
    static constexpr Duration kGather = std::chrono::milliseconds(300);

public Q_SLOTS:
    void activated(const QDBusMessage& signal);
    void deactivated(const QDBusMessage& signal);
    void sessionClosed(QVariantMap details);

private:
    struct Registration {
        std::string name;
        std::string trigger;
        HotKeyId id;
    };
    // The shortcuts as they are to be bound: id to trigger.
    std::map<std::string, std::string> wanted() const;
    std::string shortcutId(Ref ref, const Registration& registration) const;
    void bind();
    void bindIn(const QString& session, std::map<std::string, std::string> shortcuts);
    void setState(State state);
    void closeSession();
    void deliver(const QDBusMessage& signal, HotKeyEvent kind);
    void gather();

    RunLoop& m_loop;
    QDBusConnection m_bus;
    Handler m_handler;
    std::map<Ref, Registration> m_registrations;
    Ref m_next = 1;
    Timer m_gather;
    State m_state = State::idle;
    QString m_session;
    // The desktop's answer for the session (name to its words for the keys), and the shortcuts
    // last asked for (name to trigger).
    std::map<std::string, std::string> m_bound;
    std::map<std::string, std::string> m_asked;
};

} // namespace pelmora
