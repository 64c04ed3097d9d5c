// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelRouter/Sensitivity.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A request for one JSON value of a given shape, read out of a prompt and its attachments.
struct ExtractRequest {
    std::string prompt;
    JSONSchema schema;
    std::string name; // the shape's name, sent with the forced answer shape
    std::optional<std::string> instructions;
    std::vector<Attachment> attachments;
    std::optional<std::string> model; // none: the router chooses
    Sensitivity sensitivity = Sensitivity::open;
    bool localOnly = false;
    std::string taskID; // names the usage records; no task is kept under it

    ExtractRequest(std::string prompt, JSONSchema schema, std::string name, std::optional<std::string> instructions,
                   std::vector<Attachment> attachments, std::optional<std::string> model, Sensitivity sensitivity,
                   bool localOnly, std::string taskID)
        : prompt(std::move(prompt)), schema(std::move(schema)), name(std::move(name)),
          instructions(std::move(instructions)), attachments(std::move(attachments)), model(std::move(model)),
          sensitivity(sensitivity), localOnly(localOnly), taskID(std::move(taskID))
    {
    }
};

// The value a model gave, valid against the schema.
struct Extraction {
    JSONValue value;
    std::string model;
    std::vector<ModelUsage> usage; // one per attempt with that model
    std::int64_t attempts = 1;

    bool operator==(const Extraction&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Extraction> {
    std::size_t operator()(const ostrel::Extraction& e) const noexcept { return e.hash(); }
};
