// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// The desktop's clipboard as typed items: the names of the types it offers now, the bytes of a
// type, and a change count that grows with each new owner. Reads never wait on the main loop:
// the owner is another program that may be slow or never answer. Main thread only.
class Pasteboard {
public:
    // Type names as the clipboard offers them (X11 target names).
    static constexpr std::string_view text = "text/plain;charset=utf-8";
    static constexpr std::string_view uriList = "text/uri-list";
    static constexpr std::string_view png = "image/png";
    static constexpr std::string_view tiff = "image/tiff";
    static constexpr std::string_view rtf = "text/rtf";
    static constexpr std::string_view html = "text/html";

    // The program that owns the clipboard, as far as the desktop tells.
    struct Owner {
        std::optional<std::int32_t> pid;
        // The two halves of its window's class (WM_CLASS): the instance and the class name.
        std::string instance, className;
        // The process's short name (comm) and executable, read when the owner was; empty when
        // unknown.
        std::string program, executable;
        bool known() const { return pid || !instance.empty() || !className.empty(); }
    };

    // A read's text types (plain, rich or HTML) longer than its `keep` bytes are read up to there
    // and named in `cut`; any type the owner says is longer than `wholeLimit` is not read at all
    // and its size given in `refused`. The reader stops the transfer at either point.
    static constexpr std::uint64_t wholeLimit = std::uint64_t(256) << 20;
    static constexpr std::size_t keepAll = std::size_t(-1);
    static bool cuttable(std::string_view type);

    struct Contents {
        std::vector<std::string> types;
        // Types read only up to `keepBytes`.
        std::vector<std::string> cut;
        // The size of a type too large to read, as its owner gave it.
        std::optional<std::uint64_t> refused;
        bool wasCut(std::string_view type) const;
        // None when the clipboard does not say who copied.
        std::optional<Owner> owner;
        // The bytes of the chosen types that gave any.
        std::map<std::string, std::string, std::less<>> data;
        const std::string* find(std::string_view type) const {
            auto it = data.find(type);
            return it == data.end() ? nullptr : &it->second;
        }
        bool offers(std::string_view type) const;
    };
    // Picks, from the offered types, those whose bytes to fetch. Runs on any thread.
    using Chooser = std::function<std::vector<std::string>(const std::vector<std::string>& types)>;
    using Items = std::vector<std::pair<std::string, std::string>>;

    virtual ~Pasteboard() = default;
    virtual std::int64_t changeCount() const = 0;
    // Reads the offered types, then the bytes of the chosen ones; `done` runs later on the main
    // loop, with nothing when there is no clipboard or its owner did not answer in time.
    virtual void read(Chooser choose, std::function<void(std::optional<Contents>)> done, std::size_t keep = keepAll) = 0;
    // Replaces the clipboard with these types and bytes, in order; the change count counts the
    // write already when this returns.
    virtual void write(const Items& items) = 0;
    // Calls `changed` on the main loop after the change count grew, for as long as the handle is
    // held. An empty handle: this clipboard tells no one, so readers poll the count.
    virtual std::shared_ptr<void> watch(std::function<void()> changed) {
        (void)changed;
        return {};
    }
};

} // namespace pelmora
