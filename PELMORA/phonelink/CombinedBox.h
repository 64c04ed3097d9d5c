// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/LinkError.h"

#include <Base/Crypto.h>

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
    // A box shorter than nonce and tag, or failing authentication, is `damaged`.
    static LinkResult<base::Bytes> open(base::ByteView key, base::ByteView box,
                                        base::ByteView associatedData);
    // Opens a box from its base64url text (standard base64 also read); text that is not base64
    // is `damaged` too.
    static LinkResult<std::string> openText(base::ByteView key, std::string_view boxText,
                                            base::ByteView associatedData);
};

} // namespace pelmora
