// SPDX-License-Identifier: MIT
#pragma once

#include "host/WindowCaptureHost.h"

#include <atomic>
#include <mutex>

namespace pelmora {

// Window pictures in memory: a test puts each window's full-size picture in windows and may deny
// the permission; captured counts the pictures made.
class MemoryWindowCapture final : public WindowCaptureHost {
public:
    bool allowed = true;
    std::atomic<int> captured{0};

    void put(std::uint32_t window, QImage picture) {
        std::lock_guard lock(m_mutex);
        m_windows[window] = std::move(picture);
    }
    bool permitted() override { return allowed; }
    std::map<std::uint32_t, QImage> capture(const std::vector<std::uint32_t>& windows, const Sizer& sizer) override {
        std::map<std::uint32_t, QImage> out;
        std::lock_guard lock(m_mutex);
        for (std::uint32_t id : windows) {
            auto it = m_windows.find(id);
            if (it == m_windows.end())
                continue;
            const auto size = sizer(Size{double(it->second.width()), double(it->second.height())});
            if (!size)
                continue;
            out[id] = it->second.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ++captured;
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, QImage> m_windows;
};

} // namespace pelmora
