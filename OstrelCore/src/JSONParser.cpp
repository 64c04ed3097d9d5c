// SPDX-License-Identifier: MIT
#include "JSONArena.h"
#include "KeySort.h"
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace ostrel {

namespace {

// A key read but not yet stored: where its text is, in the input (when it has no escapes) or
// in the decoded-key buffer.
struct PendingKey {
    std::size_t offset;
    std::size_t length;
    bool decoded;
};

// One cache line each: wide objects read them out of order.
struct alignas(64) PendingMember {
    PendingKey key;
    JSONValue value;
};
static_assert(sizeof(PendingMember) == 64);

// Members past which an object is put in key order by the path for wide objects.
constexpr std::size_t wideObject = 256;

} // namespace

using PendingMembers = std::vector<PendingMember, jsonarena::ScratchAllocator<PendingMember>>;
using Slots = std::vector<keysort::Slot, jsonarena::ScratchAllocator<keysort::Slot>>;

// Scratch space a parse works in, kept per thread so its capacity is reused.
struct JSONParseScratch {
    std::vector<JSONValue> elements;
    PendingMembers members;
    std::string keys;
    Slots slots;
    Slots sortBuffer;
    std::string text;
};

// A recursive-descent reader. Children are collected on scratch stacks shared by the whole
// parse and moved into exactly sized containers when their parent closes, so a document costs
// one allocation per container and per long string. Keys stay in the input text until their
// object closes; its members are then built in key order, so the keys' own allocations follow
// that order too and later reading or freeing them walks memory forward.
class JSONParser {
public:
    JSONParser(std::string_view text, JSONParseScratch& scratch, jsonarena::Document& arena, const JSONKeep* keep = nullptr)
        : m_keep(keep), m_arena(arena), m_begin(reinterpret_cast<const unsigned char*>(text.data())), m_p(m_begin), m_end(m_begin + text.size()),
          m_elements(scratch.elements), m_members(scratch.members), m_keys(scratch.keys), m_slots(scratch.slots), m_sortBuffer(scratch.sortBuffer), m_text(scratch.text)
    {
    }

    Result<JSONValue> run(std::string_view text)
    {
        skipSpace();
        if (parseValue({Target::root, 0}, 0, m_keep)) {
            skipSpace();
            if (m_p == m_end)
                return std::move(m_root);
            fail("unexpected text after the value");
        }
        // Nesting beyond the limit is what gets reported, whatever else is wrong with the text.
        if (m_tooDeep || JSONValue::nestingDepth(text) > JSONValue::maxDepth)
            return OstrelError::invalidValue("JSON nested more than 512 levels deep");
        return OstrelError::failed("JSON text is not valid: " + std::string(m_error) + " at byte "
                                       + std::to_string(m_errorAt - m_begin),
                                   false);
    }

private:
    bool fail(const char* message)
    {
        if (!m_error) {
            m_error = message;
            m_errorAt = m_p;
        }
        return false;
    }

    void skipSpace() noexcept
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char* word, std::size_t length)
    {
        if (static_cast<std::size_t>(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            return fail("unexpected character");
        m_p += length;
        return true;
    }

    // Where a value being read goes: the result, or a place on a scratch stack, found again by
    // its index once the value's own children (which may make the stack move) are read.
    struct Target {
        enum Kind : std::uint8_t { root, element, member } kind;
        std::size_t index;
    };

    JSONValue& resolve(Target target) noexcept
    {
        switch (target.kind) {
        case Target::root: return m_root;
        case Target::element: return m_elements[target.index];
        default: return m_members[target.index].value;
        }
    }

    // Reads a value into the target, which holds null; of an object (or the objects in an
    // array) only what `keep` lists, when there is one.
    bool parseValue(Target target, int depth, const JSONKeep* keep = nullptr)
    {
        if (m_p == m_end)
            return fail("expected a value");
        switch (*m_p) {
        case '{':
            return parseObject(target, depth + 1, keep);
        case '[':
            return parseArray(target, depth + 1, keep);
        default:
            return parseScalar(resolve(target));
        }
    }

    // Checks a value as parseValue() would read it, failing where that would, and builds
    // nothing.
    bool skipValue(int depth)
    {
        if (m_p == m_end)
            return fail("expected a value");
        switch (*m_p) {
        case '{':
            return skipContainer(depth + 1, '}');
        case '[':
            return skipContainer(depth + 1, ']');
        case '"': {
            const unsigned char* raw = nullptr;
            m_text.clear();
            return readString(m_text, raw);
        }
        default: {
            JSONValue scalar; // a number or a literal: nothing to free
            return parseScalar(scalar);
        }
        }
    }

    bool skipContainer(int depth, char close)
    {
        if (!enter(depth))
            return false;
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            return true;
        }
        const bool object = close == '}';
        for (;;) {
            if (object) {
                if (m_p == m_end || *m_p != '"')
                    return fail("expected a key");
                const unsigned char* raw = nullptr;
                m_text.clear();
                if (!readString(m_text, raw))
                    return false;
                skipSpace();
                if (m_p == m_end || *m_p != ':')
                    return fail("expected ':'");
                ++m_p;
                skipSpace();
            }
            if (!skipValue(depth))
                return false;
            skipSpace();
            if (m_p == m_end)
                return fail(object ? "unterminated object" : "unterminated array");
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                continue;
            }
            if (*m_p == close) {
                ++m_p;
                return true;
            }
            return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }

    bool parseScalar(JSONValue& out)
    {
        if (m_p == m_end)
            return fail("expected a value");
        switch (*m_p) {
        case '"': {
            // Text with escapes is decoded into scratch first, so the value is made once at its
            // exact size rather than grown.
            const unsigned char* raw = nullptr;
            m_text.clear();
            if (!readString(m_text, raw))
                return false;
            if (raw)
                makeString(out, reinterpret_cast<const char*>(raw), static_cast<std::size_t>(m_p - 1 - raw));
            else
                makeString(out, m_text.data(), m_text.size());
            return true;
        }
        case 't':
            out.setBool(true);
            return literal("true", 4);
        case 'f':
            out.setBool(false);
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return parseNumber(out);
        default:
            return fail("expected a value");
        }
    }

    // Values being read start as null, which needs no release.
    static void makeString(JSONValue& out, const char* text, std::size_t length)
    {
        new (&out.m_string) std::string(text, length);
        out.m_kind = JSONValue::Kind::string;
    }

    static bool opensContainer(const unsigned char* p, const unsigned char* end) noexcept
    {
        return p < end && (*p == '{' || *p == '[');
    }

    bool enter(int depth)
    {
        if (depth > JSONValue::maxDepth) {
            m_tooDeep = true;
            return fail("nested too deep");
        }
        ++m_p;
        skipSpace();
        return true;
    }

    bool parseArray(Target target, int depth, const JSONKeep* keep)
    {
        if (!enter(depth))
            return false;
        const std::size_t base = m_elements.size();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            resolve(target).becomeArray();
            return true;
        }
        for (;;) {
            if (opensContainer(m_p, m_end)) {
                const std::size_t at = m_elements.size();
                m_elements.emplace_back();
                if (!parseValue({Target::element, at}, depth, keep))
                    return unwindElements(base);
            } else if (!parseScalar(m_elements.emplace_back())) {
                return unwindElements(base);
            }
            skipSpace();
            if (m_p == m_end)
                return unwindElements(base, "unterminated array");
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                break;
            }
            return unwindElements(base, "expected ',' or ']'");
        }
        {
            jsonarena::Scope scope(m_arena);
            resolve(target).becomeArray(std::make_move_iterator(m_elements.begin() + static_cast<std::ptrdiff_t>(base)),
                                          std::make_move_iterator(m_elements.end()));
        }
        m_elements.resize(base);
        countArrayPieces(resolve(target));
        return true;
    }

    // A string kept within the value itself, which owns no memory.
    static bool localString(const std::string& s) noexcept
    {
        const auto data = reinterpret_cast<std::uintptr_t>(s.data());
        const auto self = reinterpret_cast<std::uintptr_t>(&s);
        return data >= self && data < self + sizeof(std::string);
    }

    // Whether the value owns nothing but pieces of the blocks (adding them to the count).
    static bool onlyPieces(const JSONValue& value, jsonarena::Blocks* blocks, std::uint64_t& pieces) noexcept
    {
        const void* storage = nullptr;
        switch (value.m_kind) {
        case JSONValue::Kind::string: return localString(value.m_string);
        case JSONValue::Kind::array: storage = value.m_array.data(); break;
        case JSONValue::Kind::object: storage = value.m_object.m_members.data(); break;
        default: return true;
        }
        if (!storage)
            return true;
        if (!value.m_pieces || jsonarena::blocksOf(storage) != blocks)
            return false;
        pieces += value.m_pieces;
        return true;
    }

    // Marks a container just built whose whole content can be let go of at once (see m_pieces).
    static void countArrayPieces(JSONValue& value) noexcept
    {
        const JSONArray& elements = value.m_array;
        if (!elements.data())
            return;
        jsonarena::Blocks* blocks = jsonarena::blocksOf(elements.data());
        if (!blocks)
            return;
        std::uint64_t pieces = 1;
        for (const JSONValue& element : elements)
            if (!onlyPieces(element, blocks, pieces))
                return;
        if (pieces <= UINT32_MAX)
            value.m_pieces = static_cast<std::uint32_t>(pieces);
    }

    static void countObjectPieces(JSONValue& value) noexcept
    {
        const auto& members = value.m_object.m_members;
        if (!members.data())
            return;
        jsonarena::Blocks* blocks = jsonarena::blocksOf(members.data());
        if (!blocks)
            return;
        std::uint64_t pieces = 1;
        for (const auto& [key, member] : members)
            if (!localString(key) || !onlyPieces(member, blocks, pieces))
                return;
        if (pieces <= UINT32_MAX)
            value.m_pieces = static_cast<std::uint32_t>(pieces);
    }

    bool unwindElements(std::size_t base, const char* message = nullptr)
    {
        m_elements.resize(base);
        return message ? fail(message) : false;
    }

    bool unwindMembers(std::size_t base, std::size_t keysBase, const char* message = nullptr)
    {
        m_members.resize(base);
        m_keys.resize(keysBase);
        return message ? fail(message) : false;
    }

    std::string_view keyText(const PendingKey& key) const noexcept
    {
        const char* data = key.decoded ? m_keys.data() : reinterpret_cast<const char*>(m_begin);
        return {data + key.offset, key.length};
    }

    bool parseObject(Target target, int depth, const JSONKeep* keep)
    {
        if (!enter(depth))
            return false;
        const std::size_t base = m_members.size();
        const std::size_t keysBase = m_keys.size();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            resolve(target).becomeObject();
            return true;
        }
        for (;;) {
            if (m_p == m_end || *m_p != '"')
                return unwindMembers(base, keysBase, "expected a key");
            PendingMember& member = m_members.emplace_back();
            const std::size_t at = m_members.size() - 1;
            const std::size_t decodedFrom = m_keys.size();
            const unsigned char* raw = nullptr;
            if (!readString(m_keys, raw))
                return unwindMembers(base, keysBase);
            if (raw)
                member.key = {static_cast<std::size_t>(raw - m_begin), static_cast<std::size_t>(m_p - 1 - raw), false};
            else
                member.key = {decodedFrom, m_keys.size() - decodedFrom, true};
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return unwindMembers(base, keysBase, "expected ':'");
            ++m_p;
            skipSpace();
            const JSONKeep::Member* kept = keep ? keep->find(keyText(member.key)) : nullptr;
            if (keep && !kept) {
                if (!skipValue(depth))
                    return unwindMembers(base, keysBase);
                m_members.pop_back();
                m_keys.resize(decodedFrom);
            } else if (opensContainer(m_p, m_end)) {
                if (!parseValue({Target::member, at}, depth, kept ? kept->keep : nullptr))
                    return unwindMembers(base, keysBase);
            } else if (!parseScalar(member.value)) {
                return unwindMembers(base, keysBase);
            }
            skipSpace();
            if (m_p == m_end)
                return unwindMembers(base, keysBase, "unterminated object");
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            return unwindMembers(base, keysBase, "expected ',' or '}'");
        }
        JSONValue& built = resolve(target);
        buildObject(built.becomeObject(), m_members.data() + base, m_members.size() - base);
        countObjectPieces(built);
        m_members.resize(base);
        m_keys.resize(keysBase);
        return true;
    }

    // a < b in byte order, eight bytes a step: keys are short, and a library call per pair
    // costs more than the comparison.
    static bool keyBefore(std::string_view a, std::string_view b) noexcept
    {
        const std::size_t n = std::min(a.size(), b.size());
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t x = keysort::bigEndianWord(reinterpret_cast<const unsigned char*>(a.data() + i));
            const std::uint64_t y = keysort::bigEndianWord(reinterpret_cast<const unsigned char*>(b.data() + i));
            if (x != y)
                return x < y;
        }
        for (; i < n; ++i) {
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return a.size() < b.size();
    }

    void reserveInArena(std::vector<JSONObject::Member>& members, std::size_t count)
    {
        jsonarena::Scope scope(m_arena);
        members.reserve(count);
    }

    // Stores the members in key order, each key once, the later of equal keys winning.
    void buildObject(JSONObject& object, PendingMember* pending, std::size_t count)
    {
        auto& members = object.m_members;
        bool ordered = true;
        for (std::size_t i = 1; i < count && ordered; ++i)
            ordered = keyBefore(keyText(pending[i - 1].key), keyText(pending[i].key));
        if (ordered) {
            reserveInArena(members, count);
            for (std::size_t i = 0; i < count; ++i)
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(keyText(pending[i].key)),
                                     std::forward_as_tuple(std::move(pending[i].value)));
            return;
        }
        if (count > wideObject) {
            buildWide(members, pending, count);
            return;
        }
        keysort::sortedPositions(
            count, [this, pending](std::size_t i) { return keyText(pending[i].key); }, m_slots);
        // Key order is scattered through the input: fetch each pending member well ahead, and
        // its key text once the member has arrived.
        const std::size_t kept = m_slots.size();
        reserveInArena(members, kept);
        for (std::size_t i = 0; i < kept; ++i) {
            if (i + 8 < kept)
                __builtin_prefetch(pending + m_slots[i + 8].index);
            if (i + 4 < kept)
                __builtin_prefetch(keyText(pending[m_slots[i + 4].index].key).data());
            PendingMember& member = pending[m_slots[i].index];
            members.emplace_back(std::piecewise_construct, std::forward_as_tuple(keyText(member.key)),
                                 std::forward_as_tuple(std::move(member.value)));
        }
    }

    // Wide objects put in key order: the prefix all keys share is left out of the sort, and a key
    // whose rest fits in its slot is written from the slot, so only the pending members are read
    // at scattered places, each fetched well ahead of its turn. Kept out of line so that the
    // code every small object goes through stays as compact as it was.
    [[gnu::noinline]] void buildWide(std::vector<JSONObject::Member>& members, PendingMember* pending,
                                     std::size_t count)
    {
        const std::string_view first = keyText(pending[0].key);
        std::size_t common = first.size();
        for (std::size_t i = 1; i < count && common; ++i)
            common = sharedLength(first, keyText(pending[i].key), common);
        keysort::sortedPositionsWide(
            count, [this, pending, common](std::size_t i) { return keyText(pending[i].key).substr(common); }, m_slots,
            m_sortBuffer);
        constexpr std::size_t ahead = 16;
        constexpr std::size_t room = 64;
        const bool fromSlots = common + 16 <= room;
        char buffer[room];
        if (fromSlots)
            std::memcpy(buffer, first.data(), common);
        const std::size_t kept = m_slots.size();
        reserveInArena(members, kept);
        for (std::size_t i = 0; i < kept; ++i) {
            if (i + ahead < kept) {
                __builtin_prefetch(pending + m_slots[i + ahead].index);
            }
            const keysort::Slot& slot = m_slots[i];
            std::string_view key;
            if (fromSlots && slot.length <= 16) {
                keysort::writeSlotBytes(slot, buffer + common);
                key = {buffer, common + slot.length};
            } else {
                key = keyText(pending[slot.index].key);
            }
            members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                 std::forward_as_tuple(std::move(pending[slot.index].value)));
        }
    }

    // How many of the first `limit` bytes a and b share.
    static std::size_t sharedLength(std::string_view a, std::string_view b, std::size_t limit) noexcept
    {
        const std::size_t n = std::min({a.size(), b.size(), limit});
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) {
                const std::uint64_t differing = x ^ y;
                const std::size_t at = std::endian::native == std::endian::little
                                           ? static_cast<std::size_t>(std::countr_zero(differing)) / 8
                                           : static_cast<std::size_t>(std::countl_zero(differing)) / 8;
                return i + at;
            }
        }
        while (i < n && a[i] == b[i])
            ++i;
        return i;
    }

    void skipPlain() noexcept { m_p = utf8::skipPlainJSON(m_p, m_end); }

    // Reads the string at m_p (its opening quote). Most strings have no escapes: then raw is
    // set to the text in the input, which ends before the closing quote at m_p - 1, and out is
    // left alone; otherwise the decoded text is appended to out.
    bool readString(std::string& out, const unsigned char*& raw)
    {
        ++m_p; // opening quote
        const unsigned char* start = m_p;
        for (;;) {
            skipPlain();
            if (m_p == m_end)
                return fail("unterminated string");
            const unsigned char c = *m_p;
            if (c == '"') {
                raw = start;
                ++m_p;
                return true;
            }
            if (c < 0x80)
                break;
            const std::size_t n = utf8::sequenceLength(m_p, m_end);
            if (n == 0)
                return fail("invalid UTF-8");
            m_p += n;
        }
        return readEscaped(out, start);
    }

    // Past plain characters and well-formed multi-byte sequences.
    void skipText() noexcept
    {
        for (;;) {
            skipPlain();
            if (m_p == m_end || *m_p < 0x80)
                return;
            const std::size_t n = utf8::sequenceLength(m_p, m_end);
            if (n == 0)
                return;
            m_p += n;
        }
    }

    // The rest of a string that has escapes, decoded onto out; start is where its text began.
    bool readEscaped(std::string& out, const unsigned char* start)
    {
        for (;;) {
            skipText();
            out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
            if (m_p == m_end)
                return fail("unterminated string");
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                // The one-character escapes, most of them in practice, without the full decoder.
                if (m_end - m_p >= 2) {
                    if (const char simple = kSimpleEscapes[m_p[1]]) {
                        out.push_back(simple);
                        m_p += 2;
                        start = m_p;
                        continue;
                    }
                }
                char buffer[4];
                char* w = buffer;
                if (!decodeEscape(w))
                    return false;
                out.append(buffer, static_cast<std::size_t>(w - buffer));
                start = m_p;
                continue;
            }
            if (c < 0x20)
                return fail("control character in string");
            return fail("invalid UTF-8");
        }
    }

    // What each one-character escape stands for; zero for every other character.
    static constexpr auto kSimpleEscapes = [] {
        std::array<char, 256> table{};
        table['"'] = '"';
        table['\\'] = '\\';
        table['/'] = '/';
        table['b'] = '\b';
        table['f'] = '\f';
        table['n'] = '\n';
        table['r'] = '\r';
        table['t'] = '\t';
        return table;
    }();

    bool hex4(std::uint32_t& out)
    {
        if (m_end - m_p < 4)
            return fail("bad \\u escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = m_p[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return fail("bad \\u escape");
        }
        m_p += 4;
        out = v;
        return true;
    }

    // Decodes the escape at m_p (its backslash) into w, at most four bytes.
    bool decodeEscape(char*& w)
    {
        ++m_p; // backslash
        if (m_p == m_end)
            return fail("unterminated string");
        const unsigned char c = *m_p++;
        if (const char simple = kSimpleEscapes[c]) {
            *w++ = simple;
            return true;
        }
        if (c != 'u') {
            --m_p;
            return fail("bad escape");
        }
        std::uint32_t cp = 0;
        if (!hex4(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail("lone surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return fail("lone surrogate in \\u escape");
            m_p += 2;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("lone surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp < 0x80) {
            *w++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *w++ = static_cast<char>(0xC0 | (cp >> 6));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        return true;
    }

    static bool digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

    // Reads a run of digits into the accumulated value; past 19 digits it wraps, and callers
    // then leave it unused.
    const unsigned char* digitsInto(const unsigned char* p, std::uint64_t& value) const noexcept
    {
        while (p < m_end && static_cast<unsigned>(*p - '0') < 10) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        return p;
    }

    bool parseNumber(JSONValue& out)
    {
        const unsigned char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !digit(*m_p))
            return fail("bad number");
        // The digits of integer and fraction as one integer, exact while there are at most 19,
        // so common numbers need no second pass.
        std::uint64_t mantissa = 0;
        std::ptrdiff_t intDigits = 0;
        if (*m_p == '0') {
            ++m_p;
        } else {
            const unsigned char* from = m_p;
            m_p = digitsInto(m_p, mantissa);
            intDigits = m_p - from;
        }
        std::ptrdiff_t fractionDigits = 0;
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            const unsigned char* from = m_p;
            m_p = digitsInto(m_p, mantissa);
            fractionDigits = m_p - from;
            if (fractionDigits == 0)
                return fail("bad number");
        }
        std::uint64_t exponent = 0;
        bool negativeExponent = false;
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                negativeExponent = *m_p++ == '-';
            const unsigned char* from = m_p;
            m_p = digitsInto(m_p, exponent);
            if (m_p == from)
                return fail("bad number");
            if (m_p - from > 5)
                exponent = 100000; // only its size matters; the slow path reads the text
        }
        if (integral) {
            // 19 digits always fit in 64 bits; 20 never fit in a signed integer.
            if (intDigits < 19 || (intDigits == 19 && mantissa <= static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))) {
                out.setInt(negative ? static_cast<std::int64_t>(0 - mantissa)
                                                          : static_cast<std::int64_t>(mantissa));
                return true;
            }
        } else if (intDigits + fractionDigits <= 15) {
            // Both the digits and the power of ten are exact doubles, so one multiplication or
            // division rounds correctly, as the full conversion would.
            static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const std::int64_t scale = (negativeExponent ? -static_cast<std::int64_t>(exponent) : static_cast<std::int64_t>(exponent))
                                       - fractionDigits;
            if (scale >= -22 && scale <= 22) {
                double value = static_cast<double>(mantissa);
                value = scale < 0 ? value / powers[-scale] : value * powers[scale];
                out.setDouble(negative ? -value : value);
                return true;
            }
        }
        double value = 0;
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_p);
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone on overflow and underflow alike; strtod tells
            // them apart. Underflow reads as zero; overflow is refused rather than turned into
            // an infinity that would be written back as null.
            value = std::strtod(std::string(first, last).c_str(), nullptr);
            if (std::isinf(value)) {
                m_p = start;
                return fail("number out of range");
            }
        } else if (result.ec != std::errc() || result.ptr != last) {
            m_p = start;
            return fail("bad number");
        }
        out.setDouble(value);
        return true;
    }

    const JSONKeep* m_keep;
    jsonarena::Document& m_arena;
    JSONValue m_root;
    const unsigned char* m_begin;
    const unsigned char* m_p;
    const unsigned char* m_end;
    const char* m_error = nullptr;
    const unsigned char* m_errorAt = nullptr;
    bool m_tooDeep = false;
    std::vector<JSONValue>& m_elements;
    PendingMembers& m_members;
    std::string& m_keys;
    Slots& m_slots;
    Slots& m_sortBuffer;
    std::string& m_text;
};

namespace {

Result<JSONValue> parseText(std::string_view text, const JSONKeep* keep)
{
    // Every parse leaves the scratch stacks empty; only an exception in an earlier parse can
    // leave anything behind.
    thread_local JSONParseScratch scratch;
    scratch.elements.clear();
    scratch.members.clear();
    scratch.keys.clear();
    jsonarena::Document arena(text.size());
    auto result = JSONParser(text, scratch, arena, keep).run(text);
    // Give back memory after an unusually large document.
    if (scratch.elements.capacity() > (1u << 18))
        std::vector<JSONValue>().swap(scratch.elements);
    if (scratch.members.capacity() > (1u << 18))
        PendingMembers().swap(scratch.members);
    if (scratch.keys.capacity() > (1u << 22))
        std::string().swap(scratch.keys);
    if (scratch.text.capacity() > (1u << 22))
        std::string().swap(scratch.text);
    if (scratch.slots.capacity() > (1u << 18))
        Slots().swap(scratch.slots);
    if (scratch.sortBuffer.capacity() > (1u << 18))
        Slots().swap(scratch.sortBuffer);
    return result;
}

} // namespace

Result<JSONValue> JSONValue::parse(std::string_view text) { return parseText(text, nullptr); }

Result<JSONValue> JSONValue::parse(std::string_view text, const JSONKeep& keep) { return parseText(text, &keep); }

int JSONValue::nestingDepth(std::string_view text) noexcept
{
    int depth = 0;
    int greatest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char ch : text) {
        if (inString) {
            if (ch == '"' && !escaped)
                inString = false;
            escaped = ch == '\\' && !escaped;
            continue;
        }
        switch (ch) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > greatest)
                greatest = depth;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return greatest;
}

} // namespace ostrel
