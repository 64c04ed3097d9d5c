// SPDX-License-Identifier: MIT
#include "phonelink/PairCrypto.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudCoding.h"
#include "phonelink/CombinedBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace pelmora {

namespace crypto = base::crypto;

namespace {

// Domain-separation labels; the phone uses the very same bytes.
constexpr std::string_view kPairwiseLabel = "pelmora.pair.key.v2|";
constexpr std::string_view kHelloLabel = "pelmora.pair.hello.v2|";
constexpr std::string_view kCodeLabel = "pelmora.pair.code.v2";
constexpr std::string_view kKeyringLabel = "pelmora.pair.keyring.v2|";
constexpr std::string_view kMacBeaconLabel = "pelmora.beacon.mac.v1|";
constexpr std::string_view kPhoneBeaconLabel = "pelmora.beacon.phone.v1|";
constexpr std::string_view kKeyringPrefix = "p2.";

std::string keyringContext(std::string_view device) {
    return std::string(kKeyringLabel).append(device);
}

} // namespace

std::string BeaconID::text() const {
    std::string out;
    out.reserve(36);
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

LinkResult<crypto::X25519KeyPair> PairCrypto::identity(std::optional<std::string_view> stored) {
    if (stored) {
        if (auto raw = CloudBase64::decodeExactly(*stored, crypto::x25519KeySize)) {
            auto publicKey = crypto::x25519PublicKey(*raw);
            base::SecretBytes privateKey(*raw);
            std::fill(raw->begin(), raw->end(), 0);
            if (publicKey)
                return crypto::X25519KeyPair{std::move(privateKey), std::move(*publicKey)};
        }
    }
    auto generated = crypto::x25519Generate();
    if (!generated)
        return base::Failure{LinkError(generated.error())};
    return std::move(*generated);
}

LinkResult<base::SecretBytes> PairCrypto::pairwise(base::ByteView mine, base::ByteView theirs,
                                                   base::ByteView secret, base::ByteView macKey,
                                                   base::ByteView phoneKey) {
    if (theirs.size() != crypto::x25519KeySize)
        return base::Failure{LinkError(crypto::CryptoError{
            crypto::CryptoErrorKind::invalidInput, "an X25519 public key takes 32 bytes"})};
    auto shared = crypto::x25519Agree(mine, theirs);
    if (!shared)
        return base::Failure{LinkError(shared.error())};
    base::Bytes info(kPairwiseLabel.begin(), kPairwiseLabel.end());
    info.insert(info.end(), macKey.begin(), macKey.end());
    info.insert(info.end(), phoneKey.begin(), phoneKey.end());
    auto key = crypto::hkdfSha256(shared->view(), secret, info, 32);
    if (!key)
        return base::Failure{LinkError(key.error())};
    return std::move(*key);
}

base::Bytes PairCrypto::helloBody(std::string_view device, base::ByteView phoneKey) {
    std::string text(kHelloLabel);
    text.append(device).append("/");
    base::Bytes body(text.size() + phoneKey.size());
    std::memcpy(body.data(), text.data(), text.size());
    if (!phoneKey.empty())
        std::memcpy(body.data() + text.size(), phoneKey.data(), phoneKey.size());
    return body;
}

std::string PairCrypto::proof(base::ByteView secret, std::string_view device,
                              base::ByteView phoneKey) {
    return CloudBase64::encode(crypto::hmacSha256(secret, helloBody(device, phoneKey)));
}

bool PairCrypto::check(std::string_view proof, base::ByteView secret, std::string_view device,
                       base::ByteView phoneKey) {
    const auto given = CloudBase64::decode(proof);
    if (!given)
        return false;
    const auto expected = crypto::hmacSha256(secret, helloBody(device, phoneKey));
    return given->size() == expected.size() && crypto::constantTimeEqual(*given, expected);
}

std::string PairCrypto::code(base::ByteView pairwise) {
    const auto mac = crypto::hmacSha256(pairwise, base::bytesOf(kCodeLabel));
    const std::uint32_t v = (std::uint32_t{mac[0]} << 24) | (std::uint32_t{mac[1]} << 16) |
                            (std::uint32_t{mac[2]} << 8) | std::uint32_t{mac[3]};
    const unsigned n = v % 1'000'000;
    char text[8];
    std::snprintf(text, sizeof text, "%03u %03u", n / 1000, n % 1000);
    return text;
}

LinkResult<std::string> PairCrypto::sealKeyring(const PairKeyring& keyring,
                                                base::ByteView pairwise, std::string_view device) {
    const std::string json = CloudCoding::encode(keyring.toJSON());
    std::string text(kKeyringPrefix);
    const std::string aad = keyringContext(device);
    auto sealed = CombinedBox::sealInto(pairwise, base::bytesOf(json), base::bytesOf(aad), text);
    if (!sealed)
        return base::Failure{sealed.error()};
    return text;
}

LinkResult<PairKeyring> PairCrypto::openKeyring(std::string_view text, base::ByteView pairwise,
                                                std::string_view device) {
    if (!text.starts_with(kKeyringPrefix))
        return base::Failure{LinkError(SealError::unknownFormat)};
    const auto box = CloudBase64::decode(text.substr(kKeyringPrefix.size()));
    if (!box)
        return base::Failure{LinkError(SealError::unknownFormat)};
    const std::string aad = keyringContext(device);
    auto plain = CombinedBox::open(pairwise, *box, base::bytesOf(aad));
    if (!plain)
        return base::Failure{plain.error()};
    auto value = CloudCoding::decode(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!value)
        return base::Failure{LinkError(value.error())};
    auto keyring = PairKeyring::fromJSON(*value);
    if (!keyring)
        return base::Failure{LinkError(keyring.error())};
    return std::move(*keyring);
}

BeaconID PairCrypto::beacon(const SyncKey& key, std::int64_t window, bool phone) {
    std::string message(phone ? kPhoneBeaconLabel : kMacBeaconLabel);
    message += std::to_string(window);
    const auto mac = crypto::hmacSha256(key.data(), base::bytesOf(message));
    BeaconID id;
    std::copy_n(mac.begin(), id.bytes.size(), id.bytes.begin());
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::int64_t PairCrypto::window(base::WallTime time) {
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    return static_cast<std::int64_t>(seconds / beaconWindow);
}

} // namespace pelmora
