// SPDX-License-Identifier: MIT
#pragma once

#include "host/Pasteboard.h"
#include "host/RunLoop.h"

#include <chrono>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// The X11 CLIPBOARD selection. The change count follows Qt's clipboard, which hears of every
// new owner through XFixes and of its own writes at once; writes make this process the owner
// through Qt. Reads convert on a connection and thread of their own, so a slow or silent owner
// never holds up the main loop. Needs a QGuiApplication on xcb; without one the clipboard is
// empty and writes go nowhere. Main thread only.
class X11Pasteboard final : public Pasteboard {
public:
    // An owner that sends nothing for this long has not answered.
    static constexpr auto answerLimit = std::chrono::milliseconds(2000);

    explicit X11Pasteboard(RunLoop& loop, const std::string& displayName = {});
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::int64_t changeCount() const override { return m_count; }
    void read(Chooser choose, std::function<void(std::optional<Contents>)> done, std::size_t keep = keepAll) override;
    void write(const Items& items) override;
    std::shared_ptr<void> watch(std::function<void()> changed) override;
    // The bytes of clipboard data that came to this process so far.
    std::uint64_t bytesReceived() const;

private:
    struct Reader;
    RunLoop& m_loop;
    std::shared_ptr<Reader> m_reader;
    std::int64_t m_count = 0;
    std::shared_ptr<void> m_watch;
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
