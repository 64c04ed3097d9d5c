// SPDX-License-Identifier: MIT
#include "Streaming.h"
#include "Support.h"

#include <OstrelMind/LlamaCppBackend.h>
#include <OstrelMind/OpenAICompatibleBackend.h>

#include <OstrelCore/Redactor.h>

#include <filesystem>

namespace ostrel {

namespace {

bool fileExists(const LocalModel& model)
{
    std::error_code error;
    return std::filesystem::exists(model.file.path(), error);
}

} // namespace

std::size_t InfillRequest::hash() const
{
    std::size_t seed = std::hash<std::string>{}(prefix);
    hashMix(seed, std::hash<std::string>{}(suffix));
    hashMix(seed, std::hash<std::int64_t>{}(maxTokens));
    hashMix(seed, singleLine ? 1u : 0u);
    return seed;
}

std::size_t InfillAnswer::hash() const
{
    std::size_t seed = std::hash<std::string>{}(text);
    hashMix(seed, std::hash<std::string>{}(model));
    hashMix(seed, std::hash<double>{}(seconds == 0 ? 0.0 : seconds));
    return seed;
}

LlamaCppBackend::LlamaCppBackend(std::shared_ptr<LocalModelRuntime> runtime, std::vector<LocalModel> models,
                                 std::shared_ptr<const HTTPTransport> transport)
    : m_runtime(std::move(runtime)), m_catalog(std::move(models)), m_transport(std::move(transport))
{
}

const LocalModel* LlamaCppBackend::find(const std::string& model) const
{
    for (const auto& entry : m_catalog)
        if (entry.id == model)
            return &entry;
    return nullptr;
}

std::vector<ModelProfile> LlamaCppBackend::models() const
{
    std::vector<ModelProfile> out;
    for (const auto& entry : m_catalog)
        if (fileExists(entry))
            out.push_back(entry.profile());
    return out;
}

EventStream<ChatEvent> LlamaCppBackend::chat(const ChatRequest& request, const std::string& model,
                                             std::stop_token linked) const
{
    const LocalModel* entry = find(model);
    if (!entry)
        return failedStream(OstrelError::unavailable("no local model " + model));
    return EventStream<ChatEvent>::start(
        [runtime = m_runtime, transport = m_transport, entry = *entry, request, model,
         pacing = Wire::current()](ChatSink& sink) {
            Wire::Binding binding(pacing);
            // A reader that lets go stops only its own wait: a start under way goes on.
            auto endpoint = runtime->endpoint(entry, sink.stopToken());
            if (!endpoint) {
                sink.finish(endpoint.error());
                return;
            }
            OpenAICompatibleBackend server(
                "local", endpoint->base, [key = endpoint->key]() -> std::optional<std::string> { return key; }, {},
                OpenAICompatibleBackend::Features{7}, {}, false, transport);
            auto events = server.chat(request, model, sink.stopToken());
            while (auto event = events.next()) {
                if (!sink.push(std::move(*event))) {
                    events.cancel();
                    return;
                }
                runtime->touch(entry.id);
            }
            sink.finish(events.outcome());
        },
        linked);
}

Result<void> LlamaCppBackend::prepare(const std::string& model) const
{
    const LocalModel* entry = find(model);
    if (!entry)
        return OstrelError::unavailable("no local model " + model);
    auto endpoint = m_runtime->endpoint(*entry);
    if (!endpoint)
        return endpoint.error();
    return {};
}

void LlamaCppBackend::release() const { m_runtime->unload(); }

std::set<std::string> LlamaCppBackend::loaded() const { return m_runtime->loadedIDs(); }

std::vector<ModelProfile> LlamaCppBackend::infillModels() const
{
    std::vector<ModelProfile> out;
    for (const auto& entry : m_catalog)
        if (entry.fills() && fileExists(entry))
            out.push_back(entry.profile());
    return out;
}

std::string LlamaCppBackend::infillAddress(const std::string& base)
{
    auto address = Address::parse(base);
    if (!address)
        return base + "/../infill";
    std::string path = address->path;
    if (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
    return address->prefix + path + "infill";
}

Result<std::string> LlamaCppBackend::infill(const InfillRequest& request, const std::string& model,
                                            std::stop_token stop) const
{
    const LocalModel* entry = find(model);
    if (!entry)
        return OstrelError::unavailable("no local model " + model);
    auto endpoint = m_runtime->endpoint(*entry, stop);
    if (!endpoint)
        return endpoint.error();

    base::HttpRequest http(infillAddress(endpoint->base), base::HttpMethod::post);
    http.totalTimeout = infillTimeout;
    http.stallTimeout = infillTimeout;
    http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + endpoint->key}};
    JSONObject body{
        {"input_prefix", request.prefix},
        {"input_suffix", request.suffix},
        {"n_predict", request.maxTokens},
        {"temperature", 0},
        {"cache_prompt", true},
        {"stream", false},
    };
    if (request.singleLine)
        body.set("stop", JSONArray{JSONValue("\n")});
    http.body = JSONValue(std::move(body)).serialized(false);

    auto reply = m_transport->lines(http, stop);
    if (!reply.ok())
        return OstrelError::from(reply.error());
    std::string text;
    while (auto line = reply->lines.next()) {
        text += *line;
        text += '\n';
    }
    if (auto outcome = reply->lines.outcome(); !outcome)
        return outcome.error();
    m_runtime->touch(entry->id);

    if (reply->status == 200) {
        auto json = JSONValue::parse(text);
        if (json.ok())
            if (const std::string* content = (*json)["content"].asString(); content && json->isObject())
                return *content;
        return OstrelError::backend("the local model's fill wasn't readable", false);
    }
    return withoutSentKey(OstrelError::backend("the local model couldn't fill in: " + std::to_string(reply->status) +
                                                   " " + firstCharacters(Redactor::redact(text), 300),
                                               false),
                          http);
}

} // namespace ostrel
