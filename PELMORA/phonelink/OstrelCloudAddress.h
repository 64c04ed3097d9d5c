// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// The default relay (the maker's relay cloud) and the rewrite of addresses that still name
// the cloud's former hosting host.
struct OstrelCloudAddress {
    // The default relay base address, an HTTPS endpoint.
    static const std::string& current();
    // The host the cloud was hosted under before, compared without regard to case.
    static std::string_view former();
    // An "https" address on the former host gets the current host; everything else, and any
    // address that cannot be rewritten, comes back unchanged.
    static std::string moved(std::string_view address);
};

} // namespace pelmora
