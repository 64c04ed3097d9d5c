// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// Strips tracking parameters from web links. No state; any thread.
struct URLCleaner {
    struct Clean {
        std::string url; // the input unchanged when it was not cleaned
        int removed = 0; // query items, plus 1 for an Amazon "ref=" tail, plus 1 for a fragment
        bool operator==(const Clean&) const = default;
    };

    // Only http and https links are touched; anything else comes back as it is.
    static Clean clean(std::string_view text);
    // Whether a query item of this name tracks the person on this host.
    static bool isTracker(std::string_view name, std::string_view host);
};

} // namespace pelmora
