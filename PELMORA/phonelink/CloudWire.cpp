// SPDX-License-Identifier: MIT
#include "phonelink/CloudWire.h"

#include "phonelink/RecordReader.h"

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

template <class T> void put(JSONObject& object, const char* key, const std::optional<T>& value) {
    if (value)
        object.set(key, JSONValue(*value));
}

template <class R> void putRecord(JSONObject& object, const char* key, const std::optional<R>& value) {
    if (value)
        object.set(key, value->toJSON());
}

template <class R> JSONArray listOf(const std::vector<R>& records) {
    JSONArray out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.push_back(record.toJSON());
    return out;
}

template <class R> ostrel::Result<R> finish(RecordReader& reader, R&& record) {
    if (!reader.ok())
        return reader.error();
    return std::move(record);
}

} // namespace

JSONValue CloudAccount::toJSON() const { return JSONObject{{"id", id}, {"email", email}}; }

ostrel::Result<CloudAccount> CloudAccount::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "account");
    CloudAccount record{reader.text("id"), reader.text("email")};
    return finish(reader, std::move(record));
}

JSONValue CloudNewDevice::toJSON() const { return JSONObject{{"name", name}, {"kind", kind}}; }

ostrel::Result<CloudNewDevice> CloudNewDevice::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "new device");
    CloudNewDevice record{reader.text("name"), reader.text("kind")};
    return finish(reader, std::move(record));
}

JSONValue CloudDevice::toJSON() const {
    JSONObject object{{"id", id}, {"name", name}, {"kind", kind}};
    put(object, "created", created);
    put(object, "seen", seen);
    put(object, "current", current);
    put(object, "claimed", claimed);
    return object;
}

ostrel::Result<CloudDevice> CloudDevice::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "device");
    CloudDevice record;
    record.id = reader.text("id");
    record.name = reader.text("name");
    record.kind = reader.text("kind");
    record.created = reader.optionalInteger("created");
    record.seen = reader.optionalInteger("seen");
    record.current = reader.optionalFlag("current");
    record.claimed = reader.optionalFlag("claimed");
    return finish(reader, std::move(record));
}

JSONValue CloudSession::toJSON() const {
    return JSONObject{{"token", token}, {"account", account.toJSON()}, {"device", device.toJSON()}};
}

ostrel::Result<CloudSession> CloudSession::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "session");
    CloudSession record;
    record.token = reader.text("token");
    record.account = reader.record<CloudAccount>("account");
    record.device = reader.record<CloudDevice>("device");
    return finish(reader, std::move(record));
}

JSONValue CloudAccountInfo::toJSON() const {
    return JSONObject{{"account", account.toJSON()},
                      {"device", device.toJSON()},
                      {"devices", listOf(devices)},
                      {"rev", rev}};
}

ostrel::Result<CloudAccountInfo> CloudAccountInfo::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "account info");
    CloudAccountInfo record;
    record.account = reader.record<CloudAccount>("account");
    record.device = reader.record<CloudDevice>("device");
    record.devices = reader.records<CloudDevice>("devices");
    record.rev = reader.integer("rev");
    return finish(reader, std::move(record));
}

JSONValue CloudLink::toJSON() const {
    return JSONObject{{"code", code}, {"poll", poll}, {"expires", expires}, {"interval", interval}};
}

ostrel::Result<CloudLink> CloudLink::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "link");
    CloudLink record;
    record.code = reader.text("code");
    record.poll = reader.text("poll");
    record.expires = reader.integer("expires");
    record.interval = reader.integer("interval");
    return finish(reader, std::move(record));
}

std::optional<CloudSession> CloudLinkAnswer::session() const {
    if (status != allowed || !token || !account || !device)
        return std::nullopt;
    return CloudSession{*token, *account, *device};
}

JSONValue CloudLinkAnswer::toJSON() const {
    JSONObject object{{"status", status}};
    put(object, "token", token);
    putRecord(object, "account", account);
    putRecord(object, "device", device);
    return object;
}

ostrel::Result<CloudLinkAnswer> CloudLinkAnswer::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "link answer");
    CloudLinkAnswer record;
    record.status = reader.text("status");
    record.token = reader.optionalText("token");
    record.account = reader.optionalRecord<CloudAccount>("account");
    record.device = reader.optionalRecord<CloudDevice>("device");
    return finish(reader, std::move(record));
}

JSONValue CloudPairing::toJSON() const { return JSONObject{{"code", code}, {"expires", expires}}; }

ostrel::Result<CloudPairing> CloudPairing::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "pairing");
    CloudPairing record;
    record.code = reader.text("code");
    record.expires = reader.integer("expires");
    return finish(reader, std::move(record));
}

JSONValue CloudHealth::toJSON() const {
    JSONObject object{{"ok", ok}, {"service", service}, {"version", version}, {"registration", registration}};
    put(object, "proof", proof);
    put(object, "pid", pid);
    return object;
}

ostrel::Result<CloudHealth> CloudHealth::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "health");
    CloudHealth record;
    record.ok = reader.flag("ok");
    record.service = reader.text("service");
    record.version = reader.text("version");
    record.registration = reader.text("registration");
    record.proof = reader.optionalText("proof");
    record.pid = reader.optionalInteger("pid");
    return finish(reader, std::move(record));
}

JSONValue CloudRecord::toJSON() const {
    JSONObject object{{"kind", kind}, {"id", id}};
    put(object, "sealed", sealed);
    put(object, "rev", rev);
    put(object, "device", device);
    put(object, "updated", updated);
    return object;
}

ostrel::Result<CloudRecord> CloudRecord::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "record");
    CloudRecord record;
    record.kind = reader.text("kind");
    record.id = reader.text("id");
    record.sealed = reader.optionalText("sealed");
    record.rev = reader.optionalInteger("rev");
    record.device = reader.optionalText("device");
    record.updated = reader.optionalInteger("updated");
    return finish(reader, std::move(record));
}

JSONValue CloudChanges::toJSON() const {
    JSONObject object{{"rev", rev}, {"more", more}, {"records", listOf(records)}};
    put(object, "now", now);
    return object;
}

ostrel::Result<CloudChanges> CloudChanges::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "changes");
    CloudChanges record;
    record.rev = reader.integer("rev");
    record.more = reader.flag("more");
    record.records = reader.records<CloudRecord>("records");
    record.now = reader.optionalNumber("now");
    return finish(reader, std::move(record));
}

} // namespace pelmora

namespace {
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
template <class T> std::size_t hashOf(const T& value) { return std::hash<T>{}(value); }
template <class T> std::size_t hashOf(const std::optional<T>& value) {
    return value ? mix(1, std::hash<T>{}(*value)) : 0;
}
} // namespace

std::size_t std::hash<pelmora::CloudAccount>::operator()(const pelmora::CloudAccount& a) const noexcept {
    return mix(hashOf(a.id), hashOf(a.email));
}

std::size_t std::hash<pelmora::CloudDevice>::operator()(const pelmora::CloudDevice& d) const noexcept {
    std::size_t seed = hashOf(d.id);
    seed = mix(seed, hashOf(d.name));
    seed = mix(seed, hashOf(d.kind));
    seed = mix(seed, hashOf(d.created));
    seed = mix(seed, hashOf(d.seen));
    seed = mix(seed, hashOf(d.current));
    return seed;
}
