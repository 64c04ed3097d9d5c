// SPDX-License-Identifier: MIT
#include "host/MemorySoundPlayer.h"

#include "host/SoundClip.h"

#include <algorithm>
#include <optional>

namespace pelmora {

class MemorySoundPlayer::Clip final : public Sound {
public:
    Clip(const RunLoop& loop, std::shared_ptr<Log> log, std::filesystem::path file, double seconds)
        : m_loop(loop), m_log(std::move(log)), m_file(std::move(file)),
          m_length(std::chrono::duration_cast<base::WallTime::duration>(
              std::chrono::duration<double>(seconds))) {}

    bool playing() const override {
        return m_started && !m_stopped && m_loop.now() < *m_started + m_length;
    }
    void stop() override {
        if (!playing())
            return;
        m_stopped = true;
        m_log->events.push_back({Event::Kind::stop, m_file, m_volume, m_loop.now()});
    }
    void setVolume(double volume) override { m_volume = std::clamp(volume, 0.0, 1.0); }
    double volume() const override { return m_volume; }
    void play() override {
        m_started = m_loop.now();
        m_stopped = false;
        m_log->events.push_back({Event::Kind::play, m_file, m_volume, *m_started});
    }

private:
    const RunLoop& m_loop;
    std::shared_ptr<Log> m_log;
    std::filesystem::path m_file;
    base::WallTime::duration m_length;
    std::optional<base::WallTime> m_started;
    bool m_stopped = false;
    double m_volume = 1;
};

MemorySoundPlayer::MemorySoundPlayer(const RunLoop& loop) : m_loop(loop) {}

std::shared_ptr<Sound> MemorySoundPlayer::load(const std::filesystem::path& file) {
    auto clip = SoundClip::decode(file);
    if (!clip)
        return nullptr;
    ++m_log->loads;
    return std::make_shared<Clip>(m_loop, m_log, file, clip->seconds());
}

std::vector<MemorySoundPlayer::Event> MemorySoundPlayer::plays() const {
    std::vector<Event> out;
    std::copy_if(m_log->events.begin(), m_log->events.end(), std::back_inserter(out),
                 [](const Event& e) { return e.kind == Event::Kind::play; });
    return out;
}

} // namespace pelmora
