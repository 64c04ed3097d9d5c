// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentEffort.h"
#include "agents/AgentTime.h"

#include <Base/Clock.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Which editor of the VS Code family (VS Code or Cursor) last had a folder open, from the
// editors' own workspace storage under the configuration folder. Read only, at most once a
// minute. Thread-safe.
class EditorWorkspaces {
public:
    // configRoot holds the editors' folders ("Code", "Cursor"), normally ~/.config.
    EditorWorkspaces(std::string configRoot, const base::Clock& clock);

    // The one instance over $HOME/.config and the system clock.
    static EditorWorkspaces& shared();

    // vscode or cursor when the storage decides, else fallback. Only asks the storage for a
    // folder and a fallback of the VS Code family.
    AgentSurface surface(const std::optional<std::string>& folder, AgentSurface fallback);
    // The editor's most recently used workspace folder.
    std::optional<std::string> current(AgentSurface surface);

    // The path of a "file:" URL with its escapes decoded; none for any other text.
    static std::optional<std::string> filePath(std::string_view url);

private:
    struct Entry {
        std::string path;
        AgentDate used = kDistantPast;
    };
    void refresh();
    std::vector<Entry> load(const std::string& editorFolder) const;

    std::string m_configRoot;
    const base::Clock& m_clock;
    std::mutex m_lock;
    std::map<AgentSurface, std::vector<Entry>> m_folders;
    AgentDate m_loaded = kDistantPast;
};

} // namespace pelmora
