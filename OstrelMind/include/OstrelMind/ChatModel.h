// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolSpec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {

// A picture sent to a model.
struct ChatImage {
    // Every picture counts as this many prompt tokens in the engine's estimates.
    static constexpr int estimatedTokens = 1600;

    std::string mediaType; // MIME type, as whoever made the image set it
    std::string data;      // the encoded picture file

    // Standard Base64 without line breaks.
    std::string base64() const;

    // {"mediaType", "data"}; data as Base64 text.
    JSONValue toJSON() const;
    static Result<ChatImage> fromJSON(const JSONValue& json);

    bool operator==(const ChatImage&) const = default;
    std::size_t hash() const;
};

// One tool call asked for by a model.
struct ToolCallRequest {
    std::string id;        // the provider's id; the answering tool message carries it
    std::string name;      // the wire name ("." written "__")
    std::string arguments; // JSON text exactly as the model wrote it; may be cut off or invalid

    JSONValue toJSON() const;
    static Result<ToolCallRequest> fromJSON(const JSONValue& json);

    bool operator==(const ToolCallRequest&) const = default;
    std::size_t hash() const;
};

// A tool as offered to a model.
struct ToolDescription {
    std::string name; // wire name
    std::string summary;
    JSONValue parameters; // JSON Schema of the input

    ToolDescription() = default;
    ToolDescription(std::string name, std::string summary, JSONValue parameters)
        : name(std::move(name)), summary(std::move(summary)), parameters(std::move(parameters)) {}
    explicit ToolDescription(const ToolSpec& spec);

    bool operator==(const ToolDescription&) const = default;
    std::size_t hash() const;
};

// One message of a chat.
struct ChatMessage {
    enum class Role { system, user, assistant, tool };
    static std::string_view name(Role role);
    static std::optional<Role> roleNamed(std::string_view name);

    Role role = Role::user;
    std::string text;
    std::vector<ToolCallRequest> toolCalls;
    std::optional<std::string> toolCallID;
    std::optional<std::string> toolName;
    bool isError = false;
    // An assistant turn in its provider's own form; only the backend that produced it reads it.
    std::optional<JSONValue> providerContent;
    std::vector<ChatImage> images;
    std::string reasoning;

    ChatMessage() = default;
    ChatMessage(Role role, std::string text, std::vector<ToolCallRequest> toolCalls = {},
                std::optional<std::string> toolCallID = std::nullopt,
                std::optional<std::string> toolName = std::nullopt, bool isError = false,
                std::optional<JSONValue> providerContent = std::nullopt, std::vector<ChatImage> images = {},
                std::string reasoning = {});

    static ChatMessage system(std::string text) { return {Role::system, std::move(text)}; }
    static ChatMessage user(std::string text) { return {Role::user, std::move(text)}; }
    static ChatMessage assistant(std::string text) { return {Role::assistant, std::move(text)}; }

    // Every key but the three optional ones when absent; the lists always.
    JSONValue toJSON() const;
    // "role" and "text" required; a missing or null key takes its empty value; a wrong type fails.
    static Result<ChatMessage> fromJSON(const JSONValue& json);

    bool operator==(const ChatMessage&) const = default;
    std::size_t hash() const;
};

// One model call. The model's name travels beside it.
struct ChatRequest {
    enum class ToolChoice { automatic, none, required };
    struct Schema {
        std::string name; // a short identifier of the shape, for providers that want one
        JSONSchema schema;
        bool operator==(const Schema&) const = default;
    };

    std::vector<ChatMessage> messages;
    std::vector<ToolDescription> tools;
    ToolChoice toolChoice = ToolChoice::automatic;
    std::optional<Schema> schema; // the reply must be one JSON value of this shape
    std::optional<double> temperature;
    std::int64_t maxTokens = 0;
    bool penalizeRepetition = false;

    bool operator==(const ChatRequest&) const = default;
    // Messages, tools and maxTokens only.
    std::size_t hash() const;
};

// One event of a streamed reply.
struct ChatEvent {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Reasoning {
        std::string text;
        bool operator==(const Reasoning&) const = default;
    };
    struct ToolCall {
        ToolCallRequest call;
        bool operator==(const ToolCall&) const = default;
    };
    // A call still being written: all of its arguments so far.
    struct ToolCallProgress {
        std::string name;
        std::string arguments;
        bool operator==(const ToolCallProgress&) const = default;
    };
    struct Usage {
        std::int64_t input = 0; // the whole prompt, cached part included
        std::int64_t output = 0;
        std::int64_t cached = 0;
        bool operator==(const Usage&) const = default;
    };
    struct ProviderContent {
        JSONValue content;
        bool operator==(const ProviderContent&) const = default;
    };
    // "length" when cut off at maxTokens, "tool_calls" to call tools, else the provider's word.
    struct Finished {
        std::string reason;
        bool operator==(const Finished&) const = default;
    };

    using Payload = std::variant<Text, Reasoning, ToolCall, ToolCallProgress, Usage, ProviderContent, Finished>;
    Payload payload;

    static ChatEvent text(std::string text) { return {Text{std::move(text)}}; }
    static ChatEvent reasoning(std::string text) { return {Reasoning{std::move(text)}}; }
    static ChatEvent toolCall(ToolCallRequest call) { return {ToolCall{std::move(call)}}; }
    static ChatEvent toolCallProgress(std::string name, std::string arguments)
    {
        return {ToolCallProgress{std::move(name), std::move(arguments)}};
    }
    static ChatEvent usage(std::int64_t input, std::int64_t output, std::int64_t cached)
    {
        return {Usage{input, output, cached}};
    }
    static ChatEvent providerContent(JSONValue content) { return {ProviderContent{std::move(content)}}; }
    static ChatEvent finished(std::string reason) { return {Finished{std::move(reason)}}; }

    template <typename T> const T* as() const { return std::get_if<T>(&payload); }

    bool operator==(const ChatEvent&) const = default;
    std::size_t hash() const;
    // One line for test failures and logs: case name and payload.
    std::string debugText() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ChatMessage> {
    std::size_t operator()(const ostrel::ChatMessage& m) const noexcept { return m.hash(); }
};
template <> struct std::hash<ostrel::ChatRequest> {
    std::size_t operator()(const ostrel::ChatRequest& r) const noexcept { return r.hash(); }
};
template <> struct std::hash<ostrel::ChatEvent> {
    std::size_t operator()(const ostrel::ChatEvent& e) const noexcept { return e.hash(); }
};
