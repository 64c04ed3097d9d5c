// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>
#include <OstrelMind/MindEvent.h>

#include <OstrelRouter/Sensitivity.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// A chat the caller built itself, relayed to a model the engine chooses.
struct RelayRequest {
    ChatRequest chat;
    std::optional<std::string> model; // none: the router chooses
    Sensitivity sensitivity = Sensitivity::open;
    bool localOnly = false;
    std::string taskID;

    RelayRequest(ChatRequest chat, std::optional<std::string> model, Sensitivity sensitivity, bool localOnly,
                 std::string taskID)
        : chat(std::move(chat)), model(std::move(model)), sensitivity(sensitivity), localOnly(localOnly),
          taskID(std::move(taskID))
    {
    }
};

// One event of a relayed answer.
struct RelayEvent {
    struct Routed {
        std::string model;
        std::string title;
        bool local = false;
        std::vector<std::string> reasons;
        bool operator==(const Routed&) const = default;
    };
    struct Chat {
        ChatEvent event;
        bool operator==(const Chat&) const = default;
    };
    struct Usage {
        ModelUsage usage;
        bool operator==(const Usage&) const = default;
    };

    using Payload = std::variant<Routed, Chat, Usage>;
    Payload payload;

    template <typename T> const T* as() const { return std::get_if<T>(&payload); }

    bool operator==(const RelayEvent&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::RelayEvent> {
    std::size_t operator()(const ostrel::RelayEvent& e) const noexcept { return e.hash(); }
};
