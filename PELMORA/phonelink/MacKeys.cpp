// SPDX-License-Identifier: MIT
#include "phonelink/MacKeys.h"

#include "phonelink/CloudCoding.h"
#include "phonelink/PairCrypto.h"
#include "phonelink/RecordReader.h"

#include <cstdint>

namespace pelmora {

namespace crypto = base::crypto;

namespace {

LinkResult<std::string> newKeyText() {
    auto key = SyncKey::generate(std::nullopt);
    if (!key)
        return base::Failure{key.error()};
    return key->cloudBase64();
}

LinkResult<std::string> newIdentityText() {
    auto pair = crypto::x25519Generate();
    if (!pair)
        return base::Failure{LinkError(pair.error())};
    return CloudBase64::encode(pair->privateKey.view());
}

} // namespace

std::optional<Bytes> PairPeer::pairwiseKey() const { return CloudBase64::decode(pairwise); }

std::optional<Bytes> PhoneKeys::pairwiseKey() const { return CloudBase64::decode(pairwise); }

ostrel::JSONValue PairPeer::toJSON() const {
    return ostrel::JSONObject{{"device", device},
                              {"name", name},
                              {"key", key},
                              {"pairwise", pairwise},
                              {"added", ReferenceDate::date(added)}};
}

ostrel::Result<PairPeer> PairPeer::fromJSON(const ostrel::JSONValue& value) {
    RecordReader reader(value, "peer");
    PairPeer peer{reader.text("device"), reader.text("name"), reader.text("key"),
                  reader.text("pairwise"), reader.date("added", &ReferenceDate::readDate)};
    if (!reader.ok())
        return reader.error();
    return peer;
}

LinkResult<MacKeys> MacKeys::fresh(std::optional<std::string> email, const base::Clock& clock) {
    auto identity = newIdentityText();
    if (!identity)
        return base::Failure{identity.error()};
    auto key = newKeyText();
    if (!key)
        return base::Failure{key.error()};
    MacKeys keys;
    keys.identity = std::move(*identity);
    keys.key = std::move(*key);
    keys.epoch = 1;
    keys.email = std::move(email);
    keys.since = std::chrono::floor<std::chrono::microseconds>(clock.now());
    return keys;
}

std::optional<SyncKey> MacKeys::syncKey() const { return SyncKey::fromCloudBase64(key, epoch); }

std::optional<SyncKey> MacKeys::previousKey() const {
    // A stored set may hold any epoch; below the lowest there is none.
    if (!previous || epoch == INT64_MIN)
        return std::nullopt;
    return SyncKey::fromCloudBase64(*previous, epoch - 1);
}

bool MacKeys::identityIsSound() const {
    return CloudBase64::decodeExactly(identity, crypto::x25519KeySize).has_value();
}

LinkResult<bool> MacKeys::mendIdentity() {
    if (identityIsSound())
        return false;
    auto replacement = newIdentityText();
    if (!replacement)
        return base::Failure{replacement.error()};
    identity = std::move(*replacement);
    return true;
}

LinkResult<crypto::X25519KeyPair> MacKeys::identityKey() {
    auto mended = mendIdentity();
    if (!mended)
        return base::Failure{mended.error()};
    return PairCrypto::identity(identity);
}

LinkResult<Bytes> MacKeys::publicKey() {
    auto pair = identityKey();
    if (!pair)
        return base::Failure{pair.error()};
    return std::move(pair->publicKey);
}

LinkResult<void> MacKeys::rotate(base::WallTime at) {
    if (epoch == INT64_MAX)
        return base::Failure{LinkError(
            ostrel::OstrelError::invalidValue("the key set's epoch cannot rise any further"))};
    auto next = newKeyText();
    if (!next)
        return base::Failure{next.error()};
    previous = std::move(key);
    key = std::move(*next);
    epoch += 1;
    since = at;
    return {};
}

bool MacKeys::due(base::WallTime at) const {
    if (peers.empty() || !since)
        return false;
    // Added to `since` rather than subtracted from `at`: a stored date centuries back would
    // overflow the difference of two clock readings.
    if (*since > base::WallTime::max() - lifetime)
        return false; // due only after the clock's last date
    return at >= *since + lifetime;
}

ostrel::JSONValue MacKeys::toJSON() const {
    ostrel::JSONArray peerList;
    peerList.reserve(peers.size());
    for (const auto& peer : peers)
        peerList.push_back(peer.toJSON());
    ostrel::JSONObject object{{"identity", identity},
                              {"key", key},
                              {"epoch", epoch},
                              {"peers", std::move(peerList)}};
    if (previous)
        object.set("previous", *previous);
    if (email)
        object.set("email", *email);
    if (since)
        object.set("since", ReferenceDate::date(*since));
    return object;
}

std::string MacKeys::toKeychainText() const { return toJSON().serialized(false); }

ostrel::Result<MacKeys> MacKeys::fromJSON(const ostrel::JSONValue& value) {
    RecordReader reader(value, "key set");
    MacKeys keys;
    keys.identity = reader.text("identity");
    keys.key = reader.text("key");
    keys.epoch = reader.integer("epoch");
    keys.previous = reader.optionalText("previous");
    keys.email = reader.optionalText("email");
    keys.since = reader.optionalDate("since", &ReferenceDate::readDate);
    for (const auto& item : reader.array("peers")) {
        auto peer = PairPeer::fromJSON(item);
        if (!peer)
            return peer.error();
        keys.peers.push_back(std::move(*peer));
    }
    if (!reader.ok())
        return reader.error();
    return keys;
}

ostrel::Result<MacKeys> MacKeys::fromKeychainText(std::string_view text) {
    auto value = ostrel::JSONValue::parse(text);
    if (!value)
        return value.error();
    return fromJSON(*value);
}

} // namespace pelmora
