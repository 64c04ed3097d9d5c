// SPDX-License-Identifier: MIT
#include "photos/PhotoVision.h"

#include "host/LoadableModule.h"

namespace pelmora {

base::Result<PhotoVision*, std::string> PhotoVision::opened() {
    auto entry = modules::entryAs<PelmoraPhotosVision>(moduleFile, "pelmora_photos_vision");
    if (!entry)
        return base::Failure{"Photo search cannot start: " + entry.error()};
    PhotoVision* vision = (*entry)();
    if (!vision)
        return base::Failure{std::string("Photo search cannot start: its module made nothing.")};
    return vision;
}

} // namespace pelmora
