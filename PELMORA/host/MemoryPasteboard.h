// SPDX-License-Identifier: MIT
#pragma once

#include "host/Pasteboard.h"
#include "host/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelmora {

// A clipboard in memory for unit tests: another program's copy is `copy()`, and reads finish on
// the loop's next turn. An owner that does not answer is `silent`.
class MemoryPasteboard final : public Pasteboard {
public:
    explicit MemoryPasteboard(RunLoop& loop) : m_loop(loop) {}

    std::int64_t changeCount() const override { return m_count; }
    void read(Chooser choose, std::function<void(std::optional<Contents>)> done, std::size_t keep = keepAll) override;
    void write(const Items& items) override;
    std::shared_ptr<void> watch(std::function<void()> changed) override;
    // Whether watchers are told of changes (like the X11 clipboard) or readers must poll.
    bool tells = false;

    // Another program takes the clipboard with these types and bytes.
    void copy(const Items& items) { write(items); }
    const Items& items() const { return m_items; }
    const std::string* data(std::string_view type) const;
    std::vector<std::string> types() const;
    // Sizes the owner claims for its types, in place of their bytes' (a copy too large to hold).
    std::map<std::string, std::uint64_t, std::less<>> announced;
    // Who the reads say owns the clipboard; none: not known.
    std::optional<Owner> owner;
    // Reads end with nothing while true.
    bool silent = false;
    // Reads wait for release() while true: an owner that answers late.
    bool holding = false;
    void release();
    int reads = 0;

private:
    RunLoop& m_loop;
    Items m_items;
    std::vector<std::function<void()>> m_held;
    std::int64_t m_count = 0;
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
};

} // namespace pelmora
