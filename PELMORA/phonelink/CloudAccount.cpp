// SPDX-License-Identifier: MIT
// The phone-link service's account: its keys, the devices the relay lists, sign-in and sign-out.
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

// --- keys and devices

bool CloudService::saveKeys(const MacKeys& keys) { return m_vault.saveKeys(keys); }

bool CloudService::prepareKeys(const std::string& email) {
    bool stored = true;
    if (!m_keys || (m_keys->email && *m_keys->email != email)) {
        LoopClock clock(m_loop);
        auto fresh = MacKeys::fresh(email, clock);
        if (fresh) {
            m_keys = std::move(*fresh);
            stored = saveKeys(*m_keys);
        } else {
            m_keys.reset();
        }
        changed(Field::keys);
    } else if (!m_keys->email) {
        m_keys->email = email;
        stored = saveKeys(*m_keys);
        changed(Field::keys);
    }
    if (m_keys && !m_keys->since) {
        m_keys->since = now();
        stored = saveKeys(*m_keys) && stored;
        changed(Field::keys);
    }
    // A damaged identity is mended once and must be kept, or the next start shows another key.
    if (m_keys) {
        if (auto mended = m_keys->mendIdentity(); mended && *mended)
            stored = saveKeys(*m_keys) && stored;
    }
    m_keychain->remove(CloudVault::service, "key");
    if (!stored) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
    }
    updateBeacon();
    return stored;
}

void CloudService::refreshDevices(std::function<void()> done) {
    auto relay = client();
    if (!relay) {
        if (done)
            done();
        return;
    }
    offMain<CloudResult<CloudAccountInfo>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.account(stop); },
        [this, done](CloudResult<CloudAccountInfo> answer) { afterAccount(std::move(answer), done); });
}

void CloudService::afterAccount(CloudResult<CloudAccountInfo> answer, std::function<void()> done) {
    const auto finish = [done] {
        if (done)
            done();
    };
    // Signed out meanwhile: the answer is of a session that is gone.
    if (!m_credentials)
        return finish();
    if (!answer) {
        if (answer.error().signedOut())
            forget(Activity::failed(std::string(CloudPhrases::signedOutByServer.text())));
        return finish();
    }
    m_devices = std::move(answer->devices);
    m_devicesListed = true;
    // A phone that claimed a code is the account's only once the person allowed it (its keyring
    // may still be owed to the relay).
    m_claimants.clear();
    std::erase_if(m_devices, [&](const CloudDevice& device) {
        const bool allowed = m_keys && std::any_of(m_keys->peers.begin(), m_keys->peers.end(),
                                                   [&](const PairPeer& peer) { return peer.device == device.id; });
        if (!device.claimed.value_or(false) || allowed || (m_credentials && device.id == m_credentials->device))
            return false;
        m_claimants.insert(device.id);
        m_claimsSeen.insert(device.id);
        return true;
    });
    // A refused claimant the relay still lists (its removal failed): removed again, never shown.
    std::vector<std::string> lingering;
    std::erase_if(m_devices, [&](const CloudDevice& device) {
        const bool refused = m_refused.contains(device.id);
        if (refused)
            lingering.push_back(device.id);
        return refused;
    });
    for (const auto& device : lingering)
        removeClaimant(device);
    changed(Field::devices);
    std::set<std::string> lost;
    if (m_keys)
        for (const auto& peer : m_keys->peers)
            if (std::none_of(m_devices.begin(), m_devices.end(),
                             [&](const CloudDevice& device) { return device.id == peer.device; }))
                lost.insert(peer.device);
    const auto after = [this, finish] {
        payKeyrings([this, finish] {
            decideSync();
            finish();
        });
    };
    if (!lost.empty())
        renewKeys(std::move(lost), after);
    else if (m_keys && m_keys->due(now()))
        renewKeys({}, after);
    else
        after();
}

// --- sign-in and sign-out

void CloudService::signInWithLink() {
    chooseOstrelCloud();
    if (m_linkTask)
        m_linkTask->cancel();
    m_link = LinkState::idle();
    changed(Field::link);
    auto task = std::make_shared<Task>();
    m_linkTask = task;
    CloudClient relay(m_ostrelCloud, std::nullopt, m_transport);
    const CloudNewDevice device{m_name, CloudNewDevice::macKind};
    offMain<CloudResult<CloudLink>>(
        task, [relay, device](std::stop_token stop) { return relay.startLink(device, stop); },
        [this, task](CloudResult<CloudLink> answer) {
            if (!answer)
                return linkFailed(answer.error());
            m_link = LinkState::waiting(answer->code);
            changed(Field::link);
            openLink(answer->code);
            const auto deadline = base::WallTime(std::chrono::seconds(answer->expires)) +
                                  std::chrono::seconds(static_cast<int>(linkGrace));
            linkStep(task, *answer, deadline);
        });
}

void CloudService::linkStep(const TaskPtr& task, CloudLink link, base::WallTime deadline) {
    if (now() >= deadline) {
        m_link = LinkState::failed(std::string(CloudPhrases::linkExpired.text()));
        changed(Field::link);
        return;
    }
    const double interval = std::max(static_cast<double>(link.interval), linkMinimumInterval);
    pause(task, interval, [this, task, link, deadline] {
        CloudClient relay(m_ostrelCloud, std::nullopt, m_transport);
        offMain<CloudResult<CloudLinkAnswer>>(
            task, [relay, poll = link.poll](std::stop_token stop) { return relay.pollLink(poll, stop); },
            [this, task, link, deadline](CloudResult<CloudLinkAnswer> answer) {
                if (!answer) {
                    const auto& error = answer.error();
                    if (error.status == 0 || error.status == 429)
                        return linkStep(task, link, deadline);
                    return linkFailed(error);
                }
                auto session = answer->session();
                if (!session)
                    return linkStep(task, link, deadline);
                keep(*session, m_ostrelCloud, [this, task](bool kept) {
                    if (task->cancelled())
                        return;
                    m_link = kept ? LinkState::idle() : LinkState::failed(keychainFailedText());
                    changed(Field::link);
                });
            });
    });
}

void CloudService::linkFailed(const CloudError& error) {
    if (error.code == CloudError::Code::linkDenied)
        m_link = LinkState::failed(std::string(CloudPhrases::linkDenied.text()));
    else if (error.code == CloudError::Code::linkExpired)
        m_link = LinkState::failed(std::string(CloudPhrases::linkExpired.text()));
    else
        m_link = LinkState::failed(CloudError::shownText(error.message, CloudError::maxMessage));
    changed(Field::link);
}

void CloudService::openLink(const std::string& code) {
    // Only the account page over https, with the code kept inside the fragment.
    const auto page = WebAddress::parse(m_accountPage);
    if (!page || !page->schemeIs("https") || page->host.empty() || page->hasFragment)
        return;
    const std::string text = m_accountPage + "#link=" + WebAddress::percentEncode(code);
    if (!WebAddress::parse(text))
        return;
    m_openURL(text);
}

void CloudService::cancelLink() {
    if (m_linkTask)
        m_linkTask->cancel();
    m_linkTask.reset();
    m_link = LinkState::idle();
    changed(Field::link);
}

void CloudService::passwordFailed(std::string text, const std::function<void()>& done) {
    m_password = PasswordState::failed(std::move(text));
    changed(Field::password);
    if (done)
        done();
}

void CloudService::signInWithPassword(const std::string& email, const std::string& password,
                                      const std::string& address, std::function<void()> done) {
    const Relay relay = relayChoice();
    if (relay == Relay::ostrelCloud || m_credentials) {
        if (done)
            done();
        return;
    }
    if (m_passwordTask)
        m_passwordTask->cancel();
    m_passwordTask.reset();
    const std::string account = serviceTrimmed(email);
    if (account.empty() || password.empty())
        return passwordFailed(std::string(CloudPhrases::missingCredentials.text()), done);
    if (!plausibleEmail(account))
        return passwordFailed(std::string(CloudPhrases::badEmail.text()), done);
    std::string server;
    if (relay == Relay::other) {
        const auto cleaned = relayAddress(address, localRelayHosts());
        if (!cleaned)
            return passwordFailed(std::string(CloudPhrases::badRelayAddress.text()), done);
        setRemoteAddress(*cleaned);
        server = *cleaned;
    } else {
        server = m_local->address();
    }
    m_password = PasswordState::working();
    changed(Field::password);
    auto task = std::make_shared<Task>();
    m_passwordTask = task;

    // What the sign-in came to: a session, the relay's refusal, or the local server's failure.
    struct Outcome {
        std::optional<CloudSession> session;
        std::optional<CloudError> error;
        std::optional<LocalCloudServer::State> local;
    };
    LocalCloudServer* local = relay == Relay::thisComputer ? m_local.get() : nullptr;
    const CloudClient client = relayClient(server, std::nullopt);
    const CloudNewDevice device{m_name, CloudNewDevice::macKind};
    offMain<Outcome>(
        task,
        [local, client, device, account, password](std::stop_token stop) -> Outcome {
            if (local) {
                using Kind = LocalCloudServer::State::Kind;
                // Started here, or by the choice a moment ago: either way it must be running.
                local->start();
                for (int turn = 0; turn < 300 && local->state().kind == Kind::starting && !stop.stop_requested(); ++turn)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (local->state().kind != Kind::running)
                    return {std::nullopt, std::nullopt, local->state()};
            }
            auto session = client.signIn(account, password, device, stop);
            if (session)
                return {*session, std::nullopt, std::nullopt};
            // The relay on this machine makes the account it does not know, with its invitation.
            if (local && session.error().status == 401) {
                if (const auto invite = local->invite()) {
                    auto made = client.registerAccount(account, password, invite, device, stop);
                    if (made)
                        return {*made, std::nullopt, std::nullopt};
                    if (made.error().status != 409)
                        return {std::nullopt, made.error(), std::nullopt};
                }
            }
            return {std::nullopt, session.error(), std::nullopt};
        },
        [this, task, server, done](Outcome outcome) {
            if (m_passwordTask == task)
                m_passwordTask.reset();
            if (outcome.local) {
                const std::string& why = outcome.local->text;
                return passwordFailed(why.empty() ? std::string(CloudPhrases::localFailed.text()) : why, done);
            }
            if (outcome.error) {
                const CloudError& error = *outcome.error;
                if (error.status == 401)
                    return passwordFailed(std::string(CloudPhrases::wrongPassword.text()), done);
                if (error.offline())
                    return passwordFailed(std::string(CloudPhrases::offline.text()), done);
                return passwordFailed(CloudError::shownText(error.message, CloudError::maxMessage), done);
            }
            keep(*outcome.session, server, [this, done](bool kept) {
                m_password = kept ? PasswordState::idle() : PasswordState::failed(keychainFailedText());
                changed(Field::password);
                if (done)
                    done();
            });
        });
}

void CloudService::keep(const CloudSession& session, const std::string& server, std::function<void(bool)> done) {
    CloudCredentials credentials;
    credentials.servers = {server};
    credentials.token = session.token;
    credentials.email = session.account.email;
    credentials.device = session.device.id;
    // A session the keychain did not keep would be gone at the next start without a word.
    if (!m_vault.save(credentials)) {
        CloudClient relay = relayClient(server, session.token);
        offMain<CloudResult<void>>(
            std::make_shared<Task>(), [relay](std::stop_token stop) { return relay.signOut(stop); },
            [](CloudResult<void>) {});
        return done(false);
    }
    m_credentials = std::move(credentials);
    changed(Field::credentials);
    prepareKeys(session.account.email);
    refreshDevices([done] { done(true); });
}

void CloudService::signOut(std::function<void()> done) {
    const auto finish = [this, done] {
        forget(Activity::idle());
        if (done)
            done();
    };
    auto relay = client();
    if (!relay)
        return finish();
    offMain<CloudResult<void>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.signOut(stop); },
        [finish](CloudResult<void>) { finish(); });
}

void CloudService::forget(Activity activity) {
    stopSync();
    m_vault.remove();
    m_credentials.reset();
    changed(Field::credentials);
    m_devices.clear();
    m_devicesListed = false;
    changed(Field::devices);
    m_request.reset();
    m_requestSecret.reset();
    changed(Field::request);
    m_activity = std::move(activity);
    changed(Field::activity);
    updateBeacon();
    updateAgentHooks();
}

} // namespace pelmora
