// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeychainHost.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmora {

// The keychain the AI client keeps its keys in: the Secret Service when one answers, else a
// keychain in memory for the run. The choice is made at the first call, which comes from the
// client's background key check, so asking the session bus never holds up the main thread.
class ActionsKeychain final : public KeychainHost {
public:
    // The real keychain and its probe; the stand-in when the probe fails.
    ActionsKeychain(std::shared_ptr<KeychainHost> real, std::function<bool()> reachable,
                    std::shared_ptr<KeychainHost> memory);

    base::Result<std::string, KeychainStatus> find(std::string_view service, std::string_view account) const override;
    KeychainStatus update(std::string_view service, std::string_view account, std::string_view bytes) override;
    KeychainStatus add(std::string_view service, std::string_view account, std::string_view bytes) override;
    KeychainStatus remove(std::string_view service, std::string_view account) override;

    // False while keys live only in memory and go with the program; nothing before the first call.
    std::optional<bool> remembered() const;

private:
    KeychainHost& chosen() const;

    std::shared_ptr<KeychainHost> m_real;
    std::function<bool()> m_reachable;
    std::shared_ptr<KeychainHost> m_memory;
    mutable std::once_flag m_once;
    mutable KeychainHost* m_chosen = nullptr;
    mutable std::mutex m_mutex;
};

} // namespace pelmora
