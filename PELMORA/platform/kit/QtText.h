// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string_view>

namespace pelmora {

// Models hold UTF-8; views hand it to Qt through this one conversion.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace pelmora
