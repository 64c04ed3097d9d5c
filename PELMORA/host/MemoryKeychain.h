// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeychainHost.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

namespace pelmora {

// A keychain held in memory for the run: for tests, and where no Secret Service runs (the owner
// then tells the person that nothing will be remembered).
class MemoryKeychain final : public KeychainHost {
public:
    base::Result<std::string, KeychainStatus> find(std::string_view service,
                                                  std::string_view account) const override;
    KeychainStatus update(std::string_view service, std::string_view account,
                          std::string_view bytes) override;
    KeychainStatus add(std::string_view service, std::string_view account,
                       std::string_view bytes) override;
    KeychainStatus remove(std::string_view service, std::string_view account) override;
    base::Result<std::string, KeychainStatus> findWithoutAsking(std::string_view service,
                                                               std::string_view account) const override;
    bool exists(std::string_view service, std::string_view account) const override;

    // While unavailable every call fails, as a keychain that cannot be reached does.
    void setAvailable(bool available);
    // While locked, reading without asking fails, as a locked keyring that would have to ask the
    // person does; find() stands for the person unlocking it.
    void setLocked(bool locked);
    std::size_t count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> m_items;
    bool m_available = true;
    bool m_locked = false;
};

} // namespace pelmora
