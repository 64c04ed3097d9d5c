// SPDX-License-Identifier: MIT
#pragma once

#include "OstrelCore/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelmora::browser {

// Files the extension hands over in numbered chunks of Base64: pictures to keep, items for the
// shelf, and showing a kept picture in the file manager. Each chunk is appended to a part file
// in a folder of this user alone; the last one moves the file to its place under a clean, free
// name that nothing else held. Stateless between messages; run in the host process.
class BridgeFiles {
public:
    // Far above any picture or shelf file a page offers; a transfer past it is refused whole.
    static constexpr std::uint64_t kSizeLimit = 512ull * 1024 * 1024;
    // What all transfers in progress may hold together.
    static constexpr std::uint64_t kTotalLimit = 1024ull * 1024 * 1024;

    struct Places {
        std::filesystem::path pictures; // the pictures folder's PELMORA folder, shared with the capture
        std::filesystem::path shelf;    // the shelf's own files
        std::filesystem::path parts;    // transfers in progress, mode 0700
        std::uint64_t sizeLimit = kSizeLimit;   // bytes one transfer may hold
        std::uint64_t totalLimit = kTotalLimit; // bytes all transfers in progress may hold
    };
    // From the environment (PELMORA_HOME and the XDG folders).
    static Places places();

    using Notify = std::function<void(const std::string& path)>;
    using Show = std::function<void(const std::filesystem::path&)>;

    static constexpr std::size_t kTokenLimit = 64;
    static constexpr std::int64_t kShelfChunks = 4096;

    static ostrel::JSONObject save(const ostrel::JSONObject& message, const Notify& saved,
                                   const Places& places = BridgeFiles::places());
    static ostrel::JSONObject shelf(const ostrel::JSONObject& message, const Notify& added,
                                    const Places& places = BridgeFiles::places());
    static ostrel::JSONObject reveal(const ostrel::JSONObject& message, const Show& show,
                                     const Places& places = BridgeFiles::places());

    static std::string fileName(const std::optional<std::string>& name);
    static std::string shelfName(const std::optional<std::string>& name);
    // Letters, digits and "-" of the token, in order.
    static std::string cleanToken(const ostrel::JSONValue* token);
};

} // namespace pelmora::browser
