// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncRecords.h"

#include "island/IslandNotice.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>

namespace pelmora {

// The last step of every Beam item: its content put where the person can use it (a link or a
// text on the clipboard, a picture's bytes too) and a notice saying what arrived. Main thread.
struct BeamSettling {
    struct Hosts {
        std::function<void(const std::string& text)> copyText;
        // Bytes under their picture type ("image/png", ...).
        std::function<void(const Bytes& bytes, const std::string& mime)> copyPicture;
        std::function<void(IslandNotice)> notify;
        std::function<void(const std::string& address)> openAddress;
        std::function<void(const std::filesystem::path& file)> showFile;
    };

    // picture: the decoded picture, or null; data: the bytes as sent; saved: where they were
    // saved; opened: the landing opened the link already. Bytes that do not decode as a picture
    // (no picture given) are never copied.
    static void settle(const Hosts& hosts, const BeamItem& item, const QImage& picture,
                       const std::optional<Bytes>& data, const std::optional<std::filesystem::path>& saved,
                       bool opened);
};

} // namespace pelmora
