// SPDX-License-Identifier: MIT
#include "host/FileManagerHost.h"

#include <cctype>

namespace pelmora {

const std::set<std::string, std::less<>>& LinuxFileManagers::ids() {
    static const std::set<std::string, std::less<>> known{"org.gnome.Nautilus",
                                                          "nautilus",
                                                          "org.kde.dolphin",
                                                          "dolphin",
                                                          "nemo",
                                                          "thunar",
                                                          "Thunar",
                                                          "org.xfce.Thunar",
                                                          "pcmanfm",
                                                          "pcmanfm-qt",
                                                          "caja",
                                                          "caja-browser",
                                                          "org.mate.Caja",
                                                          "spacefm",
                                                          "io.elementary.files",
                                                          "org.kde.konqueror",
                                                          "konqueror",
                                                          "doublecmd",
                                                          "krusader",
                                                          "org.kde.krusader"};
    return known;
}

namespace {

// The local path of a file: URI, its %-escapes decoded; none for any other scheme.
std::optional<std::filesystem::path> localPath(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    // Only this computer's files: an empty host or localhost.
    if (uri.starts_with("localhost/"))
        uri.remove_prefix(9);
    if (!uri.starts_with('/'))
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            path += static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(path).lexically_normal();
}

} // namespace

std::optional<std::filesystem::path> LinuxFileManagers::shownFolder(const FileManagerWindows& windows) {
    std::optional<std::filesystem::path> shown;
    for (const auto& [window, locations] : windows) {
        if (locations.empty())
            continue;
        auto folder = localPath(locations.front());
        if (!folder || (shown && *shown != *folder))
            return std::nullopt;
        shown = std::move(folder);
    }
    return shown;
}

std::optional<std::filesystem::path> LinuxFileManagers::folder() {
    if (!m_windows)
        return std::nullopt;
    const auto windows = m_windows();
    return windows ? shownFolder(*windows) : std::nullopt;
}

bool LinuxFileManagers::tellsFolders() const { return m_windows && m_windows().has_value(); }

} // namespace pelmora
