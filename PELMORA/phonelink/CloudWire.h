// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The records that travel to and from the relay, each one JSON object in the cloud form
// (CloudCoding). Reading is strict: a required key that is missing, null or of another JSON kind
// fails the whole record, nested records included (1 is not a Boolean, 3.5 and "12" are not
// integers); an optional key may be missing or null; unknown keys are ignored; no value is
// checked beyond its kind. Writing leaves absent optionals out. Times are whole seconds since
// 1970 unless said otherwise.

struct CloudAccount {
    std::string id;
    std::string email;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudAccount> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudAccount&) const = default;
};

// How a device introduces itself; this machine sends its own name and the kind "mac".
struct CloudNewDevice {
    std::string name;
    std::string kind;

    static constexpr const char* macKind = "mac";

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudNewDevice> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudNewDevice&) const = default;
};

// One device of the account as the relay lists it, identified by `id`.
struct CloudDevice {
    std::string id;
    std::string name;
    std::string kind; // "mac", "iphone", "ipad", "web", "other", or any text the relay sends
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> seen;
    std::optional<bool> current;
    // A phone that claimed a pairing code and is not allowed yet.
    std::optional<bool> claimed = std::nullopt;

    const std::string& identifier() const { return id; }
    bool isPhone() const { return kind == "iphone" || kind == "ipad"; }

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudDevice> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudDevice&) const = default;
};

// The answer that opens a session: its bearer token, the account and this device.
struct CloudSession {
    std::string token;
    CloudAccount account;
    CloudDevice device;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudSession> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudSession&) const = default;
};

struct CloudAccountInfo {
    CloudAccount account;
    CloudDevice device;
    std::vector<CloudDevice> devices;
    std::int64_t rev = 0;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudAccountInfo> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudAccountInfo&) const = default;
};

// A sign-in to be approved on the account's web page.
struct CloudLink {
    std::string code;
    std::string poll;
    std::int64_t expires = 0;
    std::int64_t interval = 0;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudLink> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudLink&) const = default;
};

// One poll of a sign-in link: "allowed" with the new session's parts once approved.
struct CloudLinkAnswer {
    std::string status;
    std::optional<std::string> token;
    std::optional<CloudAccount> account;
    std::optional<CloudDevice> device;

    static constexpr const char* allowed = "allowed";
    // A session only when the status is "allowed" and all three parts came; otherwise poll again.
    std::optional<CloudSession> session() const;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudLinkAnswer> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudLinkAnswer&) const = default;
};

struct CloudPairing {
    std::string code;
    std::int64_t expires = 0;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudPairing> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudPairing&) const = default;
};

struct CloudHealth {
    bool ok = false;
    std::string service; // the relay this program can run itself answers "pelmora-cloud"
    std::string version;
    std::string registration;
    // Only from the relay this machine runs, when asked with a challenge: the challenge signed
    // with the secret in the relay's data folder.
    std::optional<std::string> proof{};
    // With the proof: the relay's process id, which the proof covers.
    std::optional<std::int64_t> pid{};

    static constexpr const char* localService = "pelmora-cloud";

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudHealth> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudHealth&) const = default;
};

// One record as the relay stores it; without `sealed` it stands for a removed record.
struct CloudRecord {
    std::string kind;
    std::string id;
    std::optional<std::string> sealed;
    std::optional<std::int64_t> rev;
    std::optional<std::string> device;
    std::optional<std::int64_t> updated;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudRecord> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudRecord&) const = default;
};

// One download's worth of changed records.
struct CloudChanges {
    std::int64_t rev = 0;
    bool more = false;
    std::vector<CloudRecord> records;
    std::optional<double> now; // the relay's clock, seconds since 1970 with a fraction

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudChanges> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CloudChanges&) const = default;
};

} // namespace pelmora

template <> struct std::hash<pelmora::CloudAccount> {
    std::size_t operator()(const pelmora::CloudAccount& account) const noexcept;
};
template <> struct std::hash<pelmora::CloudDevice> {
    std::size_t operator()(const pelmora::CloudDevice& device) const noexcept;
};
