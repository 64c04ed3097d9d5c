// SPDX-License-Identifier: MIT
#include "automations/SeenFolders.h"

#include "Base/Files.h"
#include "OstrelCore/JSONValue.h"

#include <optional>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

SeenFolders::SeenFolders(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path SeenFolders::beside(const std::filesystem::path& automationsFile) {
    return automationsFile.parent_path() / "automations-folders.json";
}

void SeenFolders::read() {
    m_folders.clear();
    if (m_file.empty())
        return;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, error)))
        return;
    const auto text = base::readRegularFile(m_file);
    std::optional<JSONValue> parsed;
    if (text)
        if (auto value = JSONValue::parse(*text))
            parsed = std::move(*value);
    const JSONObject* object = parsed ? parsed->asObject() : nullptr;
    std::map<std::string, std::set<std::string>> folders;
    bool whole = object != nullptr;
    if (object)
        for (const auto& [folder, value] : *object) {
            const JSONArray* names = value.asArray();
            if (!names) {
                whole = false;
                break;
            }
            auto& seen = folders[folder];
            for (const JSONValue& name : *names) {
                const std::string* entry = name.asString();
                if (!entry) {
                    whole = false;
                    break;
                }
                seen.insert(*entry);
            }
        }
    if (!whole) {
        (void)base::setAside(m_file, base::SystemClock::shared());
        return;
    }
    m_folders = std::move(folders);
}

std::optional<std::set<std::string>> SeenFolders::of(const std::string& folder) const {
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return std::nullopt;
    return found->second;
}

void SeenFolders::remember(const std::string& folder, std::set<std::string> names) {
    auto [kept, added] = m_folders.try_emplace(folder);
    if (!added && kept->second == names)
        return;
    kept->second = std::move(names);
    write();
}

void SeenFolders::forget(const std::string& folder) {
    if (m_folders.erase(folder) > 0)
        write();
}

void SeenFolders::write() const {
    if (m_file.empty())
        return;
    JSONObject object;
    for (const auto& [folder, names] : m_folders) {
        JSONArray list;
        for (const std::string& name : names)
            list.push_back(JSONValue(name));
        object.set(folder, JSONValue(std::move(list)));
    }
    base::makePrivateFolders(m_file.parent_path());
    // A failed write leaves the last listing: the next start may tell a file twice, never lose one.
    (void)base::writeFileAtomically(m_file, JSONValue(std::move(object)).serialized(false), 0600);
}

} // namespace pelmora
