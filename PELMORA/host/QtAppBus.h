// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pelmora {

// The application's bus name on the D-Bus session bus. The running copy exports two methods at
// AppBus::kPath: Post(name, object) and Call(name, fields a{ss}) -> a{ss}, whose answer may come
// much later; a caller whose user is not this process's user is answered with an error and its
// message is dropped. A caller that left before the bus could be asked (a call that waits for no
// answer) is taken only on a bus no other user reaches. Needs a QCoreApplication for
// notifications to arrive.
class QtAppBus final : public AppBus {
public:
    // The session bus of this login: $DBUS_SESSION_BUS_ADDRESS, else the user bus socket in
    // $XDG_RUNTIME_DIR. No bus is ever started to answer; without one every call is a no.
    QtAppBus();
    // The bus at that address (tests start a private one).
    explicit QtAppBus(const std::string& address);
    ~QtAppBus() override;
    QtAppBus(const QtAppBus&) = delete;
    QtAppBus& operator=(const QtAppBus&) = delete;

    bool connected() const;

    Claim claim() override;
    bool held() override;
    bool post(std::string_view name, std::string_view object) override;
    int observe(std::string name, Handler handler) override;
    void unobserve(int id) override;
    std::optional<Fields> call(std::string_view name, const Fields& fields,
                               std::chrono::milliseconds limit) override;
    int answer(std::string name, CallHandler handler) override;
    void unanswer(int id) override;

    // The address the default constructor uses; none when there is no session bus.
    static std::optional<std::string> sessionAddress();
    // Whether no other user can reach the bus at that address at all: every way in it lists is a
    // socket file under a folder this user owns and nobody else may enter (a desktop session's
    // bus in /run/user/<uid>). Abstract sockets and TCP reach other users' processes too.
    static bool onlyThisUserReaches(const std::string& address);

    // Hands a call to this process's own handler, as a call from another copy would reach it.
    // False when no handler takes the name.
    bool deliverCall(const std::string& name, const Fields& fields, Reply reply);

private:
    class Receiver;
    void deliver(const std::string& name, const std::string& object);

    std::string m_connectionName;
    bool m_connected = false;
    // A caller that left before the bus could say whose it was is still this user's.
    bool m_ownBus = false;
    std::optional<Claim> m_claim;
    std::unique_ptr<Receiver> m_receiver;
    int m_nextId = 1;
    std::map<int, std::pair<std::string, Handler>> m_observers;
    std::map<int, std::pair<std::string, CallHandler>> m_handlers;
};

} // namespace pelmora
