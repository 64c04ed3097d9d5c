// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/URL.h>
#include <OstrelRouter/ModelProfile.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// One installed GGUF model file that a local server can serve. The application finds the files
// and hands the records over; the engine never scans for them.
struct LocalModel {
    std::string id;    // unique among the installed models; also names its key, pid and log files
    std::string title; // for people
    URL file = URL::fileURL("");
    std::int64_t contextTokens = 0;
    double memoryGB = 0; // gigabytes of 2^30 bytes
    double quality = 0;
    double tokensPerSecond = 0;
    bool tools = false;

    LocalModel() = default;
    LocalModel(std::string id, std::string title, URL file, std::int64_t contextTokens, double memoryGB,
               double quality, double tokensPerSecond, bool tools)
        : id(std::move(id)), title(std::move(title)), file(std::move(file)), contextTokens(contextTokens),
          memoryGB(memoryGB), quality(quality), tokensPerSecond(tokensPerSecond), tools(tools)
    {
    }

    // How the router, the model list and the local backend present this model; the only place
    // local profiles are made.
    ModelProfile profile() const;

    // A code model: the file's name, lower-cased, holds "coder", "codellama", "codegemma" or
    // "codestral".
    bool fills() const;

    // Whether an id can name the model's files: ASCII letters, digits, ".", "_" and "-" only,
    // not starting with ".", at most 200 bytes.
    static bool safeID(std::string_view id);

    // Every field under its own name; decoding needs all eight with the right types.
    JSONValue toJSON() const;
    static Result<LocalModel> fromJSON(const JSONValue& json);

    bool operator==(const LocalModel&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::LocalModel> {
    std::size_t operator()(const ostrel::LocalModel& m) const noexcept { return m.hash(); }
};
