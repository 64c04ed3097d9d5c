// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace pelmora {

// The pop-up menu of recent project folders: each folder with a check mark on the current one,
// its name and, smaller and grey, its parent folder; a separator; "Choose folder…". Every item
// carries the index of its action as its tag. Main thread only.
class ProjectMenu final : public QObject {
public:
    static ProjectMenu& shared();

    // Builds the menu (the caller owns it); show() pops it up at the pointer.
    QMenu* build(const std::vector<std::filesystem::path>& projects, const std::optional<std::filesystem::path>& current,
                 const std::string& home, std::function<void(const std::filesystem::path&)> pick,
                 std::function<void()> choose);
    void show(const std::vector<std::filesystem::path>& projects, const std::optional<std::filesystem::path>& current,
              const std::string& home, std::function<void(const std::filesystem::path&)> pick, std::function<void()> choose);
    // Runs the action of the item with that tag; a tag out of range does nothing.
    void run(int tag);
    std::size_t actionCount() const { return m_actions.size(); }

    // A path inside the home folder with "~" in its place.
    static std::string shortPath(const std::string& path, const std::string& home);

private:
    std::vector<std::function<void()>> m_actions;
};

} // namespace pelmora
