// SPDX-License-Identifier: MIT
#include "Base/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

namespace base::crypto {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

Failure<CryptoError> fail(CryptoErrorKind kind, std::string description) {
    return Failure{CryptoError{kind, std::move(description)}};
}

// OpenSSL wants a valid pointer even for zero-length input.
const unsigned char* ptr(ByteView bytes) {
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

bool fitsInt(ByteView bytes) {
    return bytes.size() <= static_cast<std::size_t>(INT_MAX);
}

const EVP_CIPHER* gcmCipherFor(std::size_t keySize) {
    switch (keySize) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

std::optional<CryptoError> checkGcmInput(ByteView key, ByteView nonce, ByteView data,
                                         ByteView associatedData) {
    if (!gcmCipherFor(key.size()))
        return CryptoError{CryptoErrorKind::invalidInput,
                           "The AES-GCM key must be 16, 24 or 32 bytes long."};
    if (nonce.empty() || nonce.size() > aesGcmMaxNonceSize)
        return CryptoError{CryptoErrorKind::invalidInput,
                           "The AES-GCM nonce must be 1 to 128 bytes long."};
    if (!fitsInt(data) || !fitsInt(associatedData))
        return CryptoError{CryptoErrorKind::invalidInput, "The AES-GCM input is too large."};
    return std::nullopt;
}

// Sets up a GCM context for the key and nonce and feeds the associated data.
CipherCtx startGcm(bool encrypt, ByteView key, ByteView nonce, ByteView associatedData) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return nullptr;
    const EVP_CIPHER* cipher = gcmCipherFor(key.size());
    int len = 0;
    // A 12-byte nonce is the cipher's default: one set-up call instead of three.
    if (nonce.size() == aesGcmNonceSize) {
        if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data(),
                              encrypt ? 1 : 0) != 1)
            return nullptr;
    } else if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                                   nullptr) != 1 ||
               EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(),
                                 encrypt ? 1 : 0) != 1) {
        return nullptr;
    }
    if (!associatedData.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, associatedData.data(),
                                                    static_cast<int>(associatedData.size())) != 1)
        return nullptr;
    return ctx;
}

} // namespace

Bytes sha256(ByteView data) {
    Bytes digest(sha256Size);
    SHA256(ptr(data), data.size(), digest.data());
    return digest;
}

CryptoResult<Bytes> sha256OfFile(const std::filesystem::path& file) {
    std::unique_ptr<std::FILE, FileClose> in(std::fopen(file.c_str(), "rbe"));
    if (!in)
        return fail(CryptoErrorKind::unreadable,
                    "The file " + file.string() + " could not be opened.");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return fail(CryptoErrorKind::internal, "SHA-256 could not be started.");
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), got) != 1)
            return fail(CryptoErrorKind::internal, "SHA-256 failed.");
        if (got < buffer.size()) {
            if (std::ferror(in.get()))
                return fail(CryptoErrorKind::unreadable,
                            "The file " + file.string() + " could not be read.");
            break;
        }
    }
    Bytes digest(sha256Size);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1)
        return fail(CryptoErrorKind::internal, "SHA-256 failed.");
    return digest;
}

Bytes hmacSha256(ByteView key, ByteView message) {
    Bytes tag(sha256Size);
    unsigned int size = 0;
    if (!fitsInt(key) || !HMAC(EVP_sha256(), ptr(key), static_cast<int>(key.size()), ptr(message),
                               message.size(), tag.data(), &size))
        throw std::bad_alloc(); // only a failed allocation stops HMAC-SHA256 on valid input
    return tag;
}

SecretBytes hkdfSha256Extract(ByteView salt, ByteView inputKey) {
    static const std::uint8_t zeros[sha256Size] = {};
    Bytes prk = hmacSha256(salt.empty() ? ByteView(zeros) : salt, inputKey);
    SecretBytes result(prk);
    OPENSSL_cleanse(prk.data(), prk.size());
    return result;
}

CryptoResult<SecretBytes> hkdfSha256Expand(ByteView pseudoRandomKey, ByteView info,
                                           std::size_t length) {
    if (length > 255 * sha256Size)
        return fail(CryptoErrorKind::invalidInput, "HKDF-SHA256 cannot make more than 8160 bytes.");
    if (pseudoRandomKey.size() < sha256Size)
        return fail(CryptoErrorKind::invalidInput,
                    "The HKDF pseudo-random key must be at least 32 bytes.");
    SecretBytes output(length);
    Bytes block;
    std::size_t done = 0;
    for (std::uint8_t counter = 1; done < length; ++counter) {
        Bytes input = block;
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        OPENSSL_cleanse(block.data(), block.size());
        block = hmacSha256(pseudoRandomKey, input);
        std::size_t take = std::min(block.size(), length - done);
        std::copy_n(block.begin(), take, output.data() + done);
        done += take;
    }
    OPENSSL_cleanse(block.data(), block.size());
    return output;
}

CryptoResult<SecretBytes> hkdfSha256(ByteView inputKey, ByteView salt, ByteView info,
                                     std::size_t length) {
    SecretBytes prk = hkdfSha256Extract(salt, inputKey);
    return hkdfSha256Expand(prk.view(), info, length);
}

CryptoResult<SealedBox> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext,
                                   ByteView associatedData) {
    if (auto bad = checkGcmInput(key, nonce, plaintext, associatedData))
        return Failure{*bad};
    CipherCtx ctx = startGcm(true, key, nonce, associatedData);
    if (!ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM could not be started.");
    SealedBox box;
    box.ciphertext.resize(plaintext.size());
    int len = 0;
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), box.ciphertext.data(), &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1)
        return fail(CryptoErrorKind::internal, "AES-GCM encryption failed.");
    unsigned char tail[16];
    box.tag.resize(aesGcmTagSize);
    if (EVP_EncryptFinal_ex(ctx.get(), tail, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(aesGcmTagSize),
                            box.tag.data()) != 1)
        return fail(CryptoErrorKind::internal, "AES-GCM encryption failed.");
    return box;
}

CryptoResult<Bytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag,
                               ByteView associatedData) {
    if (auto bad = checkGcmInput(key, nonce, ciphertext, associatedData))
        return Failure{*bad};
    if (tag.size() != aesGcmTagSize)
        return fail(CryptoErrorKind::invalidInput, "The AES-GCM tag must be 16 bytes long.");
    CipherCtx ctx = startGcm(false, key, nonce, associatedData);
    if (!ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM could not be started.");
    Bytes plaintext(ciphertext.size());
    int len = 0;
    if (!ciphertext.empty() &&
        EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1)
        return fail(CryptoErrorKind::internal, "AES-GCM decryption failed.");
    Bytes expected(tag.begin(), tag.end());
    unsigned char tail[16];
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(expected.size()),
                            expected.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), tail, &len) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail(CryptoErrorKind::authenticationFailed, "The sealed data did not authenticate.");
    }
    return plaintext;
}

namespace {

EVP_CIPHER_CTX* streamCtx(void* ctx) { return static_cast<EVP_CIPHER_CTX*>(ctx); }

CryptoResult<CipherCtx> startStream(bool encrypt, ByteView key, ByteView nonce,
                                    ByteView associatedData) {
    if (auto bad = checkGcmInput(key, nonce, {}, associatedData))
        return Failure{*bad};
    CipherCtx ctx = startGcm(encrypt, key, nonce, associatedData);
    if (!ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM could not be started.");
    return ctx;
}

} // namespace

CryptoResult<AesGcmStream> AesGcmStream::startSeal(ByteView key, ByteView nonce,
                                                   ByteView associatedData) {
    auto ctx = startStream(true, key, nonce, associatedData);
    if (!ctx)
        return Failure{ctx.error()};
    return AesGcmStream(ctx->release());
}

CryptoResult<AesGcmStream> AesGcmStream::startOpen(ByteView key, ByteView nonce,
                                                   ByteView associatedData) {
    auto ctx = startStream(false, key, nonce, associatedData);
    if (!ctx)
        return Failure{ctx.error()};
    return AesGcmStream(ctx->release());
}

AesGcmStream::AesGcmStream(AesGcmStream&& other) noexcept
    : m_ctx(std::exchange(other.m_ctx, nullptr)) {}

AesGcmStream& AesGcmStream::operator=(AesGcmStream&& other) noexcept {
    if (this != &other) {
        EVP_CIPHER_CTX_free(streamCtx(m_ctx));
        m_ctx = std::exchange(other.m_ctx, nullptr);
    }
    return *this;
}

AesGcmStream::~AesGcmStream() { EVP_CIPHER_CTX_free(streamCtx(m_ctx)); }

CryptoResult<void> AesGcmStream::update(ByteView in, std::uint8_t* out) {
    if (!m_ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM was already finished.");
    // The library takes int lengths; a larger piece goes in several calls.
    while (!in.empty()) {
        const std::size_t piece = std::min<std::size_t>(in.size(), std::size_t{1} << 30);
        int len = 0;
        if (EVP_CipherUpdate(streamCtx(m_ctx), out, &len, in.data(), static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(len) != piece)
            return fail(CryptoErrorKind::internal, "AES-GCM failed.");
        in = in.subspan(piece);
        out += piece;
    }
    return {};
}

CryptoResult<void> AesGcmStream::finishSeal(std::uint8_t* tag) {
    if (!m_ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM was already finished.");
    unsigned char tail[16];
    int len = 0;
    const bool ok = EVP_EncryptFinal_ex(streamCtx(m_ctx), tail, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(streamCtx(m_ctx), EVP_CTRL_GCM_GET_TAG,
                                        static_cast<int>(aesGcmTagSize), tag) == 1;
    EVP_CIPHER_CTX_free(streamCtx(std::exchange(m_ctx, nullptr)));
    if (!ok)
        return fail(CryptoErrorKind::internal, "AES-GCM encryption failed.");
    return {};
}

CryptoResult<void> AesGcmStream::finishOpen(ByteView tag) {
    if (!m_ctx)
        return fail(CryptoErrorKind::internal, "AES-GCM was already finished.");
    if (tag.size() != aesGcmTagSize)
        return fail(CryptoErrorKind::invalidInput, "The AES-GCM tag must be 16 bytes long.");
    unsigned char expected[aesGcmTagSize];
    std::copy(tag.begin(), tag.end(), expected);
    unsigned char tail[16];
    int len = 0;
    const bool ok = EVP_CIPHER_CTX_ctrl(streamCtx(m_ctx), EVP_CTRL_GCM_SET_TAG,
                                        static_cast<int>(aesGcmTagSize), expected) == 1 &&
                    EVP_DecryptFinal_ex(streamCtx(m_ctx), tail, &len) == 1;
    EVP_CIPHER_CTX_free(streamCtx(std::exchange(m_ctx, nullptr)));
    if (!ok)
        return fail(CryptoErrorKind::authenticationFailed, "The sealed data did not authenticate.");
    return {};
}

CryptoResult<X25519KeyPair> x25519Generate() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    X25519KeyPair pair{SecretBytes(x25519KeySize), Bytes(x25519KeySize)};
    std::size_t privateSize = x25519KeySize, publicSize = x25519KeySize;
    if (!key ||
        EVP_PKEY_get_raw_private_key(key.get(), pair.privateKey.data(), &privateSize) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), pair.publicKey.data(), &publicSize) != 1)
        return fail(CryptoErrorKind::internal, "An X25519 key pair could not be made.");
    return pair;
}

CryptoResult<Bytes> x25519PublicKey(ByteView privateKey) {
    if (privateKey.size() != x25519KeySize)
        return fail(CryptoErrorKind::invalidInput, "An X25519 private key must be 32 bytes long.");
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(),
                                          privateKey.size()));
    Bytes publicKey(x25519KeySize);
    std::size_t size = x25519KeySize;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size) != 1)
        return fail(CryptoErrorKind::internal, "The X25519 public key could not be computed.");
    return publicKey;
}

CryptoResult<SecretBytes> x25519Agree(ByteView privateKey, ByteView peerPublicKey) {
    if (privateKey.size() != x25519KeySize || peerPublicKey.size() != x25519KeySize)
        return fail(CryptoErrorKind::invalidInput, "X25519 keys must be 32 bytes long.");
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(),
                                          privateKey.size()));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(),
                                          peerPublicKey.size()));
    if (!own || !peer)
        return fail(CryptoErrorKind::internal, "The X25519 keys could not be loaded.");
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
        return fail(CryptoErrorKind::internal, "The X25519 agreement could not be started.");
    SecretBytes shared(x25519KeySize);
    std::size_t size = x25519KeySize;
    // The library refuses an all-zero result itself; the check below keeps that promise
    // whichever library version is underneath.
    if (EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1 || size != x25519KeySize)
        return fail(CryptoErrorKind::weakKey,
                    "The peer's X25519 key gives no usable shared secret.");
    static const std::uint8_t zeros[x25519KeySize] = {};
    if (CRYPTO_memcmp(shared.data(), zeros, x25519KeySize) == 0)
        return fail(CryptoErrorKind::weakKey,
                    "The peer's X25519 key gives no usable shared secret.");
    return shared;
}

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
    if (publicKey.size() != ed25519KeySize || signature.size() != ed25519SignatureSize)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, ptr(publicKey), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 reads the message twice, so it takes it whole rather than in pieces.
    return EVP_DigestVerify(ctx.get(), ptr(signature), signature.size(), ptr(message), message.size()) == 1;
}

CryptoResult<bool> ed25519VerifyFile(ByteView publicKey, const std::filesystem::path& file,
                                     ByteView signature) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(CryptoErrorKind::unreadable, "The file " + file.string() + " could not be opened.");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(CryptoErrorKind::unreadable, "The file " + file.string() + " is not a readable file.");
    }
    if (info.st_size == 0) {
        ::close(fd);
        return ed25519Verify(publicKey, {}, signature);
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return fail(CryptoErrorKind::unreadable, "The file " + file.string() + " could not be mapped.");
    const bool good = ed25519Verify(publicKey, {static_cast<const std::uint8_t*>(mapped), size}, signature);
    ::munmap(mapped, size);
    return good;
}

CryptoResult<Bytes> randomBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t done = 0; done < count;) {
        int step = static_cast<int>(std::min<std::size_t>(count - done, 1 << 20));
        if (RAND_bytes(bytes.data() + done, step) != 1)
            return fail(CryptoErrorKind::internal, "The secure random generator failed.");
        done += static_cast<std::size_t>(step);
    }
    return bytes;
}

std::string randomUUID() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto random = randomBytes(bytes.size()); random && random->size() == bytes.size())
        std::copy(random->begin(), random->end(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        out += hex;
    }
    return out;
}

void wipe(std::span<std::uint8_t> bytes) {
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool constantTimeEqual(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(ptr(a), ptr(b), a.size()) == 0;
}

std::string toHex(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::optional<Bytes> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Bytes bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace base::crypto
