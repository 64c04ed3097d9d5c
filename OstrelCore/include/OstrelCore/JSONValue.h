// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
// Much of the tree gets <variant> through this header.
#include <variant>
#include <vector>

namespace ostrel {

class JSONValue;

// What a parse builds of an object: the members whose keys are listed, each with what to build of
// its value in turn (null: all of it); every other member is checked as strictly as ever and left
// out. What it says of an object it says of each object directly inside an array there too.
// Reading a few members of large records, most of whose text is never looked at, is then a
// check of that text rather than the making and freeing of a value for each piece of it.
struct JSONKeep {
    struct Member {
        std::string_view key;
        const JSONKeep* keep = nullptr;
    };
    // Arrays of members, named where they are defined: a brace list here would not outlive the
    // statement that makes the JSONKeep.
    std::span<const Member> members;

    const Member* find(std::string_view key) const noexcept
    {
        // Length and first byte first: most keys met are not listed, and differ there.
        for (const Member& member : members)
            if (member.key.size() == key.size() && (key.empty() || member.key[0] == key[0]) && member.key == key)
                return &member;
        return nullptr;
    }
};

namespace jsonarena {

// The storage of arrays' elements and objects' members. A parsed document's containers are cut
// from blocks the parse owns, so a document costs a few block allocations instead of one per
// container; the blocks go back together when the last container cut from them is released,
// wherever and whenever that happens (moved out, grown, destroyed on another thread). Every
// other container is allocated on its own. Each piece carries a word saying where it came from:
// null for the heap, else the blocks. The heap path is inline: small documents and containers
// built by callers are most of the traffic.
class Document;
class Blocks;
// The document whose parse is building containers on this thread, if any.
extern constinit thread_local Document* t_current;
void* cut(Document& document, std::size_t bytes);
void release(Blocks* blocks) noexcept;

inline void* allocate(std::size_t bytes)
{
    if (Document* document = t_current)
        return cut(*document, bytes);
    auto* piece = static_cast<Blocks**>(::operator new(bytes + sizeof(Blocks*)));
    *piece = nullptr;
    return piece + 1;
}

inline void deallocate(void* p, std::size_t) noexcept
{
    auto* piece = static_cast<Blocks**>(p) - 1;
    if (Blocks* blocks = *piece)
        release(blocks);
    else
        ::operator delete(static_cast<void*>(piece));
}

template <typename T> struct Allocator {
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(jsonarena::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { jsonarena::deallocate(p, n * sizeof(T)); }
    template <typename U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace jsonarena

} // namespace ostrel

// Arrays and objects keep their standard types; their storage goes through the document arena.
template <> class std::allocator<ostrel::JSONValue> : public ostrel::jsonarena::Allocator<ostrel::JSONValue> {
public:
    allocator() noexcept = default;
    template <typename U> allocator(const std::allocator<U>&) noexcept {}
};
template <>
class std::allocator<std::pair<std::string, ostrel::JSONValue>>
    : public ostrel::jsonarena::Allocator<std::pair<std::string, ostrel::JSONValue>> {
public:
    allocator() noexcept = default;
    template <typename U> allocator(const std::allocator<U>&) noexcept {}
};

namespace ostrel {

// An array's elements, in order.
using JSONArray = std::vector<JSONValue>;

// An object's members: each key once, always kept sorted by key in byte order of the UTF-8 text
// (which is code-point order), so iteration and every written form list keys in ascending order.
// Lookup is a binary search; inserting a new key moves the members after it (so pointers and
// references to members do not survive an insertion or erasure).
class JSONObject {
public:
    using Member = std::pair<std::string, JSONValue>;
    using const_iterator = std::vector<Member>::const_iterator;

    JSONObject() = default;
    JSONObject(const JSONObject&) = default;
    JSONObject(JSONObject&&) noexcept = default;
    JSONObject& operator=(const JSONObject&) = default;
    JSONObject& operator=(JSONObject&&) noexcept = default;
    ~JSONObject();
    // When a key is written twice, the later pair wins.
    JSONObject(std::initializer_list<Member> members);

    // Defined below JSONValue: the member type must be complete first.
    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    const JSONValue* find(std::string_view key) const noexcept;
    JSONValue* find(std::string_view key) noexcept;
    bool contains(std::string_view key) const noexcept;
    // The member under key, inserted as null when missing.
    JSONValue& operator[](std::string_view key);
    // Inserts the member or replaces its value; returns the stored value.
    JSONValue& set(std::string key, JSONValue value);
    // True when a member was removed.
    bool erase(std::string_view key);
    void reserve(std::size_t count);

    bool operator==(const JSONObject& other) const noexcept;

private:
    friend class JSONParser;
    friend class JSONValue;
    // Sorts members and drops earlier duplicates; used after bulk filling.
    void normalize();
    // Takes the members of the range (moving them out) in key order, later duplicates winning.
    void assignSorted(Member* first, Member* last);

    std::vector<Member> m_members;
};

// The program's one dynamic JSON value: null, boolean, number, string, array or object.
// A value type: copies are independent and a value may be handed between threads.
//
// Numbers: an integer written without fraction or exponent that fits in 64 bits is kept exactly
// and written back as the same digits; every other number is a double. Both are one kind,
// `number`: 1 and 1.0 are equal. Accessors are strict and never convert between kinds: a
// number is not a boolean, 3.5 is not an integer, the string "1" is not a number.
class JSONValue {
public:
    enum class Type : std::uint8_t { null, boolean, number, string, array, object };

    // The parser refuses text nested deeper than this before reading it.
    static constexpr int maxDepth = 512;

    JSONValue() noexcept : m_int(0) {}
    JSONValue(const JSONValue& other) : m_kind(Kind::null) { copyFrom(other); }
    JSONValue(JSONValue&& other) noexcept : m_kind(other.m_kind), m_pieces(other.m_pieces)
    {
        moveFrom(other);
        other.m_pieces = 0;
    }
    JSONValue& operator=(const JSONValue& other)
    {
        if (this != &other)
            *this = JSONValue(other);
        return *this;
    }
    JSONValue& operator=(JSONValue&& other) noexcept
    {
        if (m_kind < Kind::string && other.m_kind < Kind::string) {
            m_kind = other.m_kind;
            m_int = other.m_int;
        } else if (this != &other) {
            // The other value may be part of this one: take it out before letting go.
            JSONValue taken(std::move(other));
            release();
            m_kind = taken.m_kind;
            moveFrom(taken);
            m_pieces = taken.m_pieces;
            taken.m_pieces = 0;
        }
        return *this;
    }
    ~JSONValue() { release(); }
    JSONValue(std::nullptr_t) noexcept : m_int(0) {}
    JSONValue(bool value) noexcept : m_int(0), m_kind(Kind::boolean) { m_bool = value; }
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>
                 && !std::is_same_v<I, wchar_t> && !std::is_same_v<I, char8_t>
                 && !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t>)
    JSONValue(I value) noexcept : m_int(static_cast<std::int64_t>(value)), m_kind(Kind::integer)
    {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (value > static_cast<std::uint64_t>(INT64_MAX)) {
                m_double = static_cast<double>(value);
                m_kind = Kind::real;
            }
        }
    }
    JSONValue(double value) noexcept : m_double(value), m_kind(Kind::real) {}
    JSONValue(float value) noexcept : m_double(static_cast<double>(value)), m_kind(Kind::real) {}
    JSONValue(char value) : m_string(1, value), m_kind(Kind::string) {}
    JSONValue(const char* value) : m_string(value), m_kind(Kind::string) {}
    JSONValue(char* value) : m_string(value), m_kind(Kind::string) {}
    JSONValue(std::string_view value) : m_string(value), m_kind(Kind::string) {}
    JSONValue(std::string value) noexcept : m_string(std::move(value)), m_kind(Kind::string) {}
    JSONValue(JSONArray value) noexcept : m_array(std::move(value)), m_kind(Kind::array) {}
    JSONValue(JSONObject value) noexcept : m_object(std::move(value)), m_kind(Kind::object) {}
    // Any other pointer would silently become a boolean.
    template <typename T> JSONValue(T*) = delete;

    // A shared null, what the subscripts return for a missing member or element.
    static const JSONValue& nullValue() noexcept;

    // Parses JSON text (UTF-8, RFC 8259; any value at the top level, surrounding white space).
    // Text nested more than maxDepth levels fails with invalidValue("JSON nested more than 512
    // levels deep") whatever else is wrong with it; other malformed text fails with
    // failed("JSON text is not valid: ... at byte N", false).
    static Result<JSONValue> parse(std::string_view text);
    // The same, building only what `keep` lists of the top-level object (see JSONKeep): the
    // same texts fail, with the same errors.
    static Result<JSONValue> parse(std::string_view text, const JSONKeep& keep);
    // The greatest nesting of brackets in the text, counted without parsing it: brackets in
    // strings do not count, and unmatched closers just lower the count.
    static int nestingDepth(std::string_view text) noexcept;

    // Compact JSON: no white space, keys sorted, "/" unescaped, whole numbers below 9e15 in
    // integer form, NaN and the infinities as null. Pretty: the same tokens over indented lines.
    std::string serialized(bool pretty = false) const;
    std::string text() const { return serialized(false); }
    void appendTo(std::string& out, bool pretty = false) const;
    // The same text handed to `sink` in consecutive pieces of at most 16 KB, never whole.
    void writeInPieces(const std::function<void(std::string_view)>& sink, bool pretty = false) const;

    Type type() const noexcept;
    bool isNull() const noexcept { return m_kind == Kind::null; }
    bool isBool() const noexcept { return m_kind == Kind::boolean; }
    bool isNumber() const noexcept { return m_kind == Kind::integer || m_kind == Kind::real; }
    bool isString() const noexcept { return m_kind == Kind::string; }
    bool isArray() const noexcept { return m_kind == Kind::array; }
    bool isObject() const noexcept { return m_kind == Kind::object; }

    std::optional<bool> asBool() const noexcept;
    std::optional<double> asNumber() const noexcept;
    // A whole number: an integer read from text or built from a C++ integer (full 64-bit range),
    // or a whole double of magnitude below 9e15. Nothing for fractions, NaN and the infinities.
    std::optional<std::int64_t> asInt() const noexcept;
    const std::string* asString() const noexcept { return m_kind == Kind::string ? &m_string : nullptr; }
    std::string* asString() noexcept { return m_kind == Kind::string ? &m_string : nullptr; }
    const JSONArray* asArray() const noexcept { return m_kind == Kind::array ? &m_array : nullptr; }
    // Whoever may change the content may take parts out: it is torn down piece by piece again.
    JSONArray* asArray() noexcept
    {
        if (m_kind != Kind::array)
            return nullptr;
        m_pieces = 0;
        return &m_array;
    }
    const JSONObject* asObject() const noexcept { return m_kind == Kind::object ? &m_object : nullptr; }
    JSONObject* asObject() noexcept
    {
        if (m_kind != Kind::object)
            return nullptr;
        m_pieces = 0;
        return &m_object;
    }

    // The value of the kind asked for, or the fallback for any other kind.
    bool boolOr(bool fallback) const noexcept { return asBool().value_or(fallback); }
    double numberOr(double fallback) const noexcept { return asNumber().value_or(fallback); }
    std::int64_t intOr(std::int64_t fallback) const noexcept { return asInt().value_or(fallback); }
    std::string stringOr(std::string_view fallback) const;

    // Elements of an array or members of an object; 0 for every other kind.
    std::size_t size() const noexcept;
    // The member of an object, or nullptr (also for any non-object).
    const JSONValue* find(std::string_view key) const noexcept;
    JSONValue* find(std::string_view key) noexcept;
    // The member or element, or the shared null when there is none; chains safely:
    // value["items"][0]["name"].asString().
    const JSONValue& operator[](std::string_view key) const noexcept;
    const JSONValue& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
    const JSONValue& operator[](std::size_t index) const noexcept;
    const JSONValue& operator[](int index) const noexcept;

    // The value at a dotted path ("items.0.name"): each piece selects an object member, or an
    // array element when the piece is a decimal integer; an empty path is the value itself.
    const JSONValue* valueAt(std::string_view path) const noexcept;

    // The truth value of conditions: false for null, false, zero, "", [] and {}.
    bool isTruthy() const noexcept;

    // Same kind and equal content; numbers compare by value (1 == 1.0, 0 == -0.0, NaN equals
    // nothing), objects regardless of the order members were added in.
    bool operator==(const JSONValue& other) const noexcept;
    std::size_t hash() const noexcept;

private:
    friend class JSONParser;
    friend class JSONWriter;
    friend class JSONObject;

    // What the value holds; the order of the first kinds matters: below string nothing needs
    // releasing and a copy of the word is a copy of the value.
    enum class Kind : std::uint8_t { null, boolean, integer, real, string, array, object };

    // Takes the other value's content; this holds nothing (its kind already set to the other's).
    void moveFrom(JSONValue& other) noexcept
    {
        switch (m_kind) {
        case Kind::string: new (&m_string) std::string(std::move(other.m_string)); break;
        case Kind::array: new (&m_array) JSONArray(std::move(other.m_array)); break;
        case Kind::object: new (&m_object) JSONObject(std::move(other.m_object)); break;
        default: m_int = other.m_int; break;
        }
    }
    void copyFrom(const JSONValue& other);
    // Lets go of the content; the kind is left for the caller to set.
    void release() noexcept
    {
        if (m_kind >= Kind::string)
            releaseContent();
    }
    void releaseContent() noexcept;
    // Become a value of another kind, holding nothing before.
    void setNull() noexcept
    {
        release();
        m_kind = Kind::null;
        m_int = 0;
    }
    std::string& becomeString()
    {
        release();
        m_kind = Kind::null;
        new (&m_string) std::string();
        m_kind = Kind::string;
        return m_string;
    }
    template <typename... A> JSONArray& becomeArray(A&&... arguments)
    {
        release();
        m_kind = Kind::null;
        new (&m_array) JSONArray(std::forward<A>(arguments)...);
        m_kind = Kind::array;
        return m_array;
    }
    JSONObject& becomeObject()
    {
        release();
        m_kind = Kind::null;
        new (&m_object) JSONObject();
        m_kind = Kind::object;
        return m_object;
    }
    void setBool(bool value) noexcept
    {
        release();
        m_int = 0;
        m_bool = value;
        m_kind = Kind::boolean;
    }
    void setInt(std::int64_t value) noexcept
    {
        release();
        m_int = value;
        m_kind = Kind::integer;
    }
    void setDouble(double value) noexcept
    {
        release();
        m_double = value;
        m_kind = Kind::real;
    }

    // Tearing down a document: children go last first, with the memory of those a few places
    // ahead already on its way. Freeing in the reverse of the order the parser allocated in
    // also leaves the heap ready to hand the same places out again in order.
    void releaseElements() noexcept;
    void prefetch() const noexcept;

    union {
        bool m_bool;
        std::int64_t m_int;
        double m_double;
        std::string m_string;
        JSONArray m_array;
        JSONObject m_object;
    };
    Kind m_kind = Kind::null;
    // Nonzero on a container the parser built whose whole content is document blocks' pieces
    // (its own storage included) and values that own nothing else: how many pieces. It is let
    // go of in one step instead of visiting every value; any access that could change the
    // content clears it.
    std::uint32_t m_pieces = 0;
};

inline JSONObject::JSONObject(std::initializer_list<Member> members) : m_members(members)
{
    normalize();
}
inline std::size_t JSONObject::size() const noexcept { return m_members.size(); }
inline bool JSONObject::empty() const noexcept { return m_members.empty(); }
inline JSONObject::const_iterator JSONObject::begin() const noexcept { return m_members.begin(); }
inline JSONObject::const_iterator JSONObject::end() const noexcept { return m_members.end(); }
inline bool JSONObject::contains(std::string_view key) const noexcept { return find(key) != nullptr; }
inline void JSONObject::reserve(std::size_t count) { m_members.reserve(count); }

// Text from a fixed-size buffer a system call filled: the bytes up to the first zero byte (all
// of them when there is none), invalid UTF-8 replaced by U+FFFD.
std::string stringFromFilledBuffer(std::string_view buffer);

} // namespace ostrel

template <> struct std::hash<ostrel::JSONValue> {
    std::size_t operator()(const ostrel::JSONValue& v) const noexcept { return v.hash(); }
};
