// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"

#include "host/KeychainHost.h"

#include <Base/Result.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Overwrites a text's whole buffer before it is let go: a password is never left in freed memory.
void wipeText(std::string& text);

// The one secret record of face unlock in the person's keyring (the Secret Service): the
// enrolled prints, the revision of the network that made them, when, the login password and
// the prints learned since. It joins the two-item record of earlier versions into one. Keeps
// nothing in memory; every call goes to the keychain and blocks; any thread. Without a Secret
// Service every call fails; nothing is ever written to a file.
class FaceVault {
public:
    static constexpr std::string_view service = "com.pelmora.face-unlock";
    static constexpr std::string_view account = "face-unlock";
    static constexpr std::string_view legacyFaces = "faces";
    static constexpr std::string_view legacyPassword = "password";
    static constexpr std::string_view label = "PELMORA Face Unlock";
    // "created" counts seconds from 2001-01-01 00:00:00 UTC, as the record always has.
    static constexpr double referenceEpoch = 978307200;

    struct Secret {
        std::int64_t revision = 0;
        std::vector<FacePrint> prints;
        double created = 0; // seconds since referenceEpoch
        std::string password;
        std::optional<std::vector<FacePrint>> learned;

        Secret() = default;
        Secret(const Secret&) = default;
        Secret(Secret&& other) noexcept;
        Secret& operator=(const Secret& other);
        Secret& operator=(Secret&& other) noexcept;
        ~Secret();
        bool operator==(const Secret&) const = default;
    };

    enum class Failure {
        missing, // no record
        denied,  // the keychain is locked and may not ask, refused, or not there
        damaged, // a record that does not read
    };
    using Loaded = base::Result<Secret, Failure>;
    // Whether a password is the current account's login password.
    using PasswordCheck = std::function<bool(std::string_view password)>;

    FaceVault(std::shared_ptr<KeychainHost> keychain, PasswordCheck check);

    // The current item, or both earlier ones, are there; reads no data and asks nothing.
    bool isSetUp() const;
    // With `prompt` false the keychain never asks the person (a locked keyring is `denied`).
    Loaded load(bool prompt) const;
    // Replaces the record in one step (the old one stays whole when the write fails), then
    // deletes the earlier items. False when the secret cannot be encoded (a print holding
    // something that is not a finite number) or written.
    bool save(const Secret& secret) const;
    void erase() const;
    // False for an empty password without asking anything.
    bool verify(std::string_view password) const;

    static std::optional<std::string> encode(const Secret& secret);
    // None for text that is not the record: missing or mistyped fields.
    static std::optional<Secret> decode(std::string_view text);

private:
    base::Result<std::string, Failure> read(std::string_view account, bool prompt) const;
    Loaded joinLegacy(bool prompt) const;

    std::shared_ptr<KeychainHost> m_keychain;
    PasswordCheck m_check;
};

} // namespace pelmora
