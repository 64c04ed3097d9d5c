// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// Adds the rendered panels' step that puts the island's sample track, with its cover, and the
// sample lyrics into the hub's empty slots through the media area's own preview. A file of its
// own: the assistant's headers have a track type of the same name as the island's.
void addMediaPreview();

} // namespace pelmora
