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
    base::Bytes box;
    box.reserve(overhead + plaintext.size());
    box.insert(box.end(), nonce->begin(), nonce->end());
    box.insert(box.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
    box.insert(box.end(), sealed->tag.begin(), sealed->tag.end());
    CloudBase64::encodeInto(box, out);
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
