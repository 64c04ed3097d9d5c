// SPDX-License-Identifier: MIT
#include "phonelink/SyncItem.h"

#include <cmath>

namespace pelmora {

namespace {

struct KindOf {
    const char* operator()(const MacStatus&) const { return "status"; }
    const char* operator()(const ClipEntry&) const { return "clip"; }
    const char* operator()(const InboxMessage&) const { return "inbox"; }
    const char* operator()(const AgentsReport&) const { return "agents"; }
    const char* operator()(const MediaNow&) const { return "media"; }
    const char* operator()(const WorkReport&) const { return "work"; }
    const char* operator()(const LiveReport&) const { return "live"; }
    const char* operator()(const LyricsReport&) const { return "lyrics"; }
    const char* operator()(const CoverReport&) const { return "cover"; }
    const char* operator()(const RemoteCommand&) const { return "command"; }
    const char* operator()(const BeamItem&) const { return "beam"; }
    const char* operator()(const BeamTouch&) const { return "touch"; }
    const char* operator()(const AgentResult&) const { return "result"; }
    const char* operator()(const PairHello&) const { return "hello"; }
    const char* operator()(const PairKeyring&) const { return "keyring"; }
};

template <class T> constexpr bool perEntry =
    std::is_same_v<T, ClipEntry> || std::is_same_v<T, InboxMessage> ||
    std::is_same_v<T, RemoteCommand> || std::is_same_v<T, BeamItem> ||
    std::is_same_v<T, BeamTouch> || std::is_same_v<T, AgentResult>;

template <class T> constexpr bool pairing =
    std::is_same_v<T, PairHello> || std::is_same_v<T, PairKeyring>;

// JSON has no spelling for NaN or the infinities; a writer would put null in their place and
// the phone would refuse the whole record.
bool finite(const ostrel::JSONValue& value) {
    if (value.isNumber())
        return std::isfinite(*value.asNumber());
    if (const auto* list = value.asArray()) {
        for (const auto& item : *list)
            if (!finite(item))
                return false;
    } else if (const auto* object = value.asObject()) {
        for (const auto& [key, item] : *object)
            if (!finite(item))
                return false;
    }
    return true;
}

template <class T>
LinkResult<std::optional<SyncItem>> openAs(std::string_view kind, std::string_view id,
                                           std::string_view sealed, const SyncKey& key) {
    auto payload = key.open<T>(sealed, kind, id);
    if (!payload)
        return base::Failure{payload.error()};
    return std::optional<SyncItem>(SyncItem(std::move(*payload)));
}

} // namespace

std::string SyncItem::kind() const { return std::visit(KindOf{}, m_payload); }

std::string SyncItem::id() const {
    return std::visit(
        [](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (perEntry<T>)
                return payload.id;
            else if constexpr (pairing<T>)
                return {};
            else
                return "mac";
        },
        m_payload);
}

LinkResult<std::string> SyncItem::sealed(const SyncKey& key) const {
    if (const auto* hello = as<PairHello>())
        return hello->text();
    if (as<PairKeyring>())
        return base::Failure{LinkError(SealError::unknownFormat)};
    const auto json = std::visit([](const auto& payload) { return payload.toJSON(); }, m_payload);
    if (!finite(json))
        return base::Failure{LinkError(ostrel::OstrelError::invalidValue(
            kind() + " record holds a number that is not finite"))};
    return key.seal(json, kind(), id());
}

LinkResult<std::optional<SyncItem>> SyncItem::open(std::string_view kind, std::string_view id,
                                                   std::string_view sealed, const SyncKey& key) {
    if (kind == "status")
        return openAs<MacStatus>(kind, id, sealed, key);
    if (kind == "clip")
        return openAs<ClipEntry>(kind, id, sealed, key);
    if (kind == "inbox")
        return openAs<InboxMessage>(kind, id, sealed, key);
    if (kind == "agents")
        return openAs<AgentsReport>(kind, id, sealed, key);
    if (kind == "media")
        return openAs<MediaNow>(kind, id, sealed, key);
    if (kind == "work")
        return openAs<WorkReport>(kind, id, sealed, key);
    if (kind == "live")
        return openAs<LiveReport>(kind, id, sealed, key);
    if (kind == "lyrics")
        return openAs<LyricsReport>(kind, id, sealed, key);
    if (kind == "cover")
        return openAs<CoverReport>(kind, id, sealed, key);
    if (kind == "command")
        return openAs<RemoteCommand>(kind, id, sealed, key);
    if (kind == "result")
        return openAs<AgentResult>(kind, id, sealed, key);
    if (kind == "beam")
        return openAs<BeamItem>(kind, id, sealed, key);
    if (kind == "touch")
        return openAs<BeamTouch>(kind, id, sealed, key);
    if (kind == "hello") {
        auto hello = PairHello::parse(sealed);
        if (!hello)
            return base::Failure{hello.error()};
        return std::optional<SyncItem>(SyncItem(std::move(*hello)));
    }
    return std::optional<SyncItem>();
}

} // namespace pelmora
