// SPDX-License-Identifier: MIT
#include "phonelink/OstrelCloudAddress.h"

#include "phonelink/WebAddress.h"

#include <algorithm>
#include <cctype>

namespace pelmora {

const std::string& OstrelCloudAddress::current() {
    static const std::string address = "https://relay.ostrel.cloud";
    return address;
}

std::string_view OstrelCloudAddress::former() { return "ostrel-relay.pelmora.net"; }

std::string OstrelCloudAddress::moved(std::string_view address) {
    auto parts = WebAddress::parse(address);
    if (!parts || !parts->schemeIs("https") || parts->host.empty())
        return std::string(address);
    std::string formerHost(former());
    if (!parts->hostIs(formerHost))
        return std::string(address);
    const auto target = WebAddress::parse(current());
    if (!target)
        return std::string(address);
    parts->host = target->host;
    const std::string text = parts->text();
    return WebAddress::parse(text) ? text : std::string(address);
}

} // namespace pelmora
