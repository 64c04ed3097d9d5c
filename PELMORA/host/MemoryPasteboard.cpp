// SPDX-License-Identifier: MIT
#include "host/MemoryPasteboard.h"

#include <algorithm>
#include <utility>

namespace pelmora {

bool Pasteboard::cuttable(std::string_view type) {
    return type == text || type == rtf || type == html;
}

bool Pasteboard::Contents::wasCut(std::string_view type) const {
    return std::find(cut.begin(), cut.end(), type) != cut.end();
}

bool Pasteboard::Contents::offers(std::string_view type) const {
    return std::find(types.begin(), types.end(), type) != types.end();
}

void MemoryPasteboard::read(Chooser choose, std::function<void(std::optional<Contents>)> done, std::size_t keep) {
    ++reads;
    std::optional<Contents> contents;
    if (!silent) {
        contents.emplace();
        contents->types = types();
        contents->owner = owner;
        for (const std::string& type : choose(contents->types)) {
            const std::string* bytes = data(type);
            if (!bytes)
                continue;
            const std::uint64_t size = announced.contains(type) ? announced.at(type) : bytes->size();
            if (size > wholeLimit) {
                contents->refused = size;
                continue;
            }
            if (cuttable(type) && bytes->size() > keep) {
                contents->data.emplace(type, bytes->substr(0, keep));
                contents->cut.push_back(type);
                continue;
            }
            contents->data.emplace(type, *bytes);
        }
    }
    auto answer = [done = std::move(done), contents = std::move(contents)]() mutable { done(std::move(contents)); };
    if (holding)
        m_held.push_back(std::move(answer));
    else
        m_loop.post(std::move(answer));
}

void MemoryPasteboard::release() {
    for (auto& answer : std::exchange(m_held, {}))
        m_loop.post(std::move(answer));
}

void MemoryPasteboard::write(const Items& items) {
    m_items = items;
    ++m_count;
    for (const auto& watcher : m_watchers)
        m_loop.post([watcher] {
            if (auto changed = watcher.lock())
                (*changed)();
        });
}

std::shared_ptr<void> MemoryPasteboard::watch(std::function<void()> changed) {
    if (!tells)
        return {};
    std::erase_if(m_watchers, [](const auto& watcher) { return watcher.expired(); });
    auto handle = std::make_shared<std::function<void()>>(std::move(changed));
    m_watchers.push_back(handle);
    return handle;
}

const std::string* MemoryPasteboard::data(std::string_view type) const {
    for (const auto& [name, bytes] : m_items)
        if (name == type)
            return &bytes;
    return nullptr;
}

std::vector<std::string> MemoryPasteboard::types() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : m_items)
        names.push_back(name);
    return names;
}

} // namespace pelmora
