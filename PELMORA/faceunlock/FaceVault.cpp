// SPDX-License-Identifier: MIT
#include "faceunlock/FaceVault.h"

#include <OstrelCore/JSONValue.h>

#include <Base/Utf8.h>

#include <cmath>
#include <cstring>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

void wipeText(std::string& text) {
    if (text.capacity() > 0)
        explicit_bzero(text.data(), text.capacity());
    text.clear();
}

FaceVault::Secret::Secret(Secret&& other) noexcept
    : revision(other.revision), prints(std::move(other.prints)), created(other.created),
      password(other.password), learned(std::move(other.learned)) {
    wipeText(other.password);
}

FaceVault::Secret& FaceVault::Secret::operator=(const Secret& other) {
    if (this != &other) {
        wipeText(password);
        revision = other.revision;
        prints = other.prints;
        created = other.created;
        password = other.password;
        learned = other.learned;
    }
    return *this;
}

FaceVault::Secret& FaceVault::Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipeText(password);
        revision = other.revision;
        prints = std::move(other.prints);
        created = other.created;
        password = other.password;
        wipeText(other.password);
        learned = std::move(other.learned);
    }
    return *this;
}

FaceVault::Secret::~Secret() {
    wipeText(password);
}

namespace {

// A JSON document holding the password, wiped when it goes.
struct WipedJSON {
    JSONValue value;
    ~WipedJSON() { wipeAll(value); }
    static void wipeAll(JSONValue& node) {
        if (auto* text = node.asString())
            wipeText(*text);
        else if (auto* array = node.asArray())
            for (auto& element : *array)
                wipeAll(element);
        else if (auto* object = node.asObject())
            if (auto* password = object->find("password"))
                wipeAll(*password);
    }
};

struct WipedText {
    std::string text;
    ~WipedText() { wipeText(text); }
};

std::optional<JSONValue> printsJSON(const std::vector<FacePrint>& prints) {
    JSONArray list;
    for (const auto& print : prints) {
        JSONArray values;
        values.reserve(print.size());
        for (float value : print) {
            if (!std::isfinite(value))
                return std::nullopt;
            values.emplace_back(value);
        }
        list.emplace_back(std::move(values));
    }
    return JSONValue(std::move(list));
}

std::optional<std::vector<FacePrint>> printsOf(const JSONValue& value) {
    const auto* list = value.asArray();
    if (!list)
        return std::nullopt;
    std::vector<FacePrint> prints;
    prints.reserve(list->size());
    for (const auto& entry : *list) {
        const auto* values = entry.asArray();
        if (!values)
            return std::nullopt;
        FacePrint print;
        print.reserve(values->size());
        for (const auto& number : *values) {
            const auto read = number.asNumber();
            if (!read || !std::isfinite(*read))
                return std::nullopt;
            print.push_back(static_cast<float>(*read));
        }
        prints.push_back(std::move(print));
    }
    return prints;
}

// The fields the current record and the earlier "faces" item share.
struct FacesPart {
    std::int64_t revision = 0;
    std::vector<FacePrint> prints;
    double created = 0;
};

std::optional<FacesPart> facesOf(const JSONValue& document) {
    if (!document.isObject())
        return std::nullopt;
    const auto revision = document["revision"].asInt();
    const auto prints = printsOf(document["prints"]);
    const auto created = document["created"].asNumber();
    if (!revision || !prints || !created || !std::isfinite(*created))
        return std::nullopt;
    return FacesPart{*revision, *prints, *created};
}

} // namespace

FaceVault::FaceVault(std::shared_ptr<KeychainHost> keychain, PasswordCheck check)
    : m_keychain(std::move(keychain)), m_check(std::move(check)) {}

std::optional<std::string> FaceVault::encode(const Secret& secret) {
    auto prints = printsJSON(secret.prints);
    if (!prints || !std::isfinite(secret.created))
        return std::nullopt;
    WipedJSON document{JSONObject()};
    auto& object = *document.value.asObject();
    object.set("revision", JSONValue(secret.revision));
    object.set("prints", std::move(*prints));
    object.set("created", JSONValue(secret.created));
    object.set("password", JSONValue(secret.password));
    if (secret.learned) {
        auto learned = printsJSON(*secret.learned);
        if (!learned)
            return std::nullopt;
        object.set("learned", std::move(*learned));
    }
    return document.value.serialized();
}

std::optional<FaceVault::Secret> FaceVault::decode(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed)
        return std::nullopt;
    WipedJSON document{std::move(*parsed)};
    const auto faces = facesOf(document.value);
    if (!faces)
        return std::nullopt;
    const auto* password = document.value["password"].asString();
    if (!password)
        return std::nullopt;
    Secret secret;
    secret.revision = faces->revision;
    secret.prints = faces->prints;
    secret.created = faces->created;
    secret.password = *password;
    const JSONValue& learned = document.value["learned"];
    if (!learned.isNull()) {
        auto prints = printsOf(learned);
        if (!prints)
            return std::nullopt;
        secret.learned = std::move(*prints);
    }
    return secret;
}

bool FaceVault::isSetUp() const {
    if (!m_keychain)
        return false;
    return m_keychain->exists(service, account) || (m_keychain->exists(service, legacyFaces) &&
                                                    m_keychain->exists(service, legacyPassword));
}

base::Result<std::string, FaceVault::Failure> FaceVault::read(std::string_view name,
                                                              bool prompt) const {
    if (!m_keychain)
        return base::Failure{Failure::denied};
    auto found =
        prompt ? m_keychain->find(service, name) : m_keychain->findWithoutAsking(service, name);
    if (!found)
        return base::Failure{found.error() == KeychainStatus::itemNotFound ? Failure::missing
                                                                           : Failure::denied};
    return std::move(*found);
}

FaceVault::Loaded FaceVault::load(bool prompt) const {
    auto data = read(account, prompt);
    if (!data) {
        if (data.error() == Failure::missing)
            return joinLegacy(prompt);
        return base::Failure{data.error()};
    }
    WipedText text{std::move(*data)};
    auto secret = decode(text.text);
    if (!secret)
        return base::Failure{Failure::damaged};
    return std::move(*secret);
}

FaceVault::Loaded FaceVault::joinLegacy(bool prompt) const {
    auto faces = read(legacyFaces, prompt);
    if (!faces)
        return base::Failure{faces.error()};
    auto password = read(legacyPassword, prompt);
    if (!password)
        return base::Failure{password.error()};
    WipedText passwordText{std::move(*password)};
    auto parsed = JSONValue::parse(*faces);
    if (!parsed)
        return base::Failure{Failure::damaged};
    const auto part = facesOf(*parsed);
    if (!part || !base::isValidUtf8(passwordText.text))
        return base::Failure{Failure::damaged};
    Secret secret;
    secret.revision = part->revision;
    secret.prints = part->prints;
    secret.created = part->created;
    secret.password = passwordText.text;
    // On failure the earlier items stay and the next load joins them again.
    (void)save(secret);
    return secret;
}

bool FaceVault::save(const Secret& secret) const {
    if (!m_keychain)
        return false;
    auto encoded = encode(secret);
    if (!encoded)
        return false;
    WipedText bytes{std::move(*encoded)};
    // One step: the stored record is replaced in place, or added when there is none; a write
    // that fails leaves the old record as it was.
    KeychainStatus status = m_keychain->update(service, account, bytes.text);
    if (status == KeychainStatus::itemNotFound)
        status = m_keychain->addLabelled(service, account, bytes.text, label);
    if (status != KeychainStatus::success)
        return false;
    (void)m_keychain->remove(service, legacyFaces);
    (void)m_keychain->remove(service, legacyPassword);
    return true;
}

void FaceVault::erase() const {
    if (!m_keychain)
        return;
    for (const auto name : {account, legacyFaces, legacyPassword})
        (void)m_keychain->remove(service, name);
}

bool FaceVault::verify(std::string_view password) const {
    if (password.empty() || !m_check)
        return false;
    return m_check(password);
}

} // namespace pelmora
