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
    out.reserve(out.size() + (overhead + plaintext.size() + spaces + 2) / 3 * 4);
    auto sealer = Sealer::start(key, associatedData, out);
    if (!sealer)
        return base::Failure{sealer.error()};
    // Refused before any of it is enciphered, as the one-call cipher did.
    if (auto counted = sealer->count(plaintext.size() + spaces); !counted) {
        out.resize(out.size() - kNonceChars);
        return counted;
    }
    sealer->m_total = 0;
    if (auto added = sealer->add(plaintext); !added)
        return added;
    return sealer->finish(spaces);
}

LinkResult<CombinedBox::Sealer> CombinedBox::Sealer::start(base::ByteView key,
                                                           base::ByteView associatedData,
                                                           std::string& out) {
    auto nonce = crypto::randomBytes(crypto::aesGcmNonceSize);
    if (!nonce)
        return base::Failure{LinkError(nonce.error())};
    auto stream = crypto::AesGcmStream::startSeal(key, *nonce, associatedData);
    if (!stream)
        return base::Failure{LinkError(stream.error())};
    CloudBase64::encodeInto(*nonce, out);
    return Sealer(std::move(*stream), out);
}

LinkResult<void> CombinedBox::Sealer::count(std::size_t size) {
    // The one-call cipher refused this much; the phone cannot take more either.
    if (size > static_cast<std::size_t>(INT_MAX) - m_total)
        return failed({crypto::CryptoErrorKind::invalidInput, "The AES-GCM input is too large."});
    m_total += size;
    return {};
}

// The cipher and the base64 coder take turns on whole pieces, so each piece is still in the cache
// when the coder reads it; a piece is a whole number of 3-byte groups, so every piece but the
// last encodes exactly as it would inside the joined box.
LinkResult<void> CombinedBox::Sealer::encipher(base::ByteView piece) {
    while (!piece.empty()) {
        const std::size_t size = std::min(kPiece - m_filled, piece.size());
        if (auto step = m_stream.update(piece.first(size), m_buffer.get() + m_filled); !step)
            return failed(step.error());
        m_filled += size;
        piece = piece.subspan(size);
        if (m_filled == kPiece) {
            CloudBase64::encodeInto(base::ByteView(m_buffer.get(), kPiece), *m_out);
            m_filled = 0;
        }
    }
    return {};
}

LinkResult<void> CombinedBox::Sealer::add(base::ByteView piece) {
    if (auto counted = count(piece.size()); !counted)
        return counted;
    return encipher(piece);
}

LinkResult<void> CombinedBox::Sealer::finish(std::size_t spaces) {
    if (auto counted = count(spaces); !counted)
        return counted;
    while (spaces > 0) {
        const std::size_t size = std::min(kPiece, spaces);
        if (auto step = encipher(base::ByteView(spaceBlock()).first(size)); !step)
            return step;
        spaces -= size;
    }
    if (auto tag = m_stream.finishSeal(m_buffer.get() + m_filled); !tag)
        return failed(tag.error());
    CloudBase64::encodeInto(base::ByteView(m_buffer.get(), m_filled + crypto::aesGcmTagSize),
                            *m_out);
    m_filled = 0;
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

namespace {

// Decodes the ciphertext and tag into the room `makeRoom(bytes)` gives and deciphers them there
// piece by piece, right after each piece is decoded. Gives the plaintext's size; on failure the
// room is wiped.
template <typename MakeRoom>
LinkResult<std::size_t> openIntoRoom(base::ByteView key, std::string_view boxText,
                                     base::ByteView associatedData, MakeRoom&& makeRoom) {
    const auto damaged = [] { return base::Failure{LinkError(SealError::damaged)}; };
    const auto layout = CloudBase64::measure(boxText);
    if (!layout || layout->bytes < CombinedBox::overhead)
        return damaged();
    std::array<std::uint8_t, crypto::aesGcmNonceSize> nonce;
    if (!CloudBase64::decodeChars(boxText.substr(0, kNonceChars), nonce.data()))
        return damaged();
    auto stream = crypto::AesGcmStream::startOpen(key, nonce, associatedData);
    if (!stream)
        return damaged();

    const std::size_t plainSize = layout->bytes - CombinedBox::overhead;
    const std::size_t roomSize = plainSize + crypto::aesGcmTagSize;
    std::uint8_t* bytes = makeRoom(roomSize);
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
        crypto::wipe({bytes, roomSize});
        return damaged();
    }
    return plainSize;
}

} // namespace

LinkResult<std::string> CombinedBox::openText(base::ByteView key, std::string_view boxText,
                                              base::ByteView associatedData) {
    std::string plain;
    auto size = openIntoRoom(key, boxText, associatedData, [&](std::size_t bytes) {
        plain.resize(bytes);
        return reinterpret_cast<std::uint8_t*>(plain.data());
    });
    if (!size)
        return base::Failure{size.error()};
    plain.resize(*size);
    return plain;
}

LinkResult<CombinedBox::Opened> CombinedBox::openTextInPlace(base::ByteView key,
                                                             std::string_view boxText,
                                                             base::ByteView associatedData) {
    Opened opened;
    auto size = openIntoRoom(key, boxText, associatedData, [&](std::size_t bytes) {
        opened.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        return opened.bytes.get();
    });
    if (!size)
        return base::Failure{size.error()};
    opened.size = *size;
    return opened;
}

} // namespace pelmora
