// SPDX-License-Identifier: MIT
// The phone-link service's pairing: the pairing link, the phones that ask and the answer to them,
// the keyrings they are owed and the renewal of the keys.
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

// --- pairing and key renewal

void CloudService::dropExpiredSecrets() {
    const auto moment = now();
    std::erase_if(m_secrets, [&](const Secret& secret) { return secret.expires <= moment; });
}

CloudService::LinkAnswer CloudService::refusal(CloudError error) { return base::Failure{std::move(error)}; }

void CloudService::pairingLink(std::function<void(LinkAnswer)> done) {
    auto relay = client();
    if (!relay || !m_credentials || !m_keys || m_credentials->servers.empty())
        return done(refusal(failure(401, CloudError::Code::signedOut,
                                       std::string(CloudPhrases::signedOutByServer.text()))));
    offMain<CloudResult<CloudPairing>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.startPairing(stop); },
        [this, done](CloudResult<CloudPairing> answer) {
            if (!answer)
                return done(LinkAnswer(base::Failure{answer.error()}));
            if (!m_credentials || !m_keys || m_credentials->servers.empty())
                return done(refusal(failure(401, CloudError::Code::signedOut,
                                               std::string(CloudPhrases::signedOutByServer.text()))));
            const std::string& first = m_credentials->servers.front();
            std::vector<std::string> addresses =
                first == m_local->address() ? m_local->addresses() : std::vector<std::string>{first};
            if (addresses.empty())
                return done(refusal(failure(0, CloudError::Code::noNetwork, std::string(CloudPhrases::offline.text()))));
            auto secret = base::crypto::randomBytes(32);
            auto macKey = m_keys->publicKey();
            if (!secret || !macKey)
                return done(refusal(failure(0, CloudError::Code::offline, std::string(CloudPhrases::offline.text()))));
            // The relay's word on expiry, but never longer than a short while.
            const auto expires = std::min(base::WallTime(std::chrono::seconds(answer->expires)),
                                          now() + std::chrono::seconds(static_cast<int>(secretLifetime)));
            dropExpiredSecrets();
            m_secrets.push_back({*secret, expires});
            done(LinkAnswer(std::pair{PairLink::current(std::move(addresses), answer->code, *macKey, *secret, m_name),
                                      expires}));
        });
}

void CloudService::hear(const PairHello& hello, const std::string& device) {
    if (!m_keys || m_heard.contains(device) || m_refused.contains(device))
        return;
    if (std::any_of(m_keys->peers.begin(), m_keys->peers.end(), [&](const PairPeer& peer) { return peer.device == device; }))
        return;
    if (m_credentials && device == m_credentials->device)
        return;
    // Whoever claimed a code without its link's secret (the relay sees the code, never the
    // secret) would otherwise stay on the account with a working session.
    const auto phoneKey = CloudBase64::decodeExactly(hello.key, 32);
    if (!phoneKey)
        return refuse(device);
    dropExpiredSecrets();
    const Secret* match = nullptr;
    for (const auto& secret : m_secrets)
        if (PairCrypto::check(hello.proof, secret.secret, device, *phoneKey)) {
            match = &secret;
            break;
        }
    if (!match)
        return refuse(device);
    const auto identity = m_keys->identityKey();
    if (!identity)
        return;
    const auto pairwise = PairCrypto::pairwise(identity->privateKey.view(), *phoneKey, match->secret,
                                               identity->publicKey, *phoneKey);
    if (!pairwise)
        return refuse(device);
    m_heard.insert(device);
    const Bytes shared(pairwise->view().begin(), pairwise->view().end());
    m_request = PairRequest{device, hello.name, PairCrypto::code(shared), hello.key, shared};
    m_requestSecret = match->secret;
    changed(Field::request);
    if (m_showPairing)
        m_showPairing();
}

void CloudService::refuse(const std::string& device) {
    m_refused.insert(device);
    ++m_refusedClaims;
    if (std::erase_if(m_devices, [&](const CloudDevice& known) { return known.id == device; }) > 0)
        changed(Field::devices);
    changed(Field::request);
    removeClaimant(device);
}

void CloudService::removeClaimant(const std::string& device) {
    auto relay = client();
    if (!relay)
        return;
    offMain<bool>(
        std::make_shared<Task>(),
        [relay = *relay, device](std::stop_token stop) {
            (void)relay.upload({removal("hello", device)}, stop);
            (void)relay.removeDevice(device, stop);
            return true;
        },
        [this](bool) { refreshDevices(); });
}

std::optional<CloudRecord> CloudService::keyring(const PairPeer& peer, const MacKeys& keys) const {
    const auto pairwise = peer.pairwiseKey();
    if (!pairwise)
        return std::nullopt;
    auto sealed = PairCrypto::sealKeyring(PairKeyring{keys.key, keys.epoch, m_name}, *pairwise, peer.device);
    if (!sealed)
        return std::nullopt;
    CloudRecord record = removal("keyring", peer.device);
    record.sealed = std::move(*sealed);
    return record;
}

void CloudService::allow(const PairRequest& request, std::function<void()> done) {
    const auto finish = [done] {
        if (done)
            done();
    };
    auto relay = client();
    if (!m_keys || !relay)
        return finish();
    MacKeys copy = *m_keys;
    std::erase_if(copy.peers, [&](const PairPeer& peer) { return peer.device == request.device; });
    PairPeer peer{request.device, request.name, request.phoneKey, CloudBase64::encode(request.pairwise), now()};
    copy.peers.push_back(peer);
    // A phone whose pairing the keychain did not keep would lose the link at the next start:
    // no keyring goes out, and the request waits for another try.
    if (!saveKeys(copy)) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
        return finish();
    }
    m_request.reset();
    changed(Field::request);
    m_keys = std::move(copy);
    changed(Field::keys);
    if (m_requestSecret) {
        std::erase_if(m_secrets, [&](const Secret& secret) { return secret.secret == *m_requestSecret; });
        m_requestSecret.reset();
    }
    std::vector<CloudRecord> records;
    std::vector<std::string> owed;
    if (auto record = keyring(peer, *m_keys)) {
        records.push_back(std::move(*record));
        owed.push_back(request.device);
    }
    records.push_back(removal("hello", request.device));
    uploadKeyrings(std::move(records), std::move(owed), [this, finish] {
        updateBeacon();
        refreshDevices(finish);
    });
}

void CloudService::uploadKeyrings(std::vector<CloudRecord> records, std::vector<std::string> devices,
                                  std::function<void()> then) {
    // Owed from now on, so a failure, a quit or a crash before the answer leaves them owed.
    owe(devices, true);
    auto relay = client();
    if (!relay || !m_keys)
        return then();
    const int epoch = m_keys->epoch;
    offMain<CloudResult<std::int64_t>>(
        std::make_shared<Task>(), [relay = *relay, records](std::stop_token stop) { return relay.upload(records, stop); },
        [this, devices, epoch, then](CloudResult<std::int64_t> answer) {
            // Under a key renewed meanwhile, what the relay took may be an outdated keyring.
            if (answer && m_keys && m_keys->epoch == epoch)
                owe(devices, false);
            then();
        });
}

void CloudService::payKeyrings(std::function<void()> then) {
    const auto owed = keyringsOwed();
    if (owed.empty() || m_payingKeyrings || !m_keys || !client())
        return then();
    std::vector<CloudRecord> records;
    std::vector<std::string> devices;
    std::vector<std::string> settled;
    for (const auto& device : owed) {
        const auto peer = std::find_if(m_keys->peers.begin(), m_keys->peers.end(),
                                       [&](const PairPeer& candidate) { return candidate.device == device; });
        // A phone no longer paired, or whose keyring cannot be made, has nothing to wait for.
        auto record = peer != m_keys->peers.end() ? keyring(*peer, *m_keys) : std::nullopt;
        if (!record) {
            settled.push_back(device);
            continue;
        }
        records.push_back(std::move(*record));
        records.push_back(removal("hello", device));
        devices.push_back(device);
    }
    owe(settled, false);
    if (devices.empty())
        return then();
    m_payingKeyrings = true;
    uploadKeyrings(std::move(records), std::move(devices), [this, then] {
        m_payingKeyrings = false;
        then();
    });
}

void CloudService::deny(const PairRequest& request, std::function<void()> done) {
    m_request.reset();
    m_requestSecret.reset();
    changed(Field::request);
    const auto finish = [this, done] { refreshDevices(done); };
    auto relay = client();
    if (!relay)
        return finish();
    offMain<bool>(
        std::make_shared<Task>(),
        [relay = *relay, device = request.device](std::stop_token stop) {
            (void)relay.upload({removal("hello", device)}, stop);
            (void)relay.removeDevice(device, stop);
            return true;
        },
        [finish](bool) { finish(); });
}

void CloudService::closePairing(std::function<void()> done) {
    const auto finish = [done] {
        if (done)
            done();
    };
    // The relay's list as it is now, so a claim of the last moments goes too.
    refreshDevices([this, finish] {
        auto relay = client();
        std::vector<std::string> silent;
        for (const auto& device : m_claimants)
            if (!m_heard.contains(device))
                silent.push_back(device);
        if (!relay || silent.empty())
            return finish();
        offMain<bool>(
            std::make_shared<Task>(),
            [relay = *relay, silent](std::stop_token stop) {
                for (const auto& device : silent)
                    (void)relay.removeDevice(device, stop);
                return true;
            },
            [this, finish](bool) { refreshDevices(finish); });
    });
}

void CloudService::remove(const CloudDevice& device, std::function<void()> done) {
    auto relay = client();
    if (!relay) {
        if (done)
            done();
        return;
    }
    // Its hello goes with it, or the relay keeps the record of a device that is gone.
    offMain<CloudResult<void>>(
        std::make_shared<Task>(),
        [relay = *relay, id = device.id](std::stop_token stop) {
            (void)relay.upload({removal("hello", id)}, stop);
            return relay.removeDevice(id, stop);
        },
        [this, done](CloudResult<void>) { refreshDevices(done); });
}

void CloudService::renewKeys(std::set<std::string> without, std::function<void()> done) {
    if (!m_keys)
        return done();
    MacKeys copy = *m_keys;
    std::erase_if(copy.peers, [&](const PairPeer& peer) { return without.contains(peer.device); });
    if (!copy.rotate(now()))
        return done();
    // Keyrings of a key the keychain did not keep would strand every phone at the next start.
    if (!saveKeys(copy)) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
        return done();
    }
    m_keys = std::move(copy);
    changed(Field::keys);
    if (!without.empty())
        m_defaults->set(std::string(keyCurrentOnly), m_keys->epoch);
    const auto rest = [this, dropped = !without.empty(), done] {
        if (dropped && m_notify) {
            IslandNotice notice("key.fill", Palette::accent(), std::string(CloudPhrases::keysRenewed.text()));
            notice.detail = std::string(CloudPhrases::keysRenewedDetail.text());
            notice.style = IslandNotice::Style::success;
            m_notify(std::move(notice));
        }
        updateBeacon();
        if (showsMobile() && !m_loops.empty())
            beginSync();
        done();
    };
    owe(std::vector<std::string>(without.begin(), without.end()), false);
    std::vector<CloudRecord> records;
    std::vector<std::string> devices;
    for (const auto& peer : m_keys->peers)
        if (auto record = keyring(peer, *m_keys)) {
            records.push_back(std::move(*record));
            devices.push_back(peer.device);
        }
    for (const auto& id : without)
        records.push_back(removal("keyring", id));
    uploadKeyrings(std::move(records), std::move(devices), rest);
}

} // namespace pelmora
