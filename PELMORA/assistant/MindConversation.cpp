// SPDX-License-Identifier: MIT
#include "assistant/MindConversation.h"

namespace pelmora {

using Kind = MindConversation::Item::Kind;
using Status = MindConversation::Item::Status;

void MindConversation::begin(const std::string& prompt) {
    m_items.push_back({Kind::request, prompt, Status::done});
    m_running = true;
    m_model.clear();
    m_local = false;
}

MindConversation::Item* MindConversation::answer() {
    // Text after a tool step starts a fresh answer below it, so the order on screen is the
    // order things happened.
    if (!m_items.empty() && m_items.back().kind == Kind::answer && m_items.back().status == Status::running)
        return &m_items.back();
    m_items.push_back({Kind::answer, {}, Status::running});
    return &m_items.back();
}

void MindConversation::apply(const ostrel::MindEvent& event) {
    if (!m_running)
        return;
    if (const auto* routed = event.as<ostrel::MindEvent::Routed>()) {
        m_model = routed->title.empty() ? routed->model : routed->title;
        m_local = routed->local;
    } else if (const auto* text = event.as<ostrel::MindEvent::Text>()) {
        answer()->text += text->text;
    } else if (event.is<ostrel::MindEvent::Retracted>()) {
        if (!m_items.empty() && m_items.back().kind == Kind::answer && m_items.back().status == Status::running)
            m_items.pop_back();
    } else if (const auto* started = event.as<ostrel::MindEvent::ToolStarted>()) {
        if (!m_items.empty() && m_items.back().kind == Kind::answer && m_items.back().status == Status::running) {
            if (m_items.back().text.empty())
                m_items.pop_back();
            else
                m_items.back().status = Status::done;
        }
        m_items.push_back({Kind::tool, started->title.empty() ? started->call.tool.rawValue() : started->title,
                           Status::running});
    } else if (const auto* finished = event.as<ostrel::MindEvent::ToolFinished>()) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (it->kind == Kind::tool && it->status == Status::running) {
                it->status = Status::done;
                if (finished->summary && !finished->summary->empty())
                    it->text += " — " + *finished->summary;
                break;
            }
    } else if (const auto* failed = event.as<ostrel::MindEvent::ToolFailed>()) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (it->kind == Kind::tool && it->status == Status::running) {
                it->status = Status::failed;
                it->text += " — " + failed->error.description();
                break;
            }
    } else if (const auto* retry = event.as<ostrel::MindEvent::Retrying>()) {
        m_items.push_back({Kind::note, retry->reason, Status::done});
    } else if (const auto* done = event.as<ostrel::MindEvent::Finished>()) {
        Item* last = answer();
        // The final answer is the whole text; what streamed before is replaced by it.
        if (!done->answer.empty())
            last->text = done->answer;
        last->status = Status::done;
    }
}

void MindConversation::settle(Status status) {
    for (Item& item : m_items)
        if (item.status == Status::running)
            item.status = item.kind == Kind::answer ? Status::done : status;
    if (!m_items.empty() && m_items.back().kind == Kind::answer && m_items.back().text.empty())
        m_items.pop_back();
    m_running = false;
}

void MindConversation::end() {
    if (m_running)
        settle(Status::done);
}

void MindConversation::fail(const std::string& text) {
    if (!m_running)
        return;
    settle(Status::failed);
    m_items.push_back({Kind::error, text, Status::failed});
}

void MindConversation::note(const std::string& text) { m_items.push_back({Kind::note, text, Status::done}); }

void MindConversation::newSession() {
    if (m_running)
        return;
    m_items.clear();
    m_model.clear();
    m_local = false;
    m_attachments.clear();
    m_selectedFiles.clear();
}

} // namespace pelmora
