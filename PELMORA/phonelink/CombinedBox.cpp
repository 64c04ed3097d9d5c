// SPDX-License-Identifier: MIT
#include "phonelink/CombinedBox.h"

#include "phonelink/CloudBase64.h"

#include <algorithm>
#include <array>
#include <climits>

namespace pelmora {

namespace crypto = base::crypto;

namespace {

// The cipher and the base64 coder take turns on pieces this large, so each piece is still in
// the cache when the second one reads it. A whole number of 3-byte groups: every piece but the
// last encodes exactly as it would inside the joined box.
constexpr std::size_t kPiece = 3 * 4096;
constexpr std::size_t kPieceChars = kPiece / 3 * 4;
constexpr std::size_t kNonceChars = crypto::aesGcmNonceSize / 3 * 4;
static_assert(crypto::aesGcmNonceSize % 3 == 0, "the nonce must end on a group boundary");

const std::array<std::uint8_t, kPiece>& spaceBlock() {
    static const auto block = [] {
        std::array<std::uint8_t, kPiece> spaces;
        spaces.fill(' ');
        return spaces;
    }();
    return block;
}

LinkResult<void> failed(const crypto::CryptoError& error) { return base::Failure{LinkError(error)}; }

} // namespace

LinkResult<void> CombinedBox::sealInto(base::ByteView key, base::ByteView plaintext,
                                       base::ByteView associatedData, std::string& out) {
    return sealInto(key, plaintext, 0, associatedData, out);
}

LinkResult<void> CombinedBox::sealInto(base::ByteView key, base::ByteView plaintext,
                                       std::size_t spaces, base::ByteView associatedData,
                                       std::string& out) {
    const std::size_t total = plaintext.size() + spaces;
    auto nonce = crypto::randomBytes(crypto::aesGcmNonceSize);
    if (!nonce)
        return failed(nonce.error());
    auto stream = crypto::AesGcmStream::startSeal(key, *nonce, associatedData);
    if (!stream)
        return failed(stream.error());
    // The one-call cipher refused this much; the phone cannot take more either.
    if (total > static_cast<std::size_t>(INT_MAX))
        return failed({crypto::CryptoErrorKind::invalidInput, "The AES-GCM input is too large."});

    out.reserve(out.size() + (overhead + total + 2) / 3 * 4);
    CloudBase64::encodeInto(*nonce, out);
    std::array<std::uint8_t, kPiece + crypto::aesGcmTagSize> buffer; // written before it is read
    std::size_t done = 0;
    for (;;) {
        const std::size_t size = std::min(kPiece, total - done);
        std::size_t filled = 0;
        if (done < plaintext.size()) {
            filled = std::min(size, plaintext.size() - done);
            if (auto step = stream->update(plaintext.subspan(done, filled), buffer.data()); !step)
                return failed(step.error());
        }
        if (filled < size) {
            const auto blanks = base::ByteView(spaceBlock()).first(size - filled);
            if (auto step = stream->update(blanks, buffer.data() + filled); !step)
                return failed(step.error());
        }
        done += size;
        if (done == total) {
            if (auto tag = stream->finishSeal(buffer.data() + size); !tag)
                return failed(tag.error());
            CloudBase64::encodeInto(base::ByteView(buffer).first(size + crypto::aesGcmTagSize), out);
            return {};
        }
        CloudBase64::encodeInto(base::ByteView(buffer).first(size), out);
    }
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

LinkResult<std::string> CombinedBox::openText(base::ByteView key, std::string_view boxText,
                                              base::ByteView associatedData) {
    const auto damaged = [] { return base::Failure{LinkError(SealError::damaged)}; };
    const auto layout = CloudBase64::measure(boxText);
    if (!layout || layout->bytes < overhead)
        return damaged();
    std::array<std::uint8_t, crypto::aesGcmNonceSize> nonce;
    if (!CloudBase64::decodeChars(boxText.substr(0, kNonceChars), nonce.data()))
        return damaged();
    auto stream = crypto::AesGcmStream::startOpen(key, nonce, associatedData);
    if (!stream)
        return damaged();

    // The ciphertext and tag are decoded into the string that is returned, and deciphered there
    // piece by piece right after each piece is decoded.
    const std::size_t plainSize = layout->bytes - overhead;
    std::string plain(plainSize + crypto::aesGcmTagSize, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(plain.data());
    const std::string_view chars = boxText.substr(kNonceChars, layout->chars - kNonceChars);
    bool ok = true;
    std::size_t at = 0;
    for (std::size_t i = 0; ok && i < chars.size(); i += kPieceChars) {
        const auto piece = chars.substr(i, kPieceChars);
        const std::size_t got = piece.size() / 4 * 3 + (piece.size() % 4 == 0 ? 0 : piece.size() % 4 - 1);
        ok = CloudBase64::decodeChars(piece, bytes + at);
        const std::size_t end = std::min(at + got, plainSize);
        if (ok && end > at)
            ok = stream->update(base::ByteView(bytes + at, end - at), bytes + at).ok();
        at += got;
    }
    if (ok)
        ok = stream->finishOpen(base::ByteView(bytes + plainSize, crypto::aesGcmTagSize)).ok();
    if (!ok) {
        crypto::wipe({bytes, plain.size()});
        return damaged();
    }
    plain.resize(plainSize);
    return plain;
}

} // namespace pelmora
