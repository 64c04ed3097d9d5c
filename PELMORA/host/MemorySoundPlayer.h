// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/SoundPlayer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace pelmora {

// A sound output that plays into a log instead of a speaker. Files are decoded for real,
// so a missing or broken clip fails as it would with the desktop player; a clip counts as
// playing for its own length on the loop's clock.
class MemorySoundPlayer final : public SoundPlayer {
public:
    struct Event {
        enum class Kind { play, stop };
        Kind kind;
        std::filesystem::path clip;
        double volume; // the gain of a play
        base::WallTime at;
    };

    explicit MemorySoundPlayer(const RunLoop& loop);

    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    const std::vector<Event>& events() const { return m_log->events; }
    // The plays alone, in order.
    std::vector<Event> plays() const;
    // How many files load() has decoded successfully.
    int loads() const { return m_log->loads; }

private:
    struct Log {
        std::vector<Event> events;
        int loads = 0;
    };
    class Clip;

    const RunLoop& m_loop;
    std::shared_ptr<Log> m_log = std::make_shared<Log>();
};

} // namespace pelmora
