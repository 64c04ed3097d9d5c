// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The downloadable meaning model package: a zip whose one top folder "PhotoMeaning-1" holds the
// two encoders and the tokenizer's files; where it comes from and where it is installed, and
// its install. Stateless; any thread.
struct PhotoModel {
    static constexpr std::string_view name = "PhotoMeaning-1";
    // About 138 MB, as the settings say.
    static constexpr std::int64_t bytes = 138'000'000;

    // What the person sees of the package.
    struct State {
        enum class Kind { missing, downloading, failed, ready };
        Kind kind = Kind::missing;
        double fraction = 0;  // downloading: the part received, 0 to 1
        std::string message;  // failed: the text to show
        bool operator==(const State&) const = default;
        static State missing() { return {}; }
        static State downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        static State ready() { return {Kind::ready, 0, {}}; }
    };

    // Where the archive comes from and what it must be.
    struct Source {
        std::string url;
        std::int64_t bytes = PhotoModel::bytes;
        // 64 lower-case hexadecimal digits; none: the model host's published digest decides.
        std::optional<std::string> sha256;
    };

    // The entries of a complete package, in this order; the encoders are files here.
    static const std::array<std::string_view, 4>& files();
    // The program's package: "/PhotoMeaning-1.zip" on the server named by PELMORA_PHOTO_MODEL_SERVER,
    // with the digest PELMORA_PHOTO_MODEL_SHA256 when given. No server, no url: the download
    // then fails as offline.
    static Source source();
    // "Models/PhotoMeaning-1" in the data folder.
    static std::filesystem::path folderIn(const std::filesystem::path& applicationSupport);
    static std::filesystem::path folder();
    static bool installed();
    static bool isInstalled(const std::filesystem::path& folder);

    // Unpacks the archive beside `folder` and puts its complete "PhotoMeaning-1" in place of
    // `folder`. Only regular files and folders under "PhotoMeaning-1/" count; a link anywhere,
    // a name that leaves the staging folder or a missing entry fails it. The install there
    // before is set aside and comes back when the new one cannot be moved in. Blocks.
    static bool unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);
};

} // namespace pelmora
