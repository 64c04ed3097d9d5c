// SPDX-License-Identifier: MIT
#include "assistant/CloudModels.h"

#include <OstrelCore/URL.h>
#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/OpenAICompatibleBackend.h>

#include <algorithm>
#include <cctype>

namespace pelmora::CloudModels {

namespace {

using Provider = AIService::Provider;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(std::string_view text) {
    auto edge = [](char c) { return c == ' ' || c == '/' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && edge(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && edge(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// This computer: its name, or an address of 127.0.0.0/8 or ::1 written out (not a name that
// merely begins like one).
bool loopback(const std::string& host) {
    std::string name = lower(host);
    // A bracketed address may still carry its port.
    if (name.starts_with('[') && name.find(']') != std::string::npos)
        name = name.substr(0, name.find(']') + 1);
    if (name == "localhost" || name == "localhost." || name == "::1" || name == "[::1]")
        return true;
    int parts = 0;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t end = std::min(name.find('.', at), name.size());
        const std::string part = name.substr(at, end - at);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](unsigned char c) {
                return std::isdigit(c);
            }) || std::stoi(part) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

struct Row {
    std::int64_t context;
    bool vision;
    double quality, input, output;
};

Row rowFor(Provider provider, const std::string& name) {
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    switch (provider) {
    case Provider::anthropic:
        if (has("opus"))
            return {200000, true, 0.95, 15, 75};
        if (has("haiku"))
            return {200000, true, 0.75, 0.8, 4};
        return {200000, true, 0.9, 3, 15};
    case Provider::openai:
        if (has("mini") || has("nano"))
            return {128000, true, 0.7, 0.15, 0.6};
        return {128000, true, 0.88, 2.5, 10};
    case Provider::openrouter:
        return {128000, false, 0.8, 1, 4};
    case Provider::groq:
        return {128000, false, 0.72, 0.59, 0.79};
    case Provider::deepseek:
        return {128000, false, 0.82, 0.27, 1.1};
    case Provider::gemini:
        if (has("pro"))
            return {1000000, true, 0.9, 1.25, 5};
        return {1000000, true, 0.78, 0.1, 0.4};
    case Provider::mistral:
        return {128000, false, 0.68, 0.2, 0.6};
    case Provider::ollama:
    case Provider::custom:
        return {128000, false, 0.55, 0, 0};
    }
    return {128000, false, 0.55, 0, 0};
}

} // namespace

Settings Settings::current() {
    Settings out;
    AIService* service = AIService::shared();
    if (!service)
        return out;
    out.provider = service->provider();
    out.model = service->model();
    out.baseURL = service->baseURL();
    out.ready = service->ready();
    const Provider provider = out.provider;
    // The key is read when a request goes out, not now.
    out.key = [provider]() -> std::optional<std::string> {
        AIService* now = AIService::shared();
        return now ? now->storedKey(provider) : std::nullopt;
    };
    return out;
}

ostrel::ModelProfile profile(Provider provider, const std::string& model, bool onThisComputer) {
    const std::string id(AIService::id(provider));
    const Row row = rowFor(provider, lower(model));
    const bool ollama = provider == Provider::ollama;
    ostrel::ModelProfile out;
    out.id = id + ":" + model;
    out.backend = id;
    out.model = model;
    out.title = model;
    out.locality = ollama || onThisComputer ? ostrel::ModelProfile::Locality::local
                                            : ostrel::ModelProfile::Locality::cloud;
    out.contextTokens = row.context;
    out.maxOutputTokens = 4096;
    out.tools = true;
    out.vision = row.vision;
    out.json = true;
    out.quality = row.quality;
    out.inputCost = row.input;
    out.outputCost = row.output;
    out.firstToken = ollama ? 0.5 : 1.0;
    out.tokensPerSecond = ollama ? 40 : 70;
    return out;
}

std::shared_ptr<ostrel::ModelBackend> backend(const Settings& settings,
                                              std::shared_ptr<const ostrel::HTTPTransport> transport) {
    if (!settings.ready || trimmed(settings.model).empty())
        return nullptr;
    std::string base = trimmed(settings.baseURL);
    if (base.empty())
        base = trimmed(AIService::defaultBase(settings.provider));
    const auto url = ostrel::URL::parse(base);
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty())
        return nullptr;
    if (url->scheme() == "http" && !loopback(url->host()))
        return nullptr;
    if (!transport)
        transport = std::make_shared<ostrel::URLSessionTransport>();
    auto key = settings.key ? settings.key : [] { return std::optional<std::string>(); };
    const std::vector<ostrel::ModelProfile> profiles{profile(settings.provider, settings.model, loopback(url->host()))};
    const std::string id(AIService::id(settings.provider));
    if (settings.provider == Provider::anthropic)
        return std::make_shared<ostrel::AnthropicBackend>(id, base, key, profiles, transport);
    using Features = ostrel::OpenAICompatibleBackend::Features;
    Features features{};
    switch (settings.provider) {
    case Provider::openai:
    case Provider::openrouter:
    case Provider::groq:
        features = Features::standard();
        break;
    case Provider::gemini:
        features = Features::jsonSchema();
        break;
    default:
        break;
    }
    return std::make_shared<ostrel::OpenAICompatibleBackend>(id, base, key, profiles, features,
                                                             std::map<std::string, std::string>{}, false, transport);
}

std::shared_ptr<ostrel::ModelBackend> backend() { return backend(Settings::current()); }

} // namespace pelmora::CloudModels
