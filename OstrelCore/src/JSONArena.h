// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ostrel::jsonarena {

// The arena of one parse. Containers built while a Scope is open take their storage from it;
// its blocks are made on the first such container, sized from the text, and outlive the parse
// for as long as any piece of them is in use.
class Document {
public:
    explicit Document(std::size_t textBytes) noexcept : m_textBytes(textBytes) {}
    // Only the tiniest texts (a container or two) are left to the C library's per-thread caches;
    // from a few records up one block with counted pieces is quicker.
    bool worthBlocks() const noexcept { return m_textBytes >= 256; }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // From here on only the pieces hold the blocks.
    ~Document();

    void* cut(std::size_t bytes);

private:
    std::size_t m_textBytes;
    Blocks* m_blocks = nullptr;
};

// Container storage allocated on this thread while a scope is open comes from the document.
class Scope {
public:
    explicit Scope(Document& document) noexcept : m_previous(t_current)
    {
        if (document.worthBlocks())
            t_current = &document;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { t_current = m_previous; }

private:
    Document* m_previous;
};

} // namespace ostrel::jsonarena
