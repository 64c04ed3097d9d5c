// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <optional>
#include <string>

namespace ostrel {

// Where files.trash puts things and where its undo takes them back from. Implementations are
// thread-safe; paths are absolute.
class Trash {
public:
    virtual ~Trash() = default;

    // Moves the item into the Trash and answers where it now is.
    virtual Result<std::string> trash(const std::string& path) = 0;
    // The canonical location of `path` when it names an item directly inside a real Trash's
    // files folder (after ".." and links of its folder are resolved); nothing otherwise.
    virtual std::optional<std::string> contains(const std::string& path) const = 0;
    // Moves a trashed item (as contains() answers it) to `target`, where nothing may be, and
    // forgets the record of where it came from.
    virtual Result<void> putBack(const std::string& trashed, const std::string& target) = 0;
};

// The freedesktop.org Trash that file managers and trash-cli share: the home Trash
// ($XDG_DATA_HOME/Trash) for items on its file system, and "$topdir/.Trash/$uid" (when an
// administrator made a sticky ".Trash") or "$topdir/.Trash-$uid" at the top of any other file
// system. Every item gets an info file that says where it came from and when it went.
class FreedesktopTrash final : public Trash {
public:
    // `homeTrash` is the home Trash folder; `clock` dates the info files.
    explicit FreedesktopTrash(std::string homeTrash, const base::Clock& clock = base::SystemClock::shared());

    // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when the variable is unset or relative.
    static std::string homeTrashFolder();

    Result<std::string> trash(const std::string& path) override;
    std::optional<std::string> contains(const std::string& path) const override;
    Result<void> putBack(const std::string& trashed, const std::string& target) override;

    const std::string& homeTrash() const { return m_homeTrash; }

private:
    struct Place {
        std::string folder; // the Trash folder holding "files" and "info"
        std::string topdir; // empty for the home Trash: its info files hold absolute paths
    };
    Result<Place> placeFor(const std::string& path) const;

    std::string m_homeTrash;
    const base::Clock& m_clock;
};

} // namespace ostrel
