// SPDX-License-Identifier: MIT
#include "assistant/MindConversation.h"

#include "assistant/MindPhrases.h"
#include "spine/Language.h"

#include <OstrelMind/ReplyFault.h>

#include <QUuid>

namespace pelmora {

using Kind = MindConversation::Item::Kind;
using Status = MindConversation::Item::Status;
using Code = ostrel::OstrelError::Code;

std::string MindConversation::newID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

MindConversation::MindConversation() : m_session(newID()) {}

std::optional<std::string> MindConversation::lastAnswer() const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->kind == Kind::answer)
            return it->text;
    return std::nullopt;
}

std::vector<ostrel::ConfirmationRequest> MindConversation::pendingConsent() const {
    std::vector<ostrel::ConfirmationRequest> out;
    for (const Item& item : m_items)
        if (item.kind == Kind::consent && item.status == Status::running && item.request)
            out.push_back(*item.request);
    return out;
}

std::vector<ostrel::ContextDelta> MindConversation::contextDeltas(std::chrono::system_clock::time_point now) const {
    std::vector<ostrel::ContextNode> nodes;
    for (const auto& file : selectedFiles) {
        ostrel::ContextNode node;
        node.id = "file:" + file.string();
        node.kind = ostrel::ContextNode::Kind::file;
        node.title = file.filename().string();
        node.attributes = ostrel::JSONObject{{"path", file.string()}, {"selected", true}};
        node.untrusted = false;
        node.sensitive = true;
        node.weight = 0.9;
        node.source = "pelmora.selection";
        node.updated = now;
        nodes.push_back(std::move(node));
    }
    return {ostrel::ContextDelta::replace(ostrel::ContextNode::Kind::file, "pelmora.selection", std::move(nodes))};
}

void MindConversation::newSession() {
    m_items.clear();
    attachments.clear();
    selectedFiles.clear();
    m_route.reset();
    m_session = newID();
}

void MindConversation::begin(const ostrel::MindRequest& request) {
    m_running = request.taskID;
    Item item;
    item.id = request.taskID;
    item.kind = Kind::request;
    item.text = request.prompt;
    if (!attachments.empty()) {
        std::string titles;
        for (const auto& attachment : attachments)
            titles += (titles.empty() ? "" : " · ") + attachment.title;
        item.detail = titles;
    }
    m_items.push_back(std::move(item));
}

bool MindConversation::answerRunning() const {
    return !m_items.empty() && m_items.back().kind == Kind::answer && m_items.back().status == Status::running;
}

void MindConversation::closeAnswer() {
    if (answerRunning())
        m_items.back().status = Status::done;
}

MindConversation::Item* MindConversation::find(const std::string& id) {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

void MindConversation::apply(const ostrel::MindEvent& event) {
    using E = ostrel::MindEvent;
    if (const auto* routed = event.as<E::Routed>()) {
        m_route = Route{routed->title, routed->local, routed->reasons};
    } else if (const auto* text = event.as<E::Text>()) {
        if (answerRunning()) {
            m_items.back().text += text->text;
        } else {
            Item item;
            item.id = newID();
            item.kind = Kind::answer;
            item.text = text->text;
            item.status = Status::running;
            m_items.push_back(std::move(item));
        }
    } else if (const auto* retry = event.as<E::Retrying>()) {
        const bool cutOff = retry->reason == ostrel::ReplyFault::cutOff;
        const bool overflow = retry->reason == ostrel::ReplyFault::overflow;
        // A partial answer cut short by the limit or the window stays; a looping one goes.
        if (!cutOff && !overflow && answerRunning())
            m_items.pop_back();
        note(std::string(cutOff     ? MindPhrases::cutOff.text()
                         : overflow ? MindPhrases::overflow.text()
                                    : MindPhrases::retrying.text()));
    } else if (const auto* started = event.as<E::ToolStarted>()) {
        closeAnswer();
        Item item;
        item.id = started->call.id;
        item.kind = Kind::step;
        item.text = MindPhrases::tool(started->call.tool.rawValue(), started->title);
        item.status = Status::running;
        m_items.push_back(std::move(item));
    } else if (const auto* finished = event.as<E::ToolFinished>()) {
        if (Item* item = find(finished->call.id)) {
            item->status = Status::done;
            // Tool summaries are English only.
            item->detail = currentLanguage() == Language::en ? finished->summary : std::nullopt;
        }
    } else if (const auto* failed = event.as<E::ToolFailed>()) {
        if (Item* item = find(failed->call.id)) {
            item->status = failed->error.code() == Code::declined ? Status::declined : Status::failed;
            item->detail = MindPhrases::error(failed->error);
        }
    } else if (const auto* planned = event.as<E::Planned>()) {
        closeAnswer();
        Item item;
        item.id = planned->graph.id;
        item.kind = Kind::plan;
        item.text = planned->graph.title;
        item.status = Status::running;
        for (const auto& step : planned->graph.steps)
            item.steps.push_back(step.title && !step.title->empty()
                                     ? *step.title
                                     : MindPhrases::tool(step.tool.rawValue(), step.tool.rawValue()));
        m_items.push_back(std::move(item));
    } else if (const auto* graph = event.as<E::GraphFinished>()) {
        if (Item* item = find(graph->result.graphID))
            item->status =
                graph->result.status == ostrel::GraphResult::Status::succeeded ? Status::done : Status::failed;
    } else if (const auto* done = event.as<E::Finished>()) {
        if (answerRunning()) {
            m_items.back().status = Status::done;
        } else if (!done->answer.empty()) {
            Item item;
            item.id = newID();
            item.kind = Kind::answer;
            item.text = done->answer;
            m_items.push_back(std::move(item));
        }
    } else if (event.is<E::Retracted>()) {
        if (answerRunning())
            m_items.pop_back();
    }
}

void MindConversation::note(const std::string& text) {
    Item item;
    item.id = newID();
    item.kind = Kind::note;
    item.text = text;
    m_items.push_back(std::move(item));
}

void MindConversation::fail(const ostrel::OstrelError& error) {
    closeAnswer();
    Item item;
    item.id = newID();
    item.kind = error.code() == Code::declined || error.code() == Code::cancelled ? Kind::note : Kind::failure;
    item.text = MindPhrases::error(error);
    m_items.push_back(std::move(item));
}

void MindConversation::found(const std::vector<PhotoHit>& hits) {
    if (hits.empty())
        return;
    closeAnswer();
    Item item;
    item.id = newID();
    item.kind = Kind::photos;
    item.photos = hits;
    m_items.push_back(std::move(item));
}

void MindConversation::confirm(const ostrel::ConfirmationRequest& request) {
    closeAnswer();
    Item item;
    item.id = request.id;
    item.kind = Kind::consent;
    if (request.items.size() == 1 && request.title == request.items.front().toolTitle)
        item.text = MindPhrases::tool(request.items.front().tool.rawValue(), request.title);
    else
        item.text = request.title;
    item.status = Status::running;
    item.request = request;
    m_items.push_back(std::move(item));
}

void MindConversation::answered(const std::string& id, ostrel::ConfirmationDecision decision) {
    Item* item = find(id);
    if (!item)
        return;
    item->status = decision == ostrel::ConfirmationDecision::approved ? Status::done : Status::declined;
    if (decision == ostrel::ConfirmationDecision::expired)
        item->detail = std::string(MindPhrases::expired.text());
}

void MindConversation::end() {
    closeAnswer();
    for (Item& item : m_items)
        if (item.status == Status::running && item.kind != Kind::consent)
            item.status = Status::failed;
    m_running.reset();
}

} // namespace pelmora
