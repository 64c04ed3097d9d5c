// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelMind/LocalModel.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrel {

ModelProfile LocalModel::profile() const
{
    ModelProfile p;
    p.id = "local:" + id;
    p.backend = "local";
    p.model = id;
    p.title = title;
    p.locality = ModelProfile::Locality::local;
    p.contextTokens = contextTokens;
    p.maxOutputTokens = std::min<std::int64_t>(contextTokens / 2, 4096);
    p.tools = tools;
    p.vision = false;
    p.json = true;
    p.quality = quality;
    p.inputCost = 0;
    p.outputCost = 0;
    p.cachedInputCost = std::nullopt;
    p.firstToken = 0.3;
    p.tokensPerSecond = tokensPerSecond;
    p.memoryGB = memoryGB;
    p.loadSeconds = memoryGB * 0.6 + 1.5;
    p.prefillTokensPerSecond = std::nullopt;
    return p;
}

bool LocalModel::fills() const
{
    const std::string& path = file.path();
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    constexpr std::array<std::string_view, 4> marks{"coder", "codellama", "codegemma", "codestral"};
    return std::any_of(marks.begin(), marks.end(),
                       [&](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

bool LocalModel::safeID(std::string_view id)
{
    if (id.empty() || id.size() > 200 || id.front() == '.')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

JSONValue LocalModel::toJSON() const
{
    return JSONObject{
        {"id", id},
        {"title", title},
        {"file", file.toJSON()},
        {"contextTokens", contextTokens},
        {"memoryGB", memoryGB},
        {"quality", quality},
        {"tokensPerSecond", tokensPerSecond},
        {"tools", tools},
    };
}

Result<LocalModel> LocalModel::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a local model needs \"" + std::string(key) + "\" of the right type");
    };
    LocalModel m;
    for (auto [key, field] : {std::pair{"id", &m.id}, {"title", &m.title}}) {
        const std::string* text = json[key].asString();
        if (!text)
            return bad(key);
        *field = *text;
    }
    auto file = URL::fromJSON(json["file"]);
    if (!file)
        return bad("file");
    m.file = std::move(*file);
    auto context = json["contextTokens"].asInt();
    if (!context)
        return bad("contextTokens");
    m.contextTokens = *context;
    for (auto [key, field] :
         {std::pair{"memoryGB", &m.memoryGB}, {"quality", &m.quality}, {"tokensPerSecond", &m.tokensPerSecond}}) {
        auto value = json[key].asNumber();
        if (!value)
            return bad(key);
        *field = *value;
    }
    auto tools = json["tools"].asBool();
    if (!tools)
        return bad("tools");
    m.tools = *tools;
    return m;
}

std::size_t LocalModel::hash() const
{
    // Negative zero hashes like zero, as it compares.
    auto real = [](double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); };
    std::size_t seed = std::hash<std::string>{}(id);
    hashMix(seed, std::hash<std::string>{}(title));
    hashMix(seed, file.hash());
    hashMix(seed, std::hash<std::int64_t>{}(contextTokens));
    for (double value : {memoryGB, quality, tokensPerSecond})
        hashMix(seed, real(value));
    hashMix(seed, tools ? 1u : 0u);
    return seed;
}

} // namespace ostrel
