// SPDX-License-Identifier: MIT
// The peers of the now-playing tests, all real processes on the test's own session bus: the
// helper (perl with the library), the scripted MPRIS player, and the lines each writes.
#pragma once

#include "media/HelperProcess.h"
#include "media/MprisNowPlaying.h"

#include <OstrelCore/JSONValue.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::test {

// JSON lines written by a child, gathered on its reading thread.
class JsonLines {
public:
    HelperProcess::Output sink() {
        return [this](std::string bytes) {
            std::lock_guard lock(m_mutex);
            m_partial += bytes;
            for (std::size_t feed; (feed = m_partial.find('\n')) != std::string::npos;) {
                m_raw.push_back(m_partial.substr(0, feed));
                m_partial.erase(0, feed + 1);
            }
            m_changed.notify_all();
        };
    }
    HelperProcess::Ended ended() {
        return [this] {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        };
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_raw.size();
    }
    std::vector<std::string> raw() const {
        std::lock_guard lock(m_mutex);
        return m_raw;
    }
    // The first line at `from` or later that is an object the test accepts; none when the child
    // ends or a minute passes first (a safety net, never the expected path).
    std::optional<ostrel::JSONValue> waitFor(std::size_t from, const std::function<bool(const ostrel::JSONValue&)>& test) {
        std::unique_lock lock(m_mutex);
        std::optional<ostrel::JSONValue> found;
        m_changed.wait_for(lock, std::chrono::minutes(1), [&] {
            for (std::size_t i = from; i < m_raw.size(); ++i) {
                auto parsed = ostrel::JSONValue::parse(m_raw[i]);
                if (parsed && parsed->isObject() && test(*parsed)) {
                    found = *parsed;
                    return true;
                }
            }
            return m_ended;
        });
        return found;
    }
    bool waitForEnd() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_ended; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_partial;
    std::vector<std::string> m_raw;
    bool m_ended = false;
};

inline std::string perlScript() { return MprisNowPlaying::script(); }

inline std::filesystem::path helperLibrary() {
    return std::filesystem::path(PELMORA_BINARY_DIR) / "lib" / std::string(MprisNowPlaying::kLibraryName);
}

// The scripted player, owning org.mpris.MediaPlayer2.<name>.
class ScriptedPlayer {
public:
    explicit ScriptedPlayer(const std::string& name) {
        const auto script = std::filesystem::path(PELMORA_SOURCE_DIR) / "tests/media/mpris-player.py";
        m_process = HelperProcess::start({"/usr/bin/python3", script.string(), name}, m_lines.sink(), m_lines.ended());
        if (m_process)
            m_ready = m_lines.waitFor(0, [](const ostrel::JSONValue& v) { return v.find("ready") != nullptr; }).has_value();
    }
    bool ready() const { return m_ready; }
    int pid() const { return m_process ? m_process->pid() : 0; }
    // Sets part of the player's state (a JSON object) and waits until it has taken it.
    bool set(const std::string& object) {
        const std::size_t from = m_lines.count();
        if (!m_process || !m_process->write(object + "\n"))
            return false;
        return m_lines.waitFor(from, [](const ostrel::JSONValue& v) { return v.find("applied") != nullptr; }).has_value();
    }
    void quit() {
        if (m_process)
            m_process->write("{\"quit\":true}\n");
        m_lines.waitForEnd();
    }
    JsonLines& lines() { return m_lines; }
    // The first call of that method at `from` or later.
    std::optional<ostrel::JSONValue> call(std::size_t from, const std::string& method) {
        return m_lines.waitFor(from, [&](const ostrel::JSONValue& v) { return v["call"].stringOr("") == method; });
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const std::string& line : m_lines.raw())
            if (auto parsed = ostrel::JSONValue::parse(line); parsed && parsed->isObject() && (*parsed)["call"].isString())
                out.push_back((*parsed)["call"].stringOr(""));
        return out;
    }

private:
    JsonLines m_lines;
    std::unique_ptr<HelperProcess> m_process;
    bool m_ready = false;
};

} // namespace pelmora::test
