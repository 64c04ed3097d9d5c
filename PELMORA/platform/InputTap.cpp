// SPDX-License-Identifier: MIT
#include "platform/InputTap.h"

#include "platform/PlatformHosts.h"

#include <algorithm>
#include <memory>

namespace pelmora {

const std::vector<std::uint32_t>& InputTap::listenedTypes() {
    using namespace InputEventType;
    static const std::vector<std::uint32_t> types{keyDown,        keyUp,          flagsChanged,
                                                  leftMouseDown,  leftMouseUp,    leftMouseDragged,
                                                  rightMouseDown, rightMouseUp,   rightMouseDragged,
                                                  otherMouseDown, otherMouseUp,   scrollWheel};
    return types;
}

InputTap& InputTap::shared() {
    static InputTap* instance = new InputTap(*platformHosts().events); // lives until exit
    return *instance;
}

InputTap::~InputTap() { stop(); }

void InputTap::drop(const std::string& id) {
    std::erase_if(m_clients, [&](const Client& c) { return c.id == id; });
    if (m_clients.empty())
        stop();
}

void InputTap::add(const std::string& id, int priority, const std::vector<std::uint32_t>& types, Handler handler) {
    drop(id);
    std::vector<std::uint32_t> wanted = types;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // After every client of the same or higher priority: equal priorities keep their order.
    auto at = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.priority < priority; });
    m_clients.insert(at, Client{id, priority, std::move(wanted), std::move(handler)});
    start();
}

void InputTap::remove(const std::string& id) { drop(id); }

bool InputTap::has(const std::string& id) const {
    return std::any_of(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.id == id; });
}

bool InputTap::start() {
    if (m_running)
        return true;
    if (m_clients.empty() || !m_host.trusted())
        return false;
    std::uint64_t mask = 0;
    for (std::uint32_t type : listenedTypes())
        mask |= std::uint64_t{1} << type;
    if (!m_host.installTap(mask, [this](std::uint32_t type, const InputEvent& e) { return handle(type, e); }))
        return false;
    m_running = true;
    return true;
}

void InputTap::stop() {
    if (!m_running)
        return;
    m_host.removeTap();
    m_running = false;
}

std::optional<InputEvent> InputTap::handle(std::uint32_t type, const InputEvent& event) {
    if (type == InputEventType::tapDisabledByTimeout || type == InputEventType::tapDisabledByUserInput) {
        m_host.enableTap();
        return event;
    }
    if (event.userData == marker)
        return event;
    // Handlers may add or remove clients; that counts from the next event.
    const std::vector<Client> snapshot = m_clients;
    InputEvent current = event;
    for (const Client& client : snapshot) {
        if (!std::binary_search(client.types.begin(), client.types.end(), type))
            continue;
        auto out = client.run(type, current);
        if (!out)
            return std::nullopt;
        current = *out;
    }
    return current;
}

namespace Keys {

void tap(std::uint16_t keyCode, std::uint64_t flags) {
    EventTapHost& host = *platformHosts().events;
    for (std::uint32_t type : {InputEventType::keyDown, InputEventType::keyUp}) {
        InputEvent e;
        e.type = type;
        e.keyCode = keyCode;
        e.flags = flags;
        e.userData = InputTap::marker;
        host.postKey(e);
    }
}

void paste() { tap(9, InputFlags::command); }

namespace {

constexpr std::uint64_t heldMask = InputFlags::shift | InputFlags::control | InputFlags::option | InputFlags::command;

void check(std::shared_ptr<std::function<void()>> action, base::WallTime deadline) {
    const PlatformHosts& hosts = platformHosts();
    if ((hosts.events->modifierFlags() & heldMask) == 0 || !hosts.loop || hosts.loop->now() > deadline) {
        (*action)();
        return;
    }
    RunLoop* loop = hosts.loop;
    loop->after(std::chrono::milliseconds(30), [action, deadline] { check(action, deadline); });
}

} // namespace

void whenModifiersReleased(std::function<void()> action, Duration timeout) {
    RunLoop* loop = platformHosts().loop;
    const base::WallTime start = loop ? loop->now() : base::WallTime{};
    check(std::make_shared<std::function<void()>>(std::move(action)),
          start + std::chrono::duration_cast<base::WallTime::duration>(timeout));
}

} // namespace Keys

} // namespace pelmora
