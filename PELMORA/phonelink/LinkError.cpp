// SPDX-License-Identifier: MIT
#include "phonelink/LinkError.h"

namespace pelmora {

const char* sealErrorName(SealError error) {
    switch (error) {
    case SealError::unknownFormat:
        return "unknownFormat";
    case SealError::otherKey:
        return "otherKey";
    case SealError::damaged:
        return "damaged";
    }
    return "damaged";
}

std::string LinkError::description() const {
    if (const auto* s = seal())
        return sealErrorName(*s);
    if (const auto* c = crypto())
        return c->description;
    return coding()->description();
}

} // namespace pelmora
