// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// Elements kept in memory, built by tests or used where the desktop offers no element tree.
// A node has attributes (some writable) and actions; element values refer to nodes by number,
// so parent and child links make no ownership cycles. Every write and action is logged.
class MemoryAccessibility final : public AccessibilityHost {
public:
    using NodeId = std::uint64_t; // 0 is no node: every read of it fails

    struct Node {
        std::int32_t pid = 0;
        std::map<std::string, AXValue, std::less<>> attributes;
        std::set<std::string, std::less<>> writable;
        std::map<std::string, std::function<bool()>, std::less<>> actions;
        std::optional<std::uint32_t> windowNumber;
    };

    MemoryAccessibility();

    NodeId add(std::int32_t pid);
    Node& node(NodeId id) { return m_nodes.at(id); }
    void remove(NodeId id) { m_nodes.erase(id); }
    AXElement element(NodeId id) const;
    // The node behind a handle made by this host; 0 for anything else.
    NodeId idOf(const AXElement& element) const;
    void setApplication(std::int32_t pid, NodeId id) { m_apps[pid] = id; }

    bool isTrusted = true;
    std::vector<NodeId> frontToBack; // hit-testing order of elementAt
    std::vector<std::string> log;    // "set <id> <attribute>", "perform <id> <action>", "activate <pid>"

    bool trusted() override { return isTrusted; }
    AXElement systemWide() override { return element(m_systemWide); }
    AXElement application(std::int32_t pid) override;
    std::optional<AXValue> value(const AXElement& element, std::string_view attribute) override;
    bool set(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    bool perform(const AXElement& element, std::string_view action) override;
    std::optional<std::int32_t> pid(const AXElement& element) override;
    std::optional<std::uint32_t> windowNumber(const AXElement& element) override;
    AXElement elementAt(Point topLeftConvention) override;
    bool activate(std::int32_t pid) override;

private:
    Node* find(const AXElement& element);

    std::map<NodeId, Node> m_nodes;
    std::map<std::int32_t, NodeId> m_apps;
    NodeId m_next = 1;
    NodeId m_systemWide = 0;
};

} // namespace pelmora
