// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmora {

// Raw bytes kept under a defaults key.
struct DefaultsData {
    std::vector<std::uint8_t> bytes;
    bool operator==(const DefaultsData&) const = default;
};

// One stored value. Kinds never convert into each other (a Boolean is not a number, a real
// is not an integer, a list holds only texts), except that an integer reads as a real.
using DefaultsValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, DefaultsData>;

// The person's settings, one value per key. Main thread only.
// The typed readers give nothing when the key is missing or holds another kind.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
    // Writes at once; the file-backed store has it on disk when this returns.
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Whether changes outlast the program: a store that could not read its file keeps them in
    // memory only (writing would replace what it could not read); one whose last write failed
    // loses what it could not write at quit.
    enum class Keeping { kept, memoryOnly, failing };
    virtual Keeping keeping() const { return Keeping::kept; }
    // Where the changes are meant to go, for a person to look at; empty for a store in memory.
    virtual std::string place() const { return {}; }
    // Runs after a read or write changed keeping().
    std::function<void()> keepingChanged;

    bool contains(const std::string& key) const { return value(key).has_value(); }
    std::optional<bool> boolean(const std::string& key) const { return as<bool>(key); }
    std::optional<std::int64_t> integer(const std::string& key) const { return as<std::int64_t>(key); }
    // A whole number stands for a real too: a hand-edited file may write 2 for 2.0.
    std::optional<double> real(const std::string& key) const {
        if (auto whole = as<std::int64_t>(key))
            return static_cast<double>(*whole);
        return as<double>(key);
    }
    std::optional<std::string> text(const std::string& key) const { return as<std::string>(key); }
    std::optional<std::vector<std::string>> texts(const std::string& key) const {
        return as<std::vector<std::string>>(key);
    }
    std::optional<DefaultsData> data(const std::string& key) const { return as<DefaultsData>(key); }

private:
    template <typename T> std::optional<T> as(const std::string& key) const {
        auto stored = value(key);
        if (!stored)
            return std::nullopt;
        if (auto* typed = std::get_if<T>(&*stored))
            return std::move(*typed);
        return std::nullopt;
    }
};

// A store that lives only as long as the object: tests, previews, and the fallback
// when the defaults file cannot be written.
class MemoryDefaults final : public DefaultsStore {
public:
    std::optional<DefaultsValue> value(const std::string& key) const override {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, DefaultsValue value) override { m_values[key] = std::move(value); }
    void remove(const std::string& key) override { m_values.erase(key); }
    const std::map<std::string, DefaultsValue>& all() const { return m_values; }

private:
    std::map<std::string, DefaultsValue> m_values;
};

} // namespace pelmora
