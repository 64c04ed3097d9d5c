// SPDX-License-Identifier: MIT
#include "HashMix.h"
#include "JSONArena.h"
#include "KeySort.h"
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace ostrel {

namespace {

constexpr double integerLimit = 9e15;
constexpr double twoTo63 = 9223372036854775808.0;

// An integer and a double are equal when the double is whole and in range.
bool integerEqualsDouble(std::int64_t i, double d) noexcept
{
    if (!(d >= -twoTo63 && d < twoTo63) || d != std::trunc(d))
        return false;
    return static_cast<std::int64_t>(d) == i;
}

// A whole double hashes as the equal integer does.
std::size_t doubleHash(double v) noexcept
{
    if (v >= -twoTo63 && v < twoTo63 && v == std::trunc(v))
        return std::hash<std::int64_t>{}(static_cast<std::int64_t>(v));
    return std::hash<double>{}(v);
}

// An optional sign and one or more ASCII digits that fit in 64 bits, nothing else.
bool decimalInteger(std::string_view piece, std::int64_t& out) noexcept
{
    std::size_t at = 0;
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        at = 1;
    }
    if (at == piece.size())
        return false;
    std::uint64_t magnitude = 0;
    for (; at < piece.size(); ++at) {
        const char c = piece[at];
        if (c < '0' || c > '9')
            return false;
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude)
            || __builtin_add_overflow(magnitude, static_cast<unsigned>(c - '0'), &magnitude))
            return false;
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

auto keyLess = [](const JSONObject::Member& m, std::string_view key) { return std::string_view(m.first) < key; };

// Negative, zero or positive as a sorts before, with or after b in byte order. Eight bytes a
// step, inline: keys are short and a lookup compares several, where a library call per pair
// cost more than the comparison (readers look up dozens of keys per record).
int keyOrder(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t p = keysort::bigEndianWord(x + i);
        const std::uint64_t q = keysort::bigEndianWord(y + i);
        if (p != q)
            return p < q ? -1 : 1;
    }
    for (; i < n; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

// ---- JSONObject

JSONObject::~JSONObject()
{
    while (!m_members.empty()) {
        const std::size_t n = m_members.size();
        if (n > 4)
            m_members[n - 5].second.prefetch();
        m_members.pop_back();
    }
}

const JSONValue* JSONObject::find(std::string_view key) const noexcept
{
    // Each key is there once, so the search may stop at the first equal key.
    const Member* first = m_members.data();
    std::size_t count = m_members.size();
    while (count > 0) {
        const std::size_t half = count / 2;
        const int order = keyOrder(first[half].first, key);
        if (order == 0)
            return &first[half].second;
        if (order < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return nullptr;
}

JSONValue* JSONObject::find(std::string_view key) noexcept
{
    return const_cast<JSONValue*>(std::as_const(*this).find(key));
}

JSONValue& JSONObject::operator[](std::string_view key)
{
    auto it = std::lower_bound(m_members.begin(), m_members.end(), key, keyLess);
    if (it != m_members.end() && it->first == key)
        return it->second;
    return m_members.emplace(it, std::string(key), JSONValue())->second;
}

JSONValue& JSONObject::set(std::string key, JSONValue value)
{
    auto it = std::lower_bound(m_members.begin(), m_members.end(), key, keyLess);
    if (it != m_members.end() && it->first == key) {
        it->second = std::move(value);
        return it->second;
    }
    return m_members.emplace(it, std::move(key), std::move(value))->second;
}

bool JSONObject::erase(std::string_view key)
{
    auto it = std::lower_bound(m_members.begin(), m_members.end(), key, keyLess);
    if (it == m_members.end() || it->first != key)
        return false;
    m_members.erase(it);
    return true;
}

bool JSONObject::operator==(const JSONObject& other) const noexcept
{
    return m_members == other.m_members;
}

void JSONObject::normalize()
{
    std::vector<Member> members = std::move(m_members);
    m_members.clear();
    assignSorted(members.data(), members.data() + members.size());
}

void JSONObject::assignSorted(Member* first, Member* last)
{
    const std::size_t count = static_cast<std::size_t>(last - first);
    bool ordered = true;
    for (std::size_t i = 1; i < count && ordered; ++i)
        ordered = std::string_view(first[i - 1].first) < std::string_view(first[i].first);
    if (ordered) {
        m_members.assign(std::make_move_iterator(first), std::make_move_iterator(last));
        return;
    }
    // Sorting small records that carry a key prefix means most comparisons never reach the
    // strings (scattered on the heap); then every member moves once into place.
    std::vector<keysort::Slot> slots;
    keysort::sortedPositions(
        count, [first](std::size_t i) { return std::string_view(first[i].first); }, slots);
    m_members.clear();
    m_members.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i + 8 < slots.size()) {
            const char* ahead = reinterpret_cast<const char*>(first + slots[i + 8].index);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(Member) - 1);
        }
        m_members.push_back(std::move(first[slots[i].index]));
    }
}

// ---- JSONValue

void JSONValue::prefetch() const noexcept
{
    switch (m_kind) {
    case Kind::string: __builtin_prefetch(m_string.data()); break;
    case Kind::array: __builtin_prefetch(m_array.data()); break;
    case Kind::object: __builtin_prefetch(m_object.m_members.data()); break;
    default: break;
    }
}

void JSONValue::releaseElements() noexcept
{
    auto& elements = m_array;
    while (!elements.empty()) {
        const std::size_t n = elements.size();
        if (n > 4)
            elements[n - 5].prefetch();
        elements.pop_back();
    }
}

void JSONValue::releaseContent() noexcept
{
    switch (m_kind) {
    case Kind::string: m_string.~basic_string(); break;
    case Kind::array:
        if (m_pieces) {
            jsonarena::releasePieces(m_array.data(), m_pieces);
        } else {
            releaseElements();
            m_array.~vector();
        }
        break;
    case Kind::object:
        if (m_pieces)
            jsonarena::releasePieces(m_object.m_members.data(), m_pieces);
        else
            m_object.~JSONObject();
        break;
    default: break;
    }
    m_pieces = 0;
}

void JSONValue::copyFrom(const JSONValue& other)
{
    switch (other.m_kind) {
    case Kind::string: new (&m_string) std::string(other.m_string); break;
    case Kind::array: new (&m_array) JSONArray(other.m_array); break;
    case Kind::object: new (&m_object) JSONObject(other.m_object); break;
    default: m_int = other.m_int; break;
    }
    m_kind = other.m_kind;
}

const JSONValue& JSONValue::nullValue() noexcept
{
    static const JSONValue null;
    return null;
}

JSONValue::Type JSONValue::type() const noexcept
{
    static constexpr Type types[] = {Type::null,   Type::boolean, Type::number, Type::number,
                                     Type::string, Type::array,   Type::object};
    return types[static_cast<int>(m_kind)];
}

std::optional<bool> JSONValue::asBool() const noexcept
{
    if (m_kind == Kind::boolean)
        return m_bool;
    return std::nullopt;
}

std::optional<double> JSONValue::asNumber() const noexcept
{
    if (m_kind == Kind::integer)
        return static_cast<double>(m_int);
    if (m_kind == Kind::real)
        return m_double;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::asInt() const noexcept
{
    if (m_kind == Kind::integer)
        return m_int;
    if (m_kind == Kind::real) {
        const double d = m_double;
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < integerLimit)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string JSONValue::stringOr(std::string_view fallback) const
{
    if (auto* s = asString())
        return *s;
    return std::string(fallback);
}

std::size_t JSONValue::size() const noexcept
{
    if (auto* a = asArray())
        return a->size();
    if (auto* o = asObject())
        return o->size();
    return 0;
}

const JSONValue* JSONValue::find(std::string_view key) const noexcept
{
    auto* o = asObject();
    return o ? o->find(key) : nullptr;
}

JSONValue* JSONValue::find(std::string_view key) noexcept
{
    auto* o = asObject();
    return o ? o->find(key) : nullptr;
}

const JSONValue& JSONValue::operator[](std::string_view key) const noexcept
{
    auto* member = find(key);
    return member ? *member : nullValue();
}

const JSONValue& JSONValue::operator[](std::size_t index) const noexcept
{
    auto* a = asArray();
    return a && index < a->size() ? (*a)[index] : nullValue();
}

const JSONValue& JSONValue::operator[](int index) const noexcept
{
    return index < 0 ? nullValue() : (*this)[static_cast<std::size_t>(index)];
}

const JSONValue* JSONValue::valueAt(std::string_view path) const noexcept
{
    if (path.empty())
        return this;
    const JSONValue* current = this;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        const std::string_view piece = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        std::int64_t index = 0;
        if (decimalInteger(piece, index) && current->isArray()) {
            const auto& array = *current->asArray();
            if (index < 0 || static_cast<std::uint64_t>(index) >= array.size())
                return nullptr;
            current = &array[static_cast<std::size_t>(index)];
        } else {
            current = current->find(piece);
            if (!current)
                return nullptr;
        }
        if (dot == std::string_view::npos)
            return current;
        start = dot + 1;
    }
}

bool JSONValue::isTruthy() const noexcept
{
    switch (m_kind) {
    case Kind::boolean: return m_bool;
    case Kind::integer: return m_int != 0;
    case Kind::real: return m_double != 0.0; // NaN is true
    case Kind::string: return !m_string.empty();
    case Kind::array: return !m_array.empty();
    case Kind::object: return !m_object.empty();
    default: return false;
    }
}

bool JSONValue::operator==(const JSONValue& other) const noexcept
{
    if (isNumber() && other.isNumber()) {
        if (m_kind == other.m_kind)
            return m_kind == Kind::integer ? m_int == other.m_int : m_double == other.m_double;
        return m_kind == Kind::integer ? integerEqualsDouble(m_int, other.m_double)
                                       : integerEqualsDouble(other.m_int, m_double);
    }
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::null: return true;
    case Kind::boolean: return m_bool == other.m_bool;
    case Kind::string: return m_string == other.m_string;
    case Kind::array: return m_array == other.m_array;
    case Kind::object: return m_object == other.m_object;
    default: return false;
    }
}

std::size_t JSONValue::hash() const noexcept
{
    std::size_t seed = 0;
    switch (m_kind) {
    case Kind::null: hashMix(seed, 0); break;
    case Kind::boolean:
        hashMix(seed, 1);
        hashMix(seed, m_bool ? 1 : 0);
        break;
    case Kind::integer:
    case Kind::real:
        hashMix(seed, 2);
        // Numbers that are equal hash equally whether they are held as integers or doubles.
        hashMix(seed, m_kind == Kind::integer ? std::hash<std::int64_t>{}(m_int) : doubleHash(m_double));
        break;
    case Kind::string:
        hashMix(seed, 3);
        hashMix(seed, std::hash<std::string>{}(m_string));
        break;
    case Kind::array:
        hashMix(seed, 4);
        hashMix(seed, m_array.size());
        for (const auto& element : m_array)
            hashMix(seed, element.hash());
        break;
    default:
        hashMix(seed, 5);
        hashMix(seed, m_object.size());
        // Members are kept sorted, so this does not depend on the order they were added in.
        for (const auto& [key, value] : m_object) {
            hashMix(seed, std::hash<std::string>{}(key));
            hashMix(seed, value.hash());
        }
        break;
    }
    return seed;
}

std::string stringFromFilledBuffer(std::string_view buffer)
{
    const std::size_t zero = buffer.find('\0');
    const std::string_view used = buffer.substr(0, zero);
    const auto* p = reinterpret_cast<const unsigned char*>(used.data());
    return utf8::sanitized(p, p + used.size());
}

} // namespace ostrel
