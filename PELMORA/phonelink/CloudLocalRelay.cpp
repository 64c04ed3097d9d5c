// SPDX-License-Identifier: MIT
// The phone-link service's relay: the choice between the cloud, this computer and another
// address, and the relay on this computer, started and told when it serves the network.
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

// --- the relay and the one on this computer

std::vector<std::string> CloudService::localRelayHosts() const {
    std::vector<std::string> hosts;
    for (const auto& address : m_local->addresses())
        if (const auto parsed = WebAddress::parse(address); parsed && !parsed->host.empty())
            hosts.push_back(parsed->host);
    return hosts;
}

void CloudService::chooseOstrelCloud() {
    setUseLocalServer(false);
    setRemoteAddress(m_ostrelCloud);
}

CloudService::Relay CloudService::relayChoice() const {
    if (m_useLocalServer)
        return Relay::thisComputer;
    return usesOstrelCloud() ? Relay::ostrelCloud : Relay::other;
}

void CloudService::chooseRelay(Relay relay) {
    if (relay != Relay::ostrelCloud && m_linkTask)
        cancelLink();
    if (m_password.kind == PasswordState::Kind::failed) {
        m_password = PasswordState::idle();
        changed(Field::password);
    }
    switch (relay) {
    case Relay::ostrelCloud:
        chooseOstrelCloud();
        break;
    case Relay::thisComputer:
        setUseLocalServer(true);
        startLocal();
        break;
    case Relay::other:
        setUseLocalServer(false);
        // An empty address until one is typed: the cloud's would read as the cloud again.
        if (usesOstrelCloud())
            setRemoteAddress({});
        break;
    }
}

void CloudService::startLocal() {
    const auto kind = m_local->state().kind;
    if (kind == LocalCloudServer::State::Kind::running || kind == LocalCloudServer::State::Kind::starting)
        return;
    LocalCloudServer* local = m_local.get();
    offMain<bool>(
        std::make_shared<Task>(), [local](std::stop_token) { local->start(); return true; }, [](bool) {});
}

std::optional<std::string> CloudService::relayAddress(std::string_view typed,
                                                      const std::vector<std::string>& localHosts) {
    const std::string text = serviceTrimmed(typed);
    const auto address = WebAddress::parse(text);
    if (!address || !address->hasAuthority || address->host.empty() || address->hasUser || address->hasQuery ||
        address->hasFragment || !(address->path.empty() || address->path == "/"))
        return std::nullopt;
    const bool secure = address->schemeIs("https");
    if (!secure) {
        if (!address->schemeIs("http"))
            return std::nullopt;
        const bool own = address->isLoopback() ||
                         std::any_of(localHosts.begin(), localHosts.end(), [&](const std::string& host) {
                             std::string lower = host;
                             std::transform(lower.begin(), lower.end(), lower.begin(),
                                            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                             return address->hostIs(lower);
                         });
        if (!own)
            return std::nullopt;
    }
    if (address->hasPort && address->port.empty())
        return std::nullopt;
    std::string host = address->host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string cleaned = std::string(secure ? "https" : "http") + "://" + host;
    if (address->hasPort)
        cleaned += ":" + address->port;
    return cleaned;
}

void CloudService::updateNetwork() {
    const bool serve = m_engine && usesLocalServer();
    if (m_local->servesNetwork() == serve)
        return;
    m_local->setServesNetwork(serve);
    LocalCloudServer* local = m_local.get();
    offMain<bool>(
        std::make_shared<Task>(), [local](std::stop_token) { return local->tellNetwork(); }, [](bool) {});
}

} // namespace pelmora
