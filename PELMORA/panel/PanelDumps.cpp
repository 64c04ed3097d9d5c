// SPDX-License-Identifier: MIT
#include "panel/PanelDumps.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

std::vector<std::pair<std::string, PanelDumps::Writer>>& writers() {
    static std::vector<std::pair<std::string, PanelDumps::Writer>> list;
    return list;
}

} // namespace

void PanelDumps::add(std::string name, Writer writer) {
    auto& list = writers();
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
    if (found != list.end())
        found->second = std::move(writer);
    else
        list.emplace_back(std::move(name), std::move(writer));
}

bool PanelDumps::has(const std::string& name) {
    const auto& list = writers();
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
}

bool PanelDumps::writeAll(const std::filesystem::path& folder) {
    bool ok = true;
    for (const auto& [name, writer] : writers())
        if (writer && !writer(folder))
            ok = false;
    return ok;
}

} // namespace pelmora
