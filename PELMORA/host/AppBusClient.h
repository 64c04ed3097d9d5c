// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct sd_bus;

namespace pelmora {

// The calling side of the application's bus name for a short-lived process that has no Qt (the
// agent hook Claude Code starts for every tool call): one connection, calls to the running copy
// only. Speaks the same Call(name, fields a{ss}) -> a{ss} that QtAppBus answers.
class AppBusClient {
public:
    // The session bus of this login (see sessionAddress); without one every call is a no.
    AppBusClient();
    // The bus at that address (tests start a private one).
    explicit AppBusClient(const std::string& address);
    ~AppBusClient();
    AppBusClient(const AppBusClient&) = delete;
    AppBusClient& operator=(const AppBusClient&) = delete;

    bool connected() const { return m_bus != nullptr; }

    // As AppBus::call: none when nobody holds the name, the holder is another user's process,
    // it refused, went away before answering, or the limit passed. Never starts a program.
    std::optional<AppBus::Fields> call(std::string_view name, const AppBus::Fields& fields,
                                       std::chrono::milliseconds limit);

    // $DBUS_SESSION_BUS_ADDRESS, else the user bus socket in $XDG_RUNTIME_DIR; none when there
    // is no session bus. No bus is ever started to answer.
    static std::optional<std::string> sessionAddress();

private:
    void open(const std::string& address);

    sd_bus* m_bus = nullptr;
};

} // namespace pelmora
