// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

using Bytes = std::vector<std::uint8_t>;

// The text form of every binary value on the phone link: base64 with "-" and "_" in place of
// "+" and "/", written without "=". Reading also takes standard base64, with or without its
// "=", and refuses everything else (white space and line breaks included).
struct CloudBase64 {
    static std::string encode(std::span<const std::uint8_t> bytes);
    static std::string encode(std::string_view bytes);
    // Appends to `out`, so a caller can build a text around the encoded part without a copy.
    static void encodeInto(std::span<const std::uint8_t> bytes, std::string& out);

    // Nothing when the text is not base64url (or standard base64); an empty text gives no bytes.
    static std::optional<Bytes> decode(std::string_view text);

    // For decoding in pieces: the characters of a text that carry data (any "=" left off) and
    // the bytes they give, or nothing when the length or the "=" cannot be base64.
    struct Layout {
        std::size_t chars = 0;
        std::size_t bytes = 0;
    };
    static std::optional<Layout> measure(std::string_view text);
    // Decodes characters without "=" (a count that is not 1 more than a multiple of 4) into
    // exactly as many bytes as they give; false at a character outside the alphabets, with
    // `out` then partly written.
    static bool decodeChars(std::string_view chars, std::uint8_t* out);

    // Exactly `size` bytes, or nothing.
    static std::optional<Bytes> decodeExactly(std::string_view text, std::size_t size);
};

} // namespace pelmora
