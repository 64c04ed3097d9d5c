// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/OstrelError.h>

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrel {

// A value or the OstrelError that kept it from being made. Errors cross module edges as these,
// never as exceptions. Reading value() of a failed result (or error() of a good one) is a
// programming fault, caught by an assertion in debug builds.
template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, OstrelError>);

public:
    Result(const T& value) : m_state(std::in_place_index<0>, value) {}
    Result(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(OstrelError error) : m_state(std::in_place_index<1>, std::move(error)) {}
    template <typename U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T>
                 && !std::is_same_v<std::remove_cvref_t<U>, OstrelError>
                 && !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return *std::get_if<0>(&m_state); }
    const T& value() const& { assert(ok()); return *std::get_if<0>(&m_state); }
    T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const OstrelError& error() const { assert(!ok()); return *std::get_if<1>(&m_state); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

private:
    std::variant<T, OstrelError> m_state;
};

// Success or an OstrelError.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(OstrelError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const OstrelError& error() const { assert(!ok()); return *m_error; }

private:
    std::optional<OstrelError> m_error;
};

} // namespace ostrel
