// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/LinkError.h"

#include <Base/Crypto.h>

#include <memory>
#include <string>
#include <string_view>

namespace pelmora {

// AES-256-GCM in the combined layout both ends of the link use: the 12-byte nonce, the
// ciphertext, then the 16-byte tag.
struct CombinedBox {
    static constexpr std::size_t overhead = 12 + 16;

    // Seals under a fresh random nonce and appends the box's base64url text to `out`.
    static LinkResult<void> sealInto(base::ByteView key, base::ByteView plaintext,
                                     base::ByteView associatedData, std::string& out);
    // The same for a plaintext followed by `spaces` space characters, which the caller need not
    // hold in memory.
    static LinkResult<void> sealInto(base::ByteView key, base::ByteView plaintext,
                                     std::size_t spaces, base::ByteView associatedData,
                                     std::string& out);
    // Seals a plaintext handed over in pieces of any size, appending the box's text to `out` as
    // it goes; the text is the same as sealInto's for the joined pieces.
    class Sealer {
    public:
        // Writes the fresh nonce to `out`, which must outlive the sealer.
        static LinkResult<Sealer> start(base::ByteView key, base::ByteView associatedData,
                                        std::string& out);
        LinkResult<void> add(base::ByteView piece);
        // Adds `spaces` space characters and the tag.
        LinkResult<void> finish(std::size_t spaces);

    private:
        friend struct CombinedBox;
        static constexpr std::size_t kPiece = 3 * 4096;
        Sealer(base::crypto::AesGcmStream stream, std::string& out)
            : m_stream(std::move(stream)), m_out(&out) {}
        LinkResult<void> count(std::size_t size);
        LinkResult<void> encipher(base::ByteView piece);

        base::crypto::AesGcmStream m_stream;
        std::string* m_out;
        std::size_t m_total = 0;
        std::size_t m_filled = 0;
        // Written before it is read; the tag goes after the last piece.
        std::unique_ptr<std::uint8_t[]> m_buffer =
            std::make_unique_for_overwrite<std::uint8_t[]>(kPiece + base::crypto::aesGcmTagSize);
    };

    // A box shorter than nonce and tag, or failing authentication, is `damaged`.
    static LinkResult<base::Bytes> open(base::ByteView key, base::ByteView box,
                                        base::ByteView associatedData);
    // Opens a box from its base64url text (standard base64 also read); text that is not base64
    // is `damaged` too.
    static LinkResult<std::string> openText(base::ByteView key, std::string_view boxText,
                                            base::ByteView associatedData);
    // The same plaintext in a buffer of its own that is not cleared before it is filled, for
    // callers that only read it.
    struct Opened {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::string_view text() const {
            return {reinterpret_cast<const char*>(bytes.get()), size};
        }
    };
    static LinkResult<Opened> openTextInPlace(base::ByteView key, std::string_view boxText,
                                              base::ByteView associatedData);
};

} // namespace pelmora
