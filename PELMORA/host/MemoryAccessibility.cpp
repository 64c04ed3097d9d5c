// SPDX-License-Identifier: MIT
#include "host/MemoryAccessibility.h"

namespace pelmora {

namespace {

class MemoryElement final : public AXElementData {
public:
    MemoryElement(const void* owner, MemoryAccessibility::NodeId id, std::int32_t pid)
        : owner(owner), id(id), pid(pid) {}
    const void* owner;
    MemoryAccessibility::NodeId id;
    std::int32_t pid;
};

} // namespace

MemoryAccessibility::MemoryAccessibility() { m_systemWide = add(0); }

MemoryAccessibility::NodeId MemoryAccessibility::add(std::int32_t pid) {
    const NodeId id = m_next++;
    m_nodes[id].pid = pid;
    return id;
}

AXElement MemoryAccessibility::element(NodeId id) const {
    auto it = m_nodes.find(id);
    return std::make_shared<MemoryElement>(this, id, it == m_nodes.end() ? 0 : it->second.pid);
}

MemoryAccessibility::NodeId MemoryAccessibility::idOf(const AXElement& element) const {
    auto* mine = dynamic_cast<const MemoryElement*>(element.get());
    return (mine && mine->owner == this) ? mine->id : 0;
}

MemoryAccessibility::Node* MemoryAccessibility::find(const AXElement& element) {
    auto it = m_nodes.find(idOf(element));
    return it == m_nodes.end() ? nullptr : &it->second;
}

AXElement MemoryAccessibility::application(std::int32_t pid) {
    auto it = m_apps.find(pid);
    // An application that is not there still gets a handle; every read of it fails.
    return it != m_apps.end() ? element(it->second) : std::make_shared<MemoryElement>(this, 0, pid);
}

std::optional<AXValue> MemoryAccessibility::value(const AXElement& element, std::string_view attribute) {
    Node* n = find(element);
    if (!n)
        return std::nullopt;
    auto it = n->attributes.find(attribute);
    if (it == n->attributes.end())
        return std::nullopt;
    return it->second;
}

bool MemoryAccessibility::set(const AXElement& element, std::string_view attribute, const AXValue& value) {
    Node* n = find(element);
    if (!n || !n->writable.contains(attribute))
        return false;
    log.push_back("set " + std::to_string(idOf(element)) + " " + std::string(attribute));
    n->attributes.insert_or_assign(std::string(attribute), value);
    return true;
}

bool MemoryAccessibility::perform(const AXElement& element, std::string_view action) {
    Node* n = find(element);
    if (!n)
        return false;
    auto it = n->actions.find(action);
    if (it == n->actions.end())
        return false;
    log.push_back("perform " + std::to_string(idOf(element)) + " " + std::string(action));
    return it->second ? it->second() : true;
}

std::optional<std::int32_t> MemoryAccessibility::pid(const AXElement& element) {
    auto* mine = dynamic_cast<const MemoryElement*>(element.get());
    if (!mine || mine->owner != this || mine->pid == 0)
        return std::nullopt;
    return mine->pid;
}

std::optional<std::uint32_t> MemoryAccessibility::windowNumber(const AXElement& element) {
    Node* n = find(element);
    return n ? n->windowNumber : std::nullopt;
}

AXElement MemoryAccessibility::elementAt(Point p) {
    for (NodeId id : frontToBack) {
        auto it = m_nodes.find(id);
        if (it == m_nodes.end())
            continue;
        auto pos = it->second.attributes.find("AXPosition");
        auto size = it->second.attributes.find("AXSize");
        if (pos == it->second.attributes.end() || size == it->second.attributes.end())
            continue;
        const Point* o = pos->second.get<Point>();
        const Size* s = size->second.get<Size>();
        if (o && s && p.x >= o->x && p.x < o->x + s->width && p.y >= o->y && p.y < o->y + s->height)
            return element(id);
    }
    return nullptr;
}

bool MemoryAccessibility::activate(std::int32_t pid) {
    log.push_back("activate " + std::to_string(pid));
    return m_apps.contains(pid);
}

} // namespace pelmora
