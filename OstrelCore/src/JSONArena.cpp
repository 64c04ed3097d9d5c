// SPDX-License-Identifier: MIT
#include "JSONArena.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace ostrel::jsonarena {

constinit thread_local Document* t_current = nullptr;

namespace {

constexpr std::size_t kWord = sizeof(void*);
constexpr std::size_t kSmallestBlock = 512;
// Below the C library's threshold for mapping memory afresh: on some virtual machines a page
// fault on new memory costs more than parsing the bytes that fill it.
constexpr std::size_t kBlock = 64u << 10;
// Each thread keeps up to this many free blocks (4 MB) for its next documents; none under the
// address sanitizer, so that it sees every use of a released block.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kKeptBlocks = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kKeptBlocks = 0;
#else
constexpr std::size_t kKeptBlocks = 64;
#endif
#else
constexpr std::size_t kKeptBlocks = 64;
#endif

// What the parse holds the blocks by until it closes: more than it could ever cut, so pieces
// released during the parse never bring the count to zero.
constexpr std::int64_t kParseHold = std::int64_t{1} << 62;

constexpr std::size_t roundedUp(std::size_t bytes) noexcept { return (bytes + kWord - 1) & ~(kWord - 1); }

// Free blocks of this thread: standard ones, and one of a large piece. Plain data, so it can still
// be reached while other thread-local objects (documents among them) are destroyed at thread
// exit; the guard empties it.
struct KeptBlocks {
    void* head;
    std::size_t count;
    bool closed;
    // A large piece's block, kept for the next piece it fits: one from the C library, given
    // back, makes it merge every small chunk freed since (a document's keys), and a mapped one
    // would be mapped and its pages faulted in afresh.
    void* large;
    std::size_t largeBytes;
};
thread_local KeptBlocks t_kept = {nullptr, 0, false, nullptr, 0};

// The sizes of block kept for large pieces; one is used again for a piece of half its size or more.
constexpr std::size_t kLargeKeptFrom = std::size_t{1} << 20;
constexpr std::size_t kLargeKeptUpTo = std::size_t{16} << 20;

void deleteBytes(void* block, std::size_t bytes) noexcept;

struct KeptBlocksGuard {
    ~KeptBlocksGuard()
    {
        t_kept.closed = true;
        while (t_kept.head) {
            void* next = *static_cast<void**>(t_kept.head);
            ::operator delete(t_kept.head);
            t_kept.head = next;
        }
        t_kept.count = 0;
        if (t_kept.large)
            deleteBytes(t_kept.large, t_kept.largeBytes);
        t_kept.large = nullptr;
    }
};

void emptiedAtThreadExit() noexcept
{
    thread_local KeptBlocksGuard guard;
    (void)guard;
}

void* takeBlock()
{
    if (void* block = t_kept.head) {
        t_kept.head = *static_cast<void**>(block);
        --t_kept.count;
        return block;
    }
    return ::operator new(kBlock);
}

void giveBlock(void* block) noexcept
{
    if (t_kept.closed || t_kept.count >= kKeptBlocks) {
        ::operator delete(block);
        return;
    }
    emptiedAtThreadExit();
    *static_cast<void**>(block) = t_kept.head;
    t_kept.head = block;
    ++t_kept.count;
}

// A block of at least the bytes asked for; bytes becomes its size.
void* takeBytes(std::size_t& bytes)
{
    if (bytes == kBlock)
        return takeBlock();
    if (t_kept.large && t_kept.largeBytes >= bytes && t_kept.largeBytes / 2 <= bytes) {
        void* block = t_kept.large;
        bytes = t_kept.largeBytes;
        t_kept.large = nullptr;
        return block;
    }
    if (bytes >= kHugePage)
        return takeLarge(bytes);
    return ::operator new(bytes);
}

// Blocks of a huge page and more were mapped on their own (takeLarge rounds them up).
void deleteBytes(void* block, std::size_t bytes) noexcept
{
    if (bytes >= kHugePage)
        giveLarge(block, bytes);
    else
        ::operator delete(block);
}

void giveBytes(void* block, std::size_t bytes) noexcept
{
    if (bytes == kBlock) {
        giveBlock(block);
    } else if (bytes >= kLargeKeptFrom && bytes <= kLargeKeptUpTo && !t_kept.closed && kKeptBlocks > 0) {
        emptiedAtThreadExit();
        if (t_kept.large)
            deleteBytes(t_kept.large, t_kept.largeBytes);
        t_kept.large = block;
        t_kept.largeBytes = bytes;
    } else {
        deleteBytes(block, bytes);
    }
}

} // namespace

// The blocks of one document, chained; this header sits at the start of the first one. Each
// piece is preceded by a word pointing here (the word is null for pieces from the heap).
class Blocks {
public:
    static Blocks* make(std::size_t firstBytes)
    {
        void* block = takeBytes(firstBytes);
        return new (block) Blocks(firstBytes);
    }

    void* cut(std::size_t bytes)
    {
        const std::size_t need = roundedUp(bytes) + kWord;
        char* at = m_next;
        if (static_cast<std::size_t>(m_end - m_next) >= need) {
            m_next += need;
        } else if (need > kBlock / 4) {
            // A large piece gets a block of its own, and the current block stays in use.
            at = extraBlock(need + kExtraHeader);
        } else {
            at = extraBlock(kBlock);
            m_next = at + need;
            m_end = at - kExtraHeader + kBlock;
        }
        auto* piece = reinterpret_cast<Blocks**>(at);
        *piece = this;
        ++m_cut;
        return piece + 1;
    }

    // The parse is over: the pieces cut so far become the holds, and the parse's own goes.
    void close() noexcept
    {
        const std::int64_t change = m_cut - kParseHold;
        if (m_holds.fetch_add(change, std::memory_order_acq_rel) + change == 0)
            destroy();
    }

    void release(std::int64_t pieces = 1) noexcept
    {
        if (m_holds.fetch_sub(pieces, std::memory_order_acq_rel) == pieces)
            destroy();
    }

private:
    struct Extra {
        Extra* next;
        std::size_t bytes;
    };

    explicit Blocks(std::size_t firstBytes) noexcept
        : m_firstBytes(firstBytes), m_next(reinterpret_cast<char*>(this) + roundedUp(sizeof(Blocks))),
          m_end(reinterpret_cast<char*>(this) + firstBytes)
    {
    }

    static constexpr std::size_t kExtraHeader = roundedUp(sizeof(Extra));

    // A block of the given size, header included; returns where its pieces start.
    char* extraBlock(std::size_t bytes)
    {
        auto* extra = static_cast<Extra*>(takeBytes(bytes));
        extra->next = m_extra;
        extra->bytes = bytes;
        m_extra = extra;
        return reinterpret_cast<char*>(extra) + kExtraHeader;
    }

    void destroy() noexcept
    {
        for (Extra* extra = m_extra; extra;) {
            Extra* next = extra->next;
            giveBytes(extra, extra->bytes);
            extra = next;
        }
        const std::size_t firstBytes = m_firstBytes;
        this->~Blocks();
        giveBytes(static_cast<void*>(this), firstBytes);
    }

    std::atomic<std::int64_t> m_holds{kParseHold};
    std::int64_t m_cut = 0;
    std::size_t m_firstBytes;
    char* m_next;
    char* m_end;
    Extra* m_extra = nullptr;
};

Document::~Document()
{
    if (m_blocks)
        m_blocks->close();
}

void* Document::cut(std::size_t bytes)
{
    if (!m_blocks) {
        // Containers take several times the room of their text; small documents get a block
        // about their size (kept alive for as long as any part of the document is), larger
        // ones standard blocks.
        const std::size_t first = std::clamp(roundedUp(m_textBytes * 4), kSmallestBlock, kBlock);
        m_blocks = Blocks::make(std::max(first, roundedUp(sizeof(Blocks)) + roundedUp(bytes) + kWord));
    }
    return m_blocks->cut(bytes);
}

void* cut(Document& document, std::size_t bytes) { return document.cut(bytes); }

void* takeLarge(std::size_t& bytes)
{
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // Mapped one huge page longer, so that what is kept can start on a huge page's boundary.
    void* mapped = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin)
        ::munmap(mapped, aligned - begin);
    if (const std::size_t after = kHugePage - (aligned - begin))
        ::munmap(reinterpret_cast<void*>(aligned + bytes), after);
    // Only advice: where huge pages are off or used up, the memory has small ones.
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void giveLarge(void* memory, std::size_t bytes) noexcept
{
    ::munmap(memory, (bytes + kHugePage - 1) & ~(kHugePage - 1));
}

void release(Blocks* blocks) noexcept { blocks->release(); }

void releasePieces(const void* storage, std::uint32_t pieces) noexcept { blocksOf(storage)->release(pieces); }

} // namespace ostrel::jsonarena
