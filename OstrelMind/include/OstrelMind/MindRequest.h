// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>

#include <OstrelCore/ToolFilter.h>
#include <OstrelCore/URL.h>
#include <OstrelRouter/RouterPolicy.h>
#include <OstrelRouter/Sensitivity.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// How the conversation engine answers. Every field has its default.
struct MindConfiguration {
    std::string persona = "Ostrel Mind";
    std::optional<std::string> language; // none: taken from each prompt
    std::int64_t maxToolRounds = 8;
    std::int64_t maxAnswerTokens = 1500;
    std::int64_t contextBudget = 5000;
    std::int64_t toolResultLimit = 6000; // characters of one tool result fed back
    std::int64_t memoryLimit = 6;
    RouterPolicy router{RouterPolicy::Mode::localFirst, false, 0.25};
    std::vector<std::string> instructions;
    std::string contextTitle = "The computer right now";

    bool operator==(const MindConfiguration&) const = default;
    std::size_t hash() const;
};

// Material a request brings.
struct Attachment {
    enum class Kind { text, file, page, clipboard, image };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);

    Kind kind = Kind::text;
    std::string title;
    std::optional<std::string> text;
    std::optional<URL> url;
    std::optional<ChatImage> image;

    bool operator==(const Attachment&) const = default;
    std::size_t hash() const;
};

// One assistant request.
struct MindRequest {
    enum class Mode { answer, assist, plan };
    static std::string_view rawValue(Mode mode);
    static std::optional<Mode> modeNamed(std::string_view raw);

    std::string taskID;
    std::string prompt;
    std::vector<Attachment> attachments;
    Mode mode = Mode::answer;
    std::optional<std::string> session;
    ToolFilter tools;
    std::optional<Sensitivity> sensitivity; // none: inferred
    bool interactive = false;
    std::optional<std::string> model; // none: the router chooses
    std::optional<std::string> instructions;
    std::optional<std::string> personalInstructions; // sent only where personal data may go

    MindRequest() = default;
    MindRequest(std::string prompt, Mode mode, std::vector<Attachment> attachments = {},
                std::optional<std::string> session = std::nullopt, ToolFilter tools = ToolFilter::all(),
                std::optional<Sensitivity> sensitivity = std::nullopt, bool interactive = true,
                std::optional<std::string> model = std::nullopt,
                std::optional<std::string> instructions = std::nullopt,
                std::optional<std::string> personalInstructions = std::nullopt, std::string taskID = {})
        : taskID(std::move(taskID)), prompt(std::move(prompt)), attachments(std::move(attachments)), mode(mode),
          session(std::move(session)), tools(std::move(tools)), sensitivity(sensitivity), interactive(interactive),
          model(std::move(model)), instructions(std::move(instructions)),
          personalInstructions(std::move(personalInstructions))
    {
    }
};

// A one-shot completion without tools.
struct CompletionRequest {
    std::string taskID;
    std::string instructions;
    std::string prompt;
    std::int64_t maxTokens = 0;
    Sensitivity sensitivity = Sensitivity::open;
    bool localOnly = false;
    std::optional<std::string> model;

    CompletionRequest() = default;
    CompletionRequest(std::string prompt, std::string instructions, std::int64_t maxTokens, Sensitivity sensitivity,
                      bool localOnly, std::optional<std::string> model, std::string taskID)
        : taskID(std::move(taskID)), instructions(std::move(instructions)), prompt(std::move(prompt)),
          maxTokens(maxTokens), sensitivity(sensitivity), localOnly(localOnly), model(std::move(model))
    {
    }
};

} // namespace ostrel

template <> struct std::hash<ostrel::MindConfiguration> {
    std::size_t operator()(const ostrel::MindConfiguration& c) const noexcept { return c.hash(); }
};
template <> struct std::hash<ostrel::Attachment> {
    std::size_t operator()(const ostrel::Attachment& a) const noexcept { return a.hash(); }
};
