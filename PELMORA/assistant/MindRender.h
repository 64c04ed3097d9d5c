// SPDX-License-Identifier: MIT
#pragma once

// The assistant's pictures for --dump-panels: the window with an empty chat, a health check, a
// consent question and a photo search, and the settings card. No engine, model or network: the
// host shows one preview model and the samples are made of hand-made engine events. Main
// thread only.

#include <filesystem>

namespace pelmora {

namespace MindRender {

// Writes "panels-assistant.png", "panels-assistant-health.png", "panels-assistant-consent.png",
// "panels-assistant-photos.png", "panels-assistant-settings.png" and the card's photo search
// in each model state ("panels-assistant-photo-search-<missing|downloading|failed|ready>.png")
// into the folder, replacing older ones; false (with the reason on stderr) when one of them could not be written.
bool dump(const std::filesystem::path& folder);

} // namespace MindRender

} // namespace pelmora
