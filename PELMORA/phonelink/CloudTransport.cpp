// SPDX-License-Identifier: MIT
#include "phonelink/CloudTransport.h"

namespace pelmora {

std::shared_ptr<const CloudTransport> CloudTransport::shared() {
    static const std::shared_ptr<const CloudTransport> transport =
        std::make_shared<HttpCloudTransport>();
    return transport;
}

} // namespace pelmora
