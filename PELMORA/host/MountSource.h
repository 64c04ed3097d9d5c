// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The file systems the session mounts, told as they appear. Main thread only.
class MountSource {
public:
    // Hears the mount point of each file system mounted after watch() began.
    using Observer = std::function<void(const std::filesystem::path& mountPoint)>;

    virtual ~MountSource() = default;
    // Starts telling the observer of new mounts, replacing an earlier observer; false when the
    // session's mounts cannot be followed.
    virtual bool watch(Observer observer) = 0;
    virtual void unwatch() = 0;
    virtual bool watching() const = 0;
};

// Mounts a test makes: mount() tells the observer at once, as a new mount would.
class MemoryMountSource final : public MountSource {
public:
    int watches = 0; // how many times watching began
    bool refuse = false;

    bool watch(Observer observer) override {
        if (refuse)
            return false;
        if (!m_observer)
            ++watches;
        m_observer = std::move(observer);
        return true;
    }
    void unwatch() override { m_observer = nullptr; }
    bool watching() const override { return static_cast<bool>(m_observer); }
    void mount(const std::filesystem::path& mountPoint) {
        if (m_observer)
            m_observer(mountPoint);
    }

private:
    Observer m_observer;
};

} // namespace pelmora
