// SPDX-License-Identifier: MIT
#include "phonelink/CombinedBox.h"

#include "phonelink/CloudBase64.h"

namespace pelmora {

namespace crypto = base::crypto;

LinkResult<void> CombinedBox::sealInto(base::ByteView key, base::ByteView plaintext,
                                       base::ByteView associatedData, std::string& out) {
    auto nonce = crypto::randomBytes(crypto::aesGcmNonceSize);
    if (!nonce)
        return base::Failure{LinkError(nonce.error())};
    auto sealed = crypto::aesGcmSeal(key, *nonce, plaintext, associatedData);
    if (!sealed)
        return base::Failure{LinkError(sealed.error())};
    if (sealed->ciphertext.size() != plaintext.size() || sealed->tag.size() != crypto::aesGcmTagSize)
        return base::Failure{LinkError(SealError::damaged)};
    // Written piece by piece: the nonce and a whole number of 3-byte groups of the ciphertext
    // encode exactly as they would inside the joined box, so only the short tail is copied.
    out.reserve(out.size() + (overhead + plaintext.size()) * 4 / 3 + 4);
    CloudBase64::encodeInto(*nonce, out);
    const std::size_t whole = sealed->ciphertext.size() / 3 * 3;
    CloudBase64::encodeInto(base::ByteView(sealed->ciphertext).first(whole), out);
    base::Bytes tail(sealed->ciphertext.begin() + static_cast<std::ptrdiff_t>(whole),
                     sealed->ciphertext.end());
    tail.insert(tail.end(), sealed->tag.begin(), sealed->tag.end());
    CloudBase64::encodeInto(tail, out);
    return {};
}

LinkResult<base::Bytes> CombinedBox::open(base::ByteView key, base::ByteView box,
                                          base::ByteView associatedData) {
    if (box.size() < overhead)
        return base::Failure{LinkError(SealError::damaged)};
    const auto nonce = box.first(crypto::aesGcmNonceSize);
    const auto tag = box.last(crypto::aesGcmTagSize);
    const auto ciphertext = box.subspan(nonce.size(), box.size() - overhead);
    auto plain = crypto::aesGcmOpen(key, nonce, ciphertext, tag, associatedData);
    if (!plain)
        return base::Failure{LinkError(SealError::damaged)};
    return std::move(*plain);
}

} // namespace pelmora
