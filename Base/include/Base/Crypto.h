// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"
#include "Base/SecretBytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without copying; the text must outlive the view.
inline ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace base

// Stateless cryptographic primitives. Every function is thread-safe.
namespace base::crypto {

enum class CryptoErrorKind {
    invalidInput,         // a key, nonce or length the primitive does not take
    authenticationFailed, // the tag did not match: wrong key, nonce, associated data or altered
                          // data
    weakKey,              // an agreement that would give an all-zero secret
    unreadable,           // a file that could not be read
    internal,             // the library itself failed
};

struct CryptoError {
    CryptoErrorKind kind = CryptoErrorKind::internal;
    std::string description;
};

template <class T> using CryptoResult = Result<T, CryptoError>;

inline constexpr std::size_t sha256Size = 32;
inline constexpr std::size_t aesGcmNonceSize = 12;
inline constexpr std::size_t aesGcmMaxNonceSize = 128;
inline constexpr std::size_t aesGcmTagSize = 16;
inline constexpr std::size_t x25519KeySize = 32;

Bytes sha256(ByteView data);
// Reads the file in chunks, so any size works in constant memory.
CryptoResult<Bytes> sha256OfFile(const std::filesystem::path& file);

Bytes hmacSha256(ByteView key, ByteView message);

// HKDF with SHA-256: extract with the salt (empty means 32 zero bytes), then expand
// with the info to `length` bytes. At most 255 * 32 bytes can be made.
CryptoResult<SecretBytes> hkdfSha256(ByteView inputKey, ByteView salt, ByteView info,
                                     std::size_t length);
SecretBytes hkdfSha256Extract(ByteView salt, ByteView inputKey);
CryptoResult<SecretBytes> hkdfSha256Expand(ByteView pseudoRandomKey, ByteView info,
                                           std::size_t length);

// AES-GCM with a 16-byte tag. The key picks the variant: 32 bytes for AES-256 (what the
// program uses), 16 or 24 bytes for AES-128/192. The nonce should be 12 bytes; other
// lengths from 1 to aesGcmMaxNonceSize are accepted for interoperability, others refused.
struct SealedBox {
    Bytes ciphertext;
    Bytes tag;
};
CryptoResult<SealedBox> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext,
                                   ByteView associatedData);
CryptoResult<Bytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag,
                               ByteView associatedData);

// The same cipher over data that comes in pieces of any length, so a caller can encrypt from
// where the data lies and use each piece's output at once, without whole-buffer copies. The
// output of a piece is as long as the piece and may be written over it (out == in.data()).
// When opening, nothing written is to be trusted or kept unless `finishOpen` succeeds.
class AesGcmStream {
public:
    static CryptoResult<AesGcmStream> startSeal(ByteView key, ByteView nonce,
                                                ByteView associatedData);
    static CryptoResult<AesGcmStream> startOpen(ByteView key, ByteView nonce,
                                                ByteView associatedData);
    AesGcmStream(AesGcmStream&&) noexcept;
    AesGcmStream& operator=(AesGcmStream&&) noexcept;
    ~AesGcmStream();

    CryptoResult<void> update(ByteView in, std::uint8_t* out);
    // Sealing: writes the 16-byte tag.
    CryptoResult<void> finishSeal(std::uint8_t* tag);
    // Opening: `authenticationFailed` unless the 16-byte tag matches.
    CryptoResult<void> finishOpen(ByteView tag);

private:
    explicit AesGcmStream(void* ctx) : m_ctx(ctx) {}
    void* m_ctx = nullptr; // EVP_CIPHER_CTX, kept out of this header
};

struct X25519KeyPair {
    SecretBytes privateKey; // 32 bytes
    Bytes publicKey;        // 32 bytes
};
CryptoResult<X25519KeyPair> x25519Generate();
CryptoResult<Bytes> x25519PublicKey(ByteView privateKey);
// Refuses a peer key that yields the all-zero secret (a low-order point).
CryptoResult<SecretBytes> x25519Agree(ByteView privateKey, ByteView peerPublicKey);

inline constexpr std::size_t ed25519KeySize = 32;
inline constexpr std::size_t ed25519SignatureSize = 64;

// Whether the signature is the Ed25519 signature of the message by the holder of the public
// key's private half. Wrong sizes verify nothing.
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);
// The same over a file's whole content, mapped rather than read into memory.
CryptoResult<bool> ed25519VerifyFile(ByteView publicKey, const std::filesystem::path& file,
                                     ByteView signature);

// Bytes from the operating system's secure generator.
CryptoResult<Bytes> randomBytes(std::size_t count);

// A random (version 4) UUID, written in upper case with its four dashes.
std::string randomUUID();

// Overwrites with zeros in a way the compiler may not leave out.
void wipe(std::span<std::uint8_t> bytes);

// Compares in time that depends only on the lengths, never on where the bytes differ.
bool constantTimeEqual(ByteView a, ByteView b);

std::string toHex(ByteView bytes); // lower case
std::optional<Bytes>
fromHex(std::string_view hex); // either case; none on odd length or a non-hex digit

} // namespace base::crypto
