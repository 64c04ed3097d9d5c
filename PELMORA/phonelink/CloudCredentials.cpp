// SPDX-License-Identifier: MIT
#include "phonelink/CloudCredentials.h"

#include "phonelink/RecordReader.h"
#include "phonelink/WebAddress.h"

namespace pelmora {

ostrel::JSONValue CloudCredentials::toJSON() const {
    ostrel::JSONArray list(servers.begin(), servers.end());
    ostrel::JSONObject object{{"servers", ostrel::JSONValue(std::move(list))},
                              {"token", token},
                              {"key", key},
                              {"email", email},
                              {"device", device}};
    if (mac)
        object.set("mac", *mac);
    if (epoch)
        object.set("epoch", *epoch);
    return object;
}

ostrel::Result<CloudCredentials> CloudCredentials::fromJSON(const ostrel::JSONValue& value) {
    RecordReader reader(value, "credentials");
    CloudCredentials record;
    record.servers = reader.texts("servers");
    record.token = reader.text("token");
    record.key = reader.text("key");
    record.email = reader.text("email");
    record.device = reader.text("device");
    record.mac = reader.optionalText("mac");
    record.epoch = reader.optionalInteger("epoch");
    for (const auto& server : record.servers) {
        const auto address = WebAddress::parse(server);
        if (!address || !address->hasAuthority || address->host.empty()) {
            reader.fail("servers", "holds a text that is not an address");
            break;
        }
    }
    if (!reader.ok())
        return reader.error();
    return record;
}

std::string CloudCredentials::toKeychainText() const { return toJSON().serialized(false); }

ostrel::Result<CloudCredentials> CloudCredentials::fromKeychainText(std::string_view text) {
    auto json = ostrel::JSONValue::parse(text);
    if (!json)
        return json.error();
    return fromJSON(*json);
}

} // namespace pelmora
