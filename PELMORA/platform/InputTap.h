// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"
#include "host/RunLoop.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The one shared tap on the session's keyboard and mouse input. Features register named
// clients with a priority and the event types they want; each event goes to the interested
// clients from the highest priority down, and any client may hand a replacement to the ones
// after it or drop the event. Events the program synthesised itself (Keys) pass unseen.
// Main thread only; handlers run inside the event's delivery.
class InputTap {
public:
    // Answers the event to pass on (the same or a replacement), or none to drop it.
    using Handler = std::function<std::optional<InputEvent>(std::uint32_t type, const InputEvent& event)>;
    // "PLMS" as a number, first letter in the most significant byte.
    static constexpr std::int64_t marker = 0x504C4D53;
    // The event types the tap listens to; others never reach a client.
    static const std::vector<std::uint32_t>& listenedTypes();

    explicit InputTap(EventTapHost& host) : m_host(host) {}
    ~InputTap();
    InputTap(const InputTap&) = delete;
    InputTap& operator=(const InputTap&) = delete;

    static InputTap& shared();

    // Registers or replaces the client of that name, after every client of its priority,
    // then tries to install the tap.
    void add(const std::string& id, int priority, const std::vector<std::uint32_t>& types, Handler handler);
    void remove(const std::string& id);
    bool has(const std::string& id) const;
    // Installs the tap when there is a client and the system allows it; true when running.
    bool start();
    void stop();
    bool running() const { return m_running; }
    // Key-downs of this combination wait for the clients' answer before they reach any window;
    // false when the session cannot hold them back.
    bool holdKey(std::uint16_t keyCode, std::uint64_t flags) { return m_host.holdKey(keyCode, flags); }
    void releaseKey(std::uint16_t keyCode, std::uint64_t flags) { m_host.releaseKey(keyCode, flags); }
    // Whether a dropped click stays away from its window, or the session can only listen.
    bool dropsClicks() const { return m_host.dropsClicks(); }

    // What the installed tap does with each event; public for backends and tests.
    std::optional<InputEvent> handle(std::uint32_t type, const InputEvent& event);

private:
    struct Client {
        std::string id;
        int priority;
        std::vector<std::uint32_t> types;
        Handler run;
    };
    void drop(const std::string& id);

    EventTapHost& m_host;
    std::vector<Client> m_clients;
    bool m_running = false;
};

// Synthetic keys, marked so the shared tap lets them pass unseen.
namespace Keys {

// One key down and one key up of a virtual key code carrying exactly these flags, whatever
// modifiers the person holds.
void tap(std::uint16_t keyCode, std::uint64_t flags = 0);
// Command-V.
void paste();
// Runs the action once no Shift, Control, Option or Command is held, or once the timeout
// has passed; at once when none is held now. Later checks run every 0.03 s on the main loop.
void whenModifiersReleased(std::function<void()> action, Duration timeout = std::chrono::milliseconds(1200));

} // namespace Keys

} // namespace pelmora
