// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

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

// The blocks a container's storage was cut from, or null when it came from the heap.
inline Blocks* blocksOf(const void* storage) noexcept { return *(static_cast<Blocks* const*>(storage) - 1); }
// Lets go of that many pieces of the blocks the storage was cut from at once.
void releasePieces(const void* storage, std::uint32_t pieces) noexcept;

// Memory of megabytes, for large pieces and the scratch of large documents, mapped on its own
// in huge pages where the system gives them: a wide object's members are read and written at
// scattered places, and with small pages nearly every such access first walks the page tables.
// Sizes are rounded up to whole huge pages; bytes becomes the size given.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
void* takeLarge(std::size_t& bytes);
void giveLarge(void* memory, std::size_t bytes) noexcept;

// For the parse's scratch arrays: the large ones in huge pages.
template <typename T> struct ScratchAllocator {
    using value_type = T;

    ScratchAllocator() noexcept = default;
    template <typename U> ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        std::size_t bytes = n * sizeof(T);
        if (bytes >= kHugePage)
            return static_cast<T*>(takeLarge(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kHugePage)
            giveLarge(p, bytes);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }
    template <typename U> bool operator==(const ScratchAllocator<U>&) const noexcept { return true; }
};

} // namespace ostrel::jsonarena
