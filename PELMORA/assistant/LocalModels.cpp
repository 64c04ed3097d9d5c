// SPDX-License-Identifier: MIT
#include "assistant/LocalModels.h"

#include <OstrelMind/LocalModelRuntime.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <system_error>

#ifndef PELMORA_RECOMMENDED_MODEL_SHA256
#define PELMORA_RECOMMENDED_MODEL_SHA256 ""
#endif

namespace pelmora::LocalModels {

const Recommended recommended{
    "Qwen3-4B-Instruct-2507-Q4_K_M.gguf",
    "Qwen3 4B",
    "https://huggingface.co/unsloth/Qwen3-4B-Instruct-2507-GGUF/resolve/main/Qwen3-4B-Instruct-2507-Q4_K_M.gguf",
    2'497'281'120,
    PELMORA_RECOMMENDED_MODEL_SHA256,
};

const Earlier earlier{"qwen2.5-1.5b-instruct-q4_k_m.gguf", "Qwen 2.5 1.5B"};

const std::string_view recommendedID = "qwen3-4b-instruct-2507-q4_k_m";

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const std::map<std::string, double, std::less<>>& qualities() {
    static const std::map<std::string, double, std::less<>> table{{"qwen3-4b-instruct-2507-q4_k_m", 0.72}};
    return table;
}

} // namespace

std::vector<std::filesystem::path> folders(const Paths& paths) {
    return {paths.applicationSupport / "Models", paths.caches.parent_path() / "Ostrel" / "Models"};
}

ostrel::LocalModel describe(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    const std::string id = lower(stem);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    double memory = error ? 0.6 : static_cast<double>(size) / 1073741824.0 * 1.2 + 0.6;
    memory = std::max(memory, 1.0);

    double p = 3;
    static const std::regex sizeWord("(\\d+(\\.\\d+)?)b");
    std::smatch match;
    if (std::regex_search(id, match, sizeWord)) {
        try {
            p = std::stod(match[1].str());
        } catch (...) {
            p = 3;
        }
        if (!std::isfinite(p))
            p = 3;
    }
    double quality = 0;
    if (auto known = qualities().find(id); known != qualities().end())
        quality = known->second;
    else
        quality = std::min(0.8, 0.2 + 0.12 * (p <= 0.5 ? std::log2(1.5) : std::log2(p + 1)));
    const double speed = p <= 0.5 ? 440 : std::max(220 / p, 8.0);

    std::string title = stem;
    if (id == recommendedID)
        title = std::string(recommended.title);
    else if (id == std::filesystem::path(std::string(earlier.file)).stem().string())
        title = std::string(earlier.title);
    return ostrel::LocalModel(id, title, ostrel::URL::fileURL(file.string()), 16384, memory, quality, speed, true);
}

std::vector<ostrel::LocalModel> installed(const std::vector<std::filesystem::path>& folders) {
    static const std::regex part("-\\d{5}-of-\\d{5}\\.gguf$");
    std::vector<ostrel::LocalModel> out;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error)
            continue;
        // Listing order is the file system's; sort so the result does not depend on it.
        std::vector<std::filesystem::path> files;
        for (const auto& entry : entries)
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (lower(file.extension().string()) != ".gguf")
                continue;
            const std::string name = lower(file.filename().string());
            if (std::regex_search(name, part) && name.find("-00001-of-") == std::string::npos)
                continue;
            const std::string id = lower(file.stem().string());
            if (!seen.insert(id).second)
                continue;
            out.push_back(describe(file));
        }
    }
    return out;
}

bool serverInstalled() { return ostrel::LocalModelRuntime::findServer().has_value(); }

std::optional<std::filesystem::path> server() {
    const auto found = ostrel::LocalModelRuntime::findServer();
    return found ? std::optional<std::filesystem::path>(found->path()) : std::nullopt;
}

} // namespace pelmora::LocalModels
