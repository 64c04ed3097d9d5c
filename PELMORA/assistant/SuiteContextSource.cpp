// SPDX-License-Identifier: MIT
#include "assistant/SuiteContextSource.h"

#include "assistant/MainHop.h"

namespace pelmora {

std::vector<ostrel::ContextDelta> SuiteContextSource::refresh() {
    using ostrel::ContextNode;
    const std::string source = name();
    const WallDate now = m_hub->now ? m_hub->now() : std::chrono::system_clock::now();
    auto node = [&](std::string id, ContextNode::Kind kind, std::string title, ostrel::JSONObject attributes,
                    double weight) {
        ContextNode out;
        out.id = std::move(id);
        out.kind = kind;
        out.title = std::move(title);
        out.attributes = std::move(attributes);
        out.untrusted = true;
        out.weight = weight;
        out.source = source;
        out.updated = now;
        return out;
    };
    return onMainThread(m_hub->main, m_hub->gate, [&] {
        std::vector<ContextNode> agents;
        if (m_hub->agents)
            for (const auto& status : m_hub->agents->working())
                agents.push_back(node("agent:" + std::string(rawValue(status.kind)), ContextNode::Kind::agent,
                                      std::string(agentShortName(status.kind)),
                                      ostrel::JSONObject{{"project", status.project ? ostrel::JSONValue(*status.project)
                                                                                    : ostrel::JSONValue()},
                                                         {"working", true}},
                                      0.6));
        std::vector<ContextNode> media;
        if (m_hub->nowPlaying && m_hub->nowPlaying->playing())
            if (auto item = m_hub->nowPlaying->item())
                media.push_back(node("media:now", ContextNode::Kind::media, item->title,
                                     ostrel::JSONObject{{"artist", item->artist}}, 0.2));
        return std::vector<ostrel::ContextDelta>{
            ostrel::ContextDelta::replace(ContextNode::Kind::agent, source, std::move(agents)),
            ostrel::ContextDelta::replace(ContextNode::Kind::calendar, source, {}),
            ostrel::ContextDelta::replace(ContextNode::Kind::media, source, std::move(media)),
        };
    }, [] { return std::vector<ostrel::ContextDelta>{}; });
}

} // namespace pelmora
