// SPDX-License-Identifier: MIT
#pragma once

// The assistant's conversation as the window shows it: the person's requests, the streamed
// answers, tool steps, plans, consent questions, notes, failures and found photos, folded from
// the engine's answer stream; the running request, the chosen model, the text being typed and
// what the next request brings. In memory only; main thread.

#include "photos/PhotoHit.h"

#include <OstrelContext/ContextDelta.h>
#include <OstrelCore/Confirmation.h>
#include <OstrelCore/OstrelError.h>
#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class MindConversation {
public:
    struct Item {
        enum class Kind { request, answer, step, plan, consent, note, failure, photos };
        enum class Status { running, done, failed, declined };

        std::string id;
        Kind kind = Kind::note;
        std::string text;
        std::optional<std::string> detail;
        Status status = Status::done;
        std::optional<ostrel::ConfirmationRequest> request; // consent items only
        std::vector<std::string> steps;                     // plan items only
        std::vector<PhotoHit> photos;                       // photos items only

        bool operator==(const Item&) const = default;
    };

    // The model the engine chose for the latest request.
    struct Route {
        std::string title;
        bool local = false;
        std::vector<std::string> reasons;
        bool operator==(const Route&) const = default;
    };

    MindConversation();

    const std::vector<Item>& items() const { return m_items; }
    // The task id of the request in progress; while set, no other request starts.
    const std::optional<std::string>& running() const { return m_running; }
    const std::optional<Route>& route() const { return m_route; }
    const std::string& session() const { return m_session; }

    // Edited by the window: the text being typed, what the next request brings, and the files
    // selected when the window opened.
    std::string input;
    std::vector<ostrel::Attachment> attachments;
    std::vector<std::filesystem::path> selectedFiles;

    bool isEmpty() const { return m_items.empty(); }
    // The text of the last answer, whatever its status.
    std::optional<std::string> lastAnswer() const;
    // The questions of consent items still open, in item order.
    std::vector<ostrel::ConfirmationRequest> pendingConsent() const;
    // The selected files as file facts: always one replace, empty without files, so a request
    // without files drops the facts of the one before.
    std::vector<ostrel::ContextDelta> contextDeltas(
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    // Empties the items, attachments and selected files, forgets the route and starts a new
    // session; a running request stays running.
    void newSession();
    void begin(const ostrel::MindRequest& request);
    void apply(const ostrel::MindEvent& event);
    void note(const std::string& text);
    // Declined and cancelled read as quiet notes, every other error as a failure.
    void fail(const ostrel::OstrelError& error);
    void found(const std::vector<PhotoHit>& hits);
    void confirm(const ostrel::ConfirmationRequest& request);
    void answered(const std::string& id, ostrel::ConfirmationDecision decision);
    // Steps, plans and answers still running failed; consent items keep their status.
    void end();

    // A fresh identifier in the form items and sessions use.
    static std::string newID();

private:
    bool answerRunning() const;
    void closeAnswer();
    Item* find(const std::string& id);

    std::vector<Item> m_items;
    std::optional<std::string> m_running;
    std::optional<Route> m_route;
    std::string m_session;
};

} // namespace pelmora
