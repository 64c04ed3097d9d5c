// SPDX-License-Identifier: MIT
#pragma once

// The local models the assistant can use: the recommended GGUF file it downloads on request, the
// GGUF files already installed in the model folders, each described for the engine's local
// runtime, and whether a llama-server program is present. No state; any thread.

#include "host/Paths.h"

#include <OstrelMind/LocalModel.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::LocalModels {

struct Recommended {
    std::string_view file;
    std::string_view title;
    std::string_view url;
    std::int64_t bytes;
    // Expected SHA-256, 64 lower-case hex digits; a build setting. Empty: the build names no
    // digest, and the one the model host publishes for the file decides.
    std::string_view sha256;
};

struct Earlier {
    std::string_view file;
    std::string_view title;
};

extern const Recommended recommended;
extern const Earlier earlier;
// The recommended file name without ".gguf", lower-cased.
extern const std::string_view recommendedID;

// The model folders in the order they are searched: the program's own ("Models" in its data
// folder, where downloads go), then the engine's shared cache ("Ostrel/Models" beside the
// program's cache folder).
std::vector<std::filesystem::path> folders(const Paths& paths);

// The installed models, first folder first; a split model counts by its first part only; an id
// already found in an earlier folder is skipped; a folder that cannot be read gives nothing.
std::vector<ostrel::LocalModel> installed(const std::vector<std::filesystem::path>& folders);

// The record of one GGUF file (estimates from its size and the size word of its name).
ostrel::LocalModel describe(const std::filesystem::path& file);

// A llama-server program is found: the one installed with the program, the built copy in the
// cache folder, or one on the PATH.
bool serverInstalled();
// Where that llama-server is; none without one.
std::optional<std::filesystem::path> server();

} // namespace pelmora::LocalModels
