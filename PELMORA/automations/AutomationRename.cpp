// SPDX-License-Identifier: MIT
// The rename step's patterns: the name a pattern gives each file, and the renames themselves.
#include "automations/AutomationRename.h"
#include "automations/AutomationText.h"

#include "actions/ActionFiles.h"
#include "actions/ContextPhrases.h"

#include <algorithm>

namespace pelmora::AutomationRename {

Targets targets(const std::vector<std::filesystem::path>& files, std::string_view typed,
                std::chrono::system_clock::time_point now) {
    Targets out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path& file = files[i];
        std::string name = renamed(file.filename().string(), typed, i + 1, now);
        // A name that would start with a dot hides the file: leading dots go.
        name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
        // Names the file system cannot take count as no name at all.
        if (name.empty() || name.find('\0') != std::string::npos || name.size() > 255)
            return {std::move(out.places), std::string(ContextPhrases::nameNeeded.text())};
        out.places.push_back(file.parent_path() / name);
    }
    return out;
}

base::Result<std::vector<std::filesystem::path>, std::string>
rename(const std::vector<std::filesystem::path>& files, std::string_view typed,
       std::chrono::system_clock::time_point now) {
    const Targets wanted = targets(files, typed, now);
    std::vector<std::filesystem::path> out;
    for (std::size_t i = 0; i < wanted.places.size(); ++i) {
        const std::filesystem::path& file = files[i];
        const std::filesystem::path& target = wanted.places[i];
        if (target == file) {
            out.push_back(file);
            continue;
        }
        auto placed = ActionFiles::place(file, target);
        if (!placed)
            return base::Failure{placed.error().description};
        out.push_back(placed.value());
    }
    if (wanted.failure)
        return base::Failure{*wanted.failure};
    return out;
}

std::string renamed(const std::string& filename, std::string_view typed, std::size_t n,
                     std::chrono::system_clock::time_point now) {
    const std::string pattern = automationTrimmed(typed).empty() ? std::string("{date} {name}") : std::string(typed);
    const std::filesystem::path file(filename);
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const std::string stem = extension.empty() ? filename : file.stem().string();
    std::string name = pattern;
    automationReplaceAll(name, "{name}", stem);
    automationReplaceAll(name, "{date}", automationDateText(now, "%Y-%m-%d"));
    automationReplaceAll(name, "{time}", automationDateText(now, "%H.%M"));
    automationReplaceAll(name, "{n}", std::to_string(n));
    automationReplaceAll(name, "/", "-");
    const bool hasExtension = name.find("{ext}") != std::string::npos;
    automationReplaceAll(name, "{ext}", extension);
    name = automationTrimmed(name);
    if (!hasExtension && !extension.empty() && !name.empty())
        name += "." + extension;
    return name;
}

bool hidesFiles(std::string_view pattern) {
    return renamed("file.pdf", pattern, 1, std::chrono::system_clock::now()).starts_with('.');
}

} // namespace pelmora::AutomationRename
