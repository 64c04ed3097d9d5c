// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pelmora {

// Holding off idle system sleep while the process runs. An assertion ends when released or
// when the process ends. Main thread.
class SleepAssertionHost {
public:
    virtual ~SleepAssertionHost() = default;
    // The assertion's identifier (never 0), or nothing when the system refused it.
    virtual std::optional<std::uint32_t> preventIdleSleep(const std::string& name) = 0;
    virtual void release(std::uint32_t id) = 0;
};

class MemorySleepAssertions final : public SleepAssertionHost {
public:
    std::optional<std::uint32_t> preventIdleSleep(const std::string& name) override {
        if (refuse)
            return std::nullopt;
        held[++m_next] = name;
        return m_next;
    }
    void release(std::uint32_t id) override { held.erase(id); }

    bool refuse = false;
    std::map<std::uint32_t, std::string> held;

private:
    std::uint32_t m_next = 0;
};

// logind's idle inhibitor ("idle" in blocking mode) on the system bus: held as long as the
// file descriptor logind hands out stays open.
class LogindSleepAssertions final : public SleepAssertionHost {
public:
    ~LogindSleepAssertions() override;
    std::optional<std::uint32_t> preventIdleSleep(const std::string& name) override;
    void release(std::uint32_t id) override;

private:
    std::uint32_t m_next = 0;
    std::map<std::uint32_t, int> m_descriptors;
};

// The desktop's screen saver held off ("org.freedesktop.ScreenSaver" Inhibit on the session bus):
// the display stays on until the cookie is given back or the process ends. Nothing without a
// session bus or a screen saver that answers.
class ScreenSaverAssertions final : public SleepAssertionHost {
public:
    ~ScreenSaverAssertions() override;
    std::optional<std::uint32_t> preventIdleSleep(const std::string& name) override;
    void release(std::uint32_t id) override;

private:
    std::uint32_t m_next = 0;
    std::map<std::uint32_t, std::uint32_t> m_cookies;
};

} // namespace pelmora
