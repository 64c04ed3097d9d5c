// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>

namespace pelmora {

// The person's well-known folders as xdg-user-dirs names them in "user-dirs.dirs" of the
// configuration folder ($XDG_CONFIG_HOME, else ~/.config): a line such as
// XDG_DOWNLOAD_DIR="$HOME/Downloads". A folder the file does not name, or names in a form
// other than "$HOME/…" or an absolute path, is the usual English one in the home folder.
// Whether the folder exists is not checked. Any thread.
struct UserFolders {
    // `key` is the part between "XDG_" and "_DIR" ("DOWNLOAD", "PICTURES", "VIDEOS").
    static std::filesystem::path find(std::string_view key, std::string_view fallback,
                                      const std::filesystem::path& home, const std::filesystem::path& config);
    // The same for this process's $HOME and $XDG_CONFIG_HOME.
    static std::filesystem::path find(std::string_view key, std::string_view fallback);

    static std::filesystem::path downloads() { return find("DOWNLOAD", "Downloads"); }
    static std::filesystem::path pictures() { return find("PICTURES", "Pictures"); }
    static std::filesystem::path videos() { return find("VIDEOS", "Videos"); }
};

} // namespace pelmora
