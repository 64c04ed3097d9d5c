// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Tool.h>

#include <memory>
#include <vector>

namespace ostrel {

class MemoryStore;

// memory.remember, memory.recall and memory.forget over the long-term memory store. A memory
// remembered while the task is tainted is stored as untrusted; recalling one marks the result
// untrusted. Remembering can be undone; forgetting cannot.
class MemoryTools {
public:
    MemoryTools() = delete;
    static std::vector<std::shared_ptr<Tool>> make(std::shared_ptr<MemoryStore> memory);
};

} // namespace ostrel
