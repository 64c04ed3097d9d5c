// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace base {

// Key material that is wiped when it goes away. It cannot be copied by accident:
// copying takes an explicit clone(). The size is fixed at construction, so the bytes
// never move and no stray copy is left behind by a reallocation.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size); // zero-filled
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    SecretBytes clone() const { return SecretBytes(view()); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t* data() { return m_bytes.get(); }
    const std::uint8_t* data() const { return m_bytes.get(); }
    std::span<const std::uint8_t> view() const { return {m_bytes.get(), m_size}; }
    std::span<std::uint8_t> span() { return {m_bytes.get(), m_size}; }

private:
    void wipe();

    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace base
