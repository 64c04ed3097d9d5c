// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Crypto.h>
#include <Base/Result.h>
#include <OstrelCore/OstrelError.h>

#include <string>
#include <variant>

namespace pelmora {

// The three failures of every sealed text of the phone link. No message: callers tell them
// apart and decide what to do.
enum class SealError { unknownFormat, otherKey, damaged };

const char* sealErrorName(SealError error);

// What an operation of the phone link's crypto floor can fail with: one of the sealed-text
// failures, the crypto library's own error, or the JSON coding's error, each passed on as it came.
class LinkError {
public:
    LinkError() = default; // what a successful result holds in place of an error
    LinkError(SealError error) : m_detail(error) {}
    LinkError(base::crypto::CryptoError error) : m_detail(std::move(error)) {}
    LinkError(ostrel::OstrelError error) : m_detail(std::move(error)) {}

    const SealError* seal() const { return std::get_if<SealError>(&m_detail); }
    const base::crypto::CryptoError* crypto() const {
        return std::get_if<base::crypto::CryptoError>(&m_detail);
    }
    const ostrel::OstrelError* coding() const { return std::get_if<ostrel::OstrelError>(&m_detail); }

    bool operator==(SealError error) const { return seal() && *seal() == error; }
    std::string description() const;

private:
    std::variant<SealError, base::crypto::CryptoError, ostrel::OstrelError> m_detail =
        SealError::damaged;
};

template <class T>
using LinkResult = base::Result<T, LinkError>;

} // namespace pelmora
