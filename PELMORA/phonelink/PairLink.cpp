// SPDX-License-Identifier: MIT
#include "phonelink/PairLink.h"

#include "phonelink/Graphemes.h"
#include "phonelink/OstrelCloudAddress.h"
#include "phonelink/WebAddress.h"

#include <algorithm>
#include <map>

namespace pelmora {
namespace {

constexpr std::string_view kLinkPrefix = "pelmora://pair?";

void addItem(std::string& out, std::string_view key, std::string_view value) {
    if (out.size() > kLinkPrefix.size())
        out += '&';
    out.append(key).append("=").append(WebAddress::percentEncode(value));
}

bool validCode(std::string_view code) {
    return code.size() >= 16 && code.size() <= 64 &&
           std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

// Every query item's decoded values under its exact name, in order. Items without "=" have no
// value and contribute nothing, nor do values that are not UTF-8 once decoded.
std::map<std::string, std::vector<std::string>, std::less<>> queryValues(std::string_view query) {
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto item = query.substr(start, end - start);
        start = end + 1;
        const auto equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto name = WebAddress::percentDecode(item.substr(0, equals));
        auto value = WebAddress::percentDecode(item.substr(equals + 1));
        if (!name || !value || !Graphemes::validUTF8(*value))
            continue;
        values[*name].push_back(std::move(*value));
    }
    return values;
}

bool acceptedRelay(const WebAddress& address, const std::vector<std::string>& localRelayHosts) {
    if (address.host.empty())
        return false;
    if (address.schemeIs("https"))
        return true;
    if (!address.schemeIs("http"))
        return false;
    if (address.isLoopback())
        return true;
    return std::any_of(localRelayHosts.begin(), localRelayHosts.end(), [&](const std::string& h) {
        std::string lower(h);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return address.hostIs(lower);
    });
}

} // namespace

PairLink PairLink::current(std::vector<std::string> servers, std::string code, Bytes macKey,
                           Bytes secret, std::optional<std::string> mac) {
    return PairLink{std::move(servers), std::move(code), std::nullopt, std::move(mac),
                    std::move(macKey), std::move(secret)};
}

PairLink PairLink::first(std::vector<std::string> servers, std::string code, SyncKey key,
                         std::optional<std::string> mac) {
    return PairLink{std::move(servers), std::move(code), std::move(key), std::move(mac),
                    std::nullopt, std::nullopt};
}

std::string PairLink::url() const {
    std::string out(kLinkPrefix);
    if (macKey)
        addItem(out, "v", "2");
    for (const auto& server : servers)
        addItem(out, "s", server);
    addItem(out, "c", code);
    if (macKey && secret) {
        addItem(out, "m", CloudBase64::encode(*macKey));
        addItem(out, "t", CloudBase64::encode(*secret));
    } else if (key) {
        addItem(out, "k", key->cloudBase64());
    }
    if (mac)
        addItem(out, "n", *mac);
    return out;
}

std::optional<PairLink> PairLink::fromURL(std::string_view text,
                                          const std::vector<std::string>& localRelayHosts) {
    const auto address = WebAddress::parse(text);
    if (!address || !address->schemeIs("pelmora") || !address->hostIs("pair") ||
        !address->hasQuery)
        return std::nullopt;
    const auto values = queryValues(address->query);
    auto all = [&](std::string_view key) -> const std::vector<std::string>* {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    auto firstOf = [&](std::string_view key) -> const std::string* {
        const auto* list = all(key);
        return list ? &list->front() : nullptr;
    };

    PairLink link;
    if (const auto* relays = all("s")) {
        for (const auto& relay : *relays) {
            const auto parsed = WebAddress::parse(relay);
            if (parsed && acceptedRelay(*parsed, localRelayHosts) &&
                link.servers.size() < maxServers)
                link.servers.push_back(OstrelCloudAddress::moved(relay));
        }
    }
    if (link.servers.empty())
        return std::nullopt;

    const auto* code = firstOf("c");
    if (!code || !validCode(*code))
        return std::nullopt;
    link.code = *code;

    const auto* version = firstOf("v");
    if (version && *version == "2") {
        if (all("k"))
            return std::nullopt;
        const auto* m = firstOf("m");
        const auto* t = firstOf("t");
        auto macKey = m ? CloudBase64::decodeExactly(*m, 32) : std::nullopt;
        auto secret = t ? CloudBase64::decodeExactly(*t, 32) : std::nullopt;
        if (!macKey || !secret)
            return std::nullopt;
        link.macKey = std::move(macKey);
        link.secret = std::move(secret);
    } else {
        const auto* k = firstOf("k");
        auto key = k ? SyncKey::fromCloudBase64(*k, std::nullopt) : std::nullopt;
        if (!key)
            return std::nullopt;
        link.key = std::move(key);
    }

    if (const auto* name = firstOf("n")) {
        auto cut = Graphemes::prefix(*name, maxNameCharacters);
        if (!cut.empty())
            link.mac = std::move(cut);
    }
    return link;
}

} // namespace pelmora
