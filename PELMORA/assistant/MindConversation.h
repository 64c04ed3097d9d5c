// SPDX-License-Identifier: MIT
#pragma once

// The assistant's conversation as the window shows it: the person's requests, the streamed
// answers, tool steps and notes, folded from the engine's answer stream. Plain data; main thread.

#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace pelmora {

class MindConversation {
public:
    struct Item {
        enum class Kind { request, answer, tool, note, error };
        enum class Status { running, done, failed };
        Kind kind = Kind::note;
        std::string text;
        Status status = Status::done;
        bool operator==(const Item&) const = default;
    };

    const std::vector<Item>& items() const { return m_items; }
    bool running() const { return m_running; }
    // The model that answers the request now, by its title; empty before routing.
    const std::string& model() const { return m_model; }
    bool local() const { return m_local; }

    // A new request: its text as the person's item; the answer starts empty.
    void begin(const std::string& prompt);
    void apply(const ostrel::MindEvent& event);
    // The stream ended well: running tool steps are done and an empty answer is dropped.
    void end();
    // The stream ended with an error: the text as an error item; running steps failed.
    void fail(const std::string& text);
    void note(const std::string& text);
    void newSession();

    // What the next request brings (selected text, page, ...), as the window captured it.
    const std::vector<ostrel::Attachment>& attachments() const { return m_attachments; }
    std::vector<ostrel::Attachment>& attachments() { return m_attachments; }
    // Files selected when the window opened, offered to the next request.
    const std::vector<std::filesystem::path>& selectedFiles() const { return m_selectedFiles; }
    std::vector<std::filesystem::path>& selectedFiles() { return m_selectedFiles; }

private:
    Item* answer();
    void settle(Item::Status status);

    std::vector<Item> m_items;
    bool m_running = false;
    std::string m_model;
    bool m_local = false;
    std::vector<ostrel::Attachment> m_attachments;
    std::vector<std::filesystem::path> m_selectedFiles;
};

} // namespace pelmora
