// SPDX-License-Identifier: MIT
#include "phonelink/SyncRecords.h"

#include "phonelink/CloudCoding.h"
#include "phonelink/Graphemes.h"
#include "phonelink/RecordReader.h"
#include "phonelink/WebAddress.h"

#include <chrono>
#include <climits>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

template <class T> void put(JSONObject& object, const char* key, const std::optional<T>& value) {
    if (value)
        object.set(key, JSONValue(*value));
}

void putDate(JSONObject& object, const char* key, const OptionalDate& value) {
    if (value)
        object.set(key, CloudCoding::date(*value));
}

template <class R> JSONArray listOf(const std::vector<R>& records) {
    JSONArray out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.push_back(record.toJSON());
    return out;
}

template <class T> JSONArray plainList(const std::vector<T>& values) {
    JSONArray out;
    out.reserve(values.size());
    for (const auto& value : values)
        out.emplace_back(value);
    return out;
}

template <class R> void putRecord(JSONObject& object, const char* key, const std::optional<R>& value) {
    if (value)
        object.set(key, value->toJSON());
}

template <class R> void putList(JSONObject& object, const char* key,
                                const std::optional<std::vector<R>>& value) {
    if (value)
        object.set(key, listOf(*value));
}

void putNumbers(JSONObject& object, const char* key, const std::optional<std::vector<double>>& value) {
    if (value)
        object.set(key, plainList(*value));
}

template <class R> ostrel::Result<R> finish(RecordReader& reader, R&& record) {
    if (!reader.ok())
        return reader.error();
    return std::move(record);
}

base::WallTime date(RecordReader& reader, std::string_view key) {
    return reader.date(key, CloudCoding::readDate);
}

OptionalDate optionalDate(RecordReader& reader, std::string_view key) {
    return reader.optionalDate(key, CloudCoding::readDate);
}

} // namespace

bool CloudText::equivalent(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Bytes that are not UTF-8 would all read as U+FFFD; such texts are equal only byte for byte.
    if (a.size() > INT32_MAX / 4 || b.size() > INT32_MAX / 4 || !Graphemes::validUTF8(a) ||
        !Graphemes::validUTF8(b))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return false;
    const auto decomposed = [&](std::string_view text) {
        return nfd->normalize(
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
            status);
    };
    const auto left = decomposed(a);
    const auto right = decomposed(b);
    return U_SUCCESS(status) && left == right;
}

// MARK: status

JSONValue MacStatus::Battery::toJSON() const {
    JSONObject object{{"percent", percent}, {"charging", charging}, {"onAdapter", onAdapter}};
    put(object, "minutesToEmpty", minutesToEmpty);
    put(object, "minutesToFull", minutesToFull);
    return object;
}

ostrel::Result<MacStatus::Battery> MacStatus::Battery::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "battery");
    Battery record;
    record.percent = reader.number("percent");
    record.charging = reader.flag("charging");
    record.onAdapter = reader.flag("onAdapter");
    record.minutesToEmpty = reader.optionalInteger("minutesToEmpty");
    record.minutesToFull = reader.optionalInteger("minutesToFull");
    return finish(reader, std::move(record));
}

JSONValue MacStatus::App::toJSON() const {
    JSONObject object{{"name", name}, {"cpu", cpu}};
    put(object, "icon", icon);
    return object;
}

ostrel::Result<MacStatus::App> MacStatus::App::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "app");
    App record;
    record.name = reader.text("name");
    record.cpu = reader.number("cpu");
    record.icon = reader.optionalText("icon");
    return finish(reader, std::move(record));
}

JSONValue MacStatus::Disk::toJSON() const { return JSONObject{{"free", free}, {"total", total}}; }

ostrel::Result<MacStatus::Disk> MacStatus::Disk::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "disk");
    Disk record;
    record.free = reader.number("free");
    record.total = reader.number("total");
    return finish(reader, std::move(record));
}

JSONValue MacStatus::toJSON() const {
    JSONObject object{{"name", name},
                      {"awake", awake},
                      {"version", version},
                      {"updated", CloudCoding::date(updated)}};
    putRecord(object, "battery", battery);
    put(object, "cpu", cpu);
    put(object, "memory", memory);
    put(object, "pressure", pressure);
    put(object, "temperature", temperature);
    put(object, "uptime", uptime);
    putNumbers(object, "history", history);
    putList(object, "apps", apps);
    putRecord(object, "disk", disk);
    putNumbers(object, "fans", fans);
    put(object, "front", front);
    put(object, "idle", idle);
    put(object, "locked", locked);
    put(object, "lidClosed", lidClosed);
    put(object, "language", language);
    return object;
}

ostrel::Result<MacStatus> MacStatus::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "status");
    MacStatus record;
    record.name = reader.text("name");
    record.battery = reader.optionalRecord<Battery>("battery");
    record.cpu = reader.optionalNumber("cpu");
    record.memory = reader.optionalNumber("memory");
    record.pressure = reader.optionalText("pressure");
    record.temperature = reader.optionalNumber("temperature");
    record.awake = reader.flag("awake");
    record.uptime = reader.optionalNumber("uptime");
    record.version = reader.text("version");
    record.updated = date(reader, "updated");
    record.history = reader.optionalNumbers("history");
    record.apps = reader.optionalRecords<App>("apps");
    record.disk = reader.optionalRecord<Disk>("disk");
    record.fans = reader.optionalNumbers("fans");
    record.front = reader.optionalText("front");
    record.idle = reader.optionalNumber("idle");
    record.locked = reader.optionalFlag("locked");
    record.lidClosed = reader.optionalFlag("lidClosed");
    record.language = reader.optionalText("language");
    return finish(reader, std::move(record));
}

// MARK: clipboard and inbox

JSONValue ClipEntry::toJSON() const {
    JSONObject object{{"id", id},
                      {"kind", kind},
                      {"text", text},
                      {"date", CloudCoding::date(date)},
                      {"pinned", pinned}};
    put(object, "app", app);
    return object;
}

ostrel::Result<ClipEntry> ClipEntry::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "clip");
    ClipEntry record;
    record.id = reader.text("id");
    record.kind = reader.text("kind");
    record.text = reader.text("text");
    record.date = pelmora::date(reader, "date");
    record.app = reader.optionalText("app");
    record.pinned = reader.flag("pinned");
    return finish(reader, std::move(record));
}

JSONValue InboxMessage::toJSON() const {
    return JSONObject{{"id", id}, {"text", text}, {"date", CloudCoding::date(date)}, {"from", from}};
}

ostrel::Result<InboxMessage> InboxMessage::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "inbox");
    InboxMessage record;
    record.id = reader.text("id");
    record.text = reader.text("text");
    record.date = pelmora::date(reader, "date");
    record.from = reader.text("from");
    return finish(reader, std::move(record));
}

// MARK: agent result

JSONValue AgentResult::File::toJSON() const {
    return JSONObject{{"path", path}, {"added", added}, {"removed", removed}, {"status", status}};
}

ostrel::Result<AgentResult::File> AgentResult::File::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "file");
    File record;
    record.path = reader.text("path");
    record.added = reader.integer("added");
    record.removed = reader.integer("removed");
    record.status = reader.text("status");
    return finish(reader, std::move(record));
}

JSONValue AgentResult::toJSON() const {
    JSONObject object{{"id", id},
                      {"kind", kind},
                      {"message", message},
                      {"files", listOf(files)},
                      {"cut", cut},
                      {"duration", duration},
                      {"date", CloudCoding::date(date)}};
    put(object, "session", session);
    put(object, "project", project);
    put(object, "folder", folder);
    put(object, "task", task);
    put(object, "diff", diff);
    return object;
}

ostrel::Result<AgentResult> AgentResult::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "result");
    AgentResult record;
    record.id = reader.text("id");
    record.kind = reader.text("kind");
    record.session = reader.optionalText("session");
    record.project = reader.optionalText("project");
    record.folder = reader.optionalText("folder");
    record.task = reader.optionalText("task");
    record.message = reader.text("message");
    record.files = reader.records<File>("files");
    record.diff = reader.optionalText("diff");
    record.cut = reader.flag("cut");
    record.duration = reader.number("duration");
    record.date = pelmora::date(reader, "date");
    return finish(reader, std::move(record));
}

// MARK: agents report

JSONValue AgentsReport::Agent::Limit::toJSON() const {
    JSONObject object;
    put(object, "minutes", minutes);
    put(object, "days", days);
    put(object, "used", used);
    put(object, "tokens", tokens);
    putDate(object, "resets", resets);
    return object;
}

ostrel::Result<AgentsReport::Agent::Limit> AgentsReport::Agent::Limit::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "limit");
    Limit record;
    record.minutes = reader.optionalInteger("minutes");
    record.days = reader.optionalInteger("days");
    record.used = reader.optionalNumber("used");
    record.tokens = reader.optionalInteger("tokens");
    record.resets = optionalDate(reader, "resets");
    return finish(reader, std::move(record));
}

JSONValue AgentsReport::Agent::toJSON() const {
    JSONObject object{{"kind", kind},
                      {"working", working},
                      {"runs", runs},
                      {"tokens", tokens},
                      {"sessions", sessions},
                      {"added", added},
                      {"removed", removed},
                      {"filesCreated", filesCreated},
                      {"filesEdited", filesEdited},
                      {"limits", listOf(limits)},
                      {"limitHit", limitHit}};
    putDate(object, "since", since);
    putDate(object, "lastActive", lastActive);
    put(object, "project", project);
    put(object, "model", model);
    put(object, "task", task);
    put(object, "plan", plan);
    put(object, "surface", surface);
    put(object, "cost", cost);
    putDate(object, "limitUntil", limitUntil);
    put(object, "waiting", waiting);
    put(object, "question", question);
    return object;
}

ostrel::Result<AgentsReport::Agent> AgentsReport::Agent::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "agent");
    Agent record;
    record.kind = reader.text("kind");
    record.working = reader.flag("working");
    record.runs = reader.integer("runs");
    record.since = optionalDate(reader, "since");
    record.lastActive = optionalDate(reader, "lastActive");
    record.project = reader.optionalText("project");
    record.model = reader.optionalText("model");
    record.task = reader.optionalText("task");
    record.plan = reader.optionalText("plan");
    record.surface = reader.optionalText("surface");
    record.tokens = reader.integer("tokens");
    record.cost = reader.optionalNumber("cost");
    record.sessions = reader.integer("sessions");
    record.added = reader.integer("added");
    record.removed = reader.integer("removed");
    record.filesCreated = reader.integer("filesCreated");
    record.filesEdited = reader.integer("filesEdited");
    record.limits = reader.records<Limit>("limits");
    record.limitHit = reader.flag("limitHit");
    record.limitUntil = optionalDate(reader, "limitUntil");
    record.waiting = reader.optionalFlag("waiting");
    record.question = reader.optionalText("question");
    return finish(reader, std::move(record));
}

JSONValue AgentsReport::Finish::toJSON() const {
    JSONObject object{{"id", id},
                      {"kind", kind},
                      {"duration", duration},
                      {"date", CloudCoding::date(date)},
                      {"failed", failed},
                      {"limitHit", limitHit}};
    put(object, "project", project);
    put(object, "task", task);
    return object;
}

ostrel::Result<AgentsReport::Finish> AgentsReport::Finish::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "finish");
    Finish record;
    record.id = reader.text("id");
    record.kind = reader.text("kind");
    record.project = reader.optionalText("project");
    record.task = reader.optionalText("task");
    record.duration = reader.number("duration");
    record.date = pelmora::date(reader, "date");
    record.failed = reader.flag("failed");
    record.limitHit = reader.flag("limitHit");
    return finish(reader, std::move(record));
}

JSONValue AgentsReport::Ask::toJSON() const {
    JSONObject object{{"id", id},
                      {"kind", kind},
                      {"tool", tool},
                      {"summary", summary},
                      {"date", CloudCoding::date(date)}};
    put(object, "session", session);
    put(object, "project", project);
    put(object, "command", command);
    put(object, "file", file);
    put(object, "change", change);
    put(object, "detail", detail);
    return object;
}

ostrel::Result<AgentsReport::Ask> AgentsReport::Ask::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "ask");
    Ask record;
    record.id = reader.text("id");
    record.kind = reader.text("kind");
    record.session = reader.optionalText("session");
    record.project = reader.optionalText("project");
    record.tool = reader.text("tool");
    record.summary = reader.text("summary");
    record.command = reader.optionalText("command");
    record.file = reader.optionalText("file");
    record.change = reader.optionalText("change");
    record.detail = reader.optionalText("detail");
    record.date = pelmora::date(reader, "date");
    return finish(reader, std::move(record));
}

JSONValue AgentsReport::Launch::toJSON() const {
    return JSONObject{{"allowed", allowed}, {"kinds", plainList(kinds)}, {"projects", plainList(projects)}};
}

ostrel::Result<AgentsReport::Launch> AgentsReport::Launch::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "launch");
    Launch record;
    record.allowed = reader.flag("allowed");
    record.kinds = reader.texts("kinds");
    record.projects = reader.texts("projects");
    return finish(reader, std::move(record));
}

JSONValue AgentsReport::toJSON() const {
    JSONObject object{{"agents", listOf(agents)},
                      {"recent", listOf(recent)},
                      {"updated", CloudCoding::date(updated)}};
    putRecord(object, "launch", launch);
    putList(object, "asks", asks);
    put(object, "answers", answers);
    return object;
}

ostrel::Result<AgentsReport> AgentsReport::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "agents");
    AgentsReport record;
    record.agents = reader.records<Agent>("agents");
    record.recent = reader.records<Finish>("recent");
    record.updated = date(reader, "updated");
    record.launch = reader.optionalRecord<Launch>("launch");
    record.asks = reader.optionalRecords<Ask>("asks");
    record.answers = reader.optionalText("answers");
    return finish(reader, std::move(record));
}

// MARK: media

double MediaNow::position(base::WallTime date) const {
    double gain = 0;
    if (playing) {
        const double since = std::chrono::duration<double>(date - stamp).count();
        gain = since * (rate > 0 ? rate : 0);
    }
    double p = elapsed + gain;
    if (!(p > 0))
        p = 0;
    if (duration > 0 && duration < p)
        p = duration;
    return p;
}

JSONValue MediaNow::toJSON() const {
    JSONObject object{{"title", title},
                      {"artist", artist},
                      {"playing", playing},
                      {"duration", duration},
                      {"elapsed", elapsed},
                      {"rate", rate},
                      {"stamp", CloudCoding::date(stamp)}};
    put(object, "album", album);
    put(object, "app", app);
    put(object, "artwork", artwork);
    put(object, "volume", volume);
    put(object, "muted", muted);
    put(object, "output", output);
    return object;
}

ostrel::Result<MediaNow> MediaNow::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "media");
    MediaNow record;
    record.title = reader.text("title");
    record.artist = reader.text("artist");
    record.album = reader.optionalText("album");
    record.app = reader.optionalText("app");
    record.playing = reader.flag("playing");
    record.duration = reader.number("duration");
    record.elapsed = reader.number("elapsed");
    record.rate = reader.number("rate");
    record.stamp = date(reader, "stamp");
    record.artwork = reader.optionalText("artwork");
    record.volume = reader.optionalNumber("volume");
    record.muted = reader.optionalFlag("muted");
    record.output = reader.optionalText("output");
    return finish(reader, std::move(record));
}

JSONValue CoverReport::toJSON() const { return JSONObject{{"track", track}, {"image", image}}; }

ostrel::Result<CoverReport> CoverReport::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "cover");
    CoverReport record;
    record.track = reader.text("track");
    record.image = reader.text("image");
    return finish(reader, std::move(record));
}

JSONValue LyricsReport::Line::toJSON() const { return JSONObject{{"time", time}, {"text", text}}; }

ostrel::Result<LyricsReport::Line> LyricsReport::Line::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "line");
    Line record;
    record.time = reader.number("time");
    record.text = reader.text("text");
    return finish(reader, std::move(record));
}

JSONValue LyricsReport::toJSON() const {
    JSONObject object{{"track", track}, {"lines", listOf(lines)}};
    put(object, "plain", plain);
    return object;
}

ostrel::Result<LyricsReport> LyricsReport::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "lyrics");
    LyricsReport record;
    record.track = reader.text("track");
    record.lines = reader.records<Line>("lines");
    record.plain = reader.optionalText("plain");
    return finish(reader, std::move(record));
}

// MARK: work and live

JSONValue WorkReport::App::toJSON() const {
    JSONObject object{{"name", name}, {"seconds", seconds}, {"category", category}};
    put(object, "icon", icon);
    return object;
}

ostrel::Result<WorkReport::App> WorkReport::App::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "app");
    App record;
    record.name = reader.text("name");
    record.seconds = reader.number("seconds");
    record.category = reader.text("category");
    record.icon = reader.optionalText("icon");
    return finish(reader, std::move(record));
}

JSONValue WorkReport::toJSON() const {
    return JSONObject{{"day", day},
                      {"active", active},
                      {"editors", editors},
                      {"assistants", assistants},
                      {"characters", characters},
                      {"apps", listOf(apps)},
                      {"updated", CloudCoding::date(updated)}};
}

ostrel::Result<WorkReport> WorkReport::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "work");
    WorkReport record;
    record.day = reader.text("day");
    record.active = reader.number("active");
    record.editors = reader.number("editors");
    record.assistants = reader.number("assistants");
    record.characters = reader.integer("characters");
    record.apps = reader.records<App>("apps");
    record.updated = date(reader, "updated");
    return finish(reader, std::move(record));
}

JSONValue LiveReport::Countdown::toJSON() const {
    JSONObject object{{"id", id}, {"label", label}, {"total", total}};
    putDate(object, "endsAt", endsAt);
    put(object, "remaining", remaining);
    return object;
}

ostrel::Result<LiveReport::Countdown> LiveReport::Countdown::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "timer");
    Countdown record;
    record.id = reader.text("id");
    record.label = reader.text("label");
    record.total = reader.number("total");
    record.endsAt = optionalDate(reader, "endsAt");
    record.remaining = reader.optionalNumber("remaining");
    return finish(reader, std::move(record));
}

JSONValue LiveReport::Download::toJSON() const {
    JSONObject object{{"id", id}, {"name", name}, {"bytes", bytes}};
    put(object, "total", total);
    put(object, "left", left);
    return object;
}

ostrel::Result<LiveReport::Download> LiveReport::Download::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "download");
    Download record;
    record.id = reader.text("id");
    record.name = reader.text("name");
    record.bytes = reader.number("bytes");
    record.total = reader.optionalNumber("total");
    record.left = reader.optionalNumber("left");
    return finish(reader, std::move(record));
}

JSONValue LiveReport::toJSON() const {
    return JSONObject{{"timers", listOf(timers)},
                      {"downloads", listOf(downloads)},
                      {"updated", CloudCoding::date(updated)}};
}

ostrel::Result<LiveReport> LiveReport::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "live");
    LiveReport record;
    record.timers = reader.records<Countdown>("timers");
    record.downloads = reader.records<Download>("downloads");
    record.updated = date(reader, "updated");
    return finish(reader, std::move(record));
}

// MARK: command

bool RemoteCommand::expired(base::WallTime now) const {
    const double age = std::chrono::duration<double>(now - date).count();
    return !(age >= 0 && age < maxAge);
}

JSONValue RemoteCommand::toJSON() const {
    JSONObject object{{"id", id}, {"action", action}, {"date", CloudCoding::date(date)}, {"from", from}};
    put(object, "value", value);
    put(object, "text", text);
    put(object, "kind", kind);
    put(object, "project", project);
    put(object, "target", target);
    put(object, "choice", choice);
    put(object, "resume", resume);
    return object;
}

ostrel::Result<RemoteCommand> RemoteCommand::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "command");
    RemoteCommand record;
    record.id = reader.text("id");
    record.action = reader.text("action");
    record.date = pelmora::date(reader, "date");
    record.from = reader.text("from");
    record.value = reader.optionalNumber("value");
    record.text = reader.optionalText("text");
    record.kind = reader.optionalText("kind");
    record.project = reader.optionalText("project");
    record.target = reader.optionalText("target");
    record.choice = reader.optionalText("choice");
    record.resume = reader.optionalText("resume");
    return finish(reader, std::move(record));
}

// MARK: beam

std::string_view BeamItem::rawValue(Kind kind) {
    switch (kind) {
    case Kind::link: return "link";
    case Kind::text: return "text";
    case Kind::image: return "image";
    }
    return "link";
}

std::string_view BeamItem::rawValue(Side side) {
    switch (side) {
    case Side::left: return "left";
    case Side::right: return "right";
    case Side::bottom: return "bottom";
    case Side::top: return "top";
    }
    return "left";
}

std::optional<BeamItem::Kind> BeamItem::kindFrom(std::string_view raw) {
    for (Kind kind : {Kind::link, Kind::text, Kind::image})
        if (raw == rawValue(kind))
            return kind;
    return std::nullopt;
}

std::optional<BeamItem::Side> BeamItem::sideFrom(std::string_view raw) {
    for (Side side : {Side::left, Side::right, Side::bottom, Side::top})
        if (raw == rawValue(side))
            return side;
    return std::nullopt;
}

Point BeamItem::contact(Side side, Size size) {
    switch (side) {
    case Side::left: return {0, 0.62 * size.height};
    case Side::right: return {size.width, 0.62 * size.height};
    case Side::bottom: return {0.5 * size.width, size.height};
    case Side::top: return {0.5 * size.width, 0};
    }
    return {};
}

std::optional<std::string> BeamItem::openableURL() const {
    if (kind != Kind::link || !url)
        return std::nullopt;
    const auto address = WebAddress::parse(*url);
    if (!address || !(address->schemeIs("http") || address->schemeIs("https")) || address->host.empty())
        return std::nullopt;
    return std::string(*url);
}

std::optional<std::string> BeamItem::host() const {
    const auto link = openableURL();
    if (!link)
        return std::nullopt;
    std::string name = WebAddress::parse(*link)->host;
    if (name.starts_with("www."))
        name.erase(0, 4);
    return name;
}

std::optional<Bytes> BeamItem::pictureBytes(const OptionalText& base64) {
    // A picture never outgrows the sealed text that carried it.
    if (!base64 || base64->empty() || base64->size() > sealedLimit)
        return std::nullopt;
    return CloudBase64::decode(*base64);
}

JSONValue BeamItem::toJSON() const {
    JSONObject object{{"id", id},
                      {"kind", std::string(rawValue(kind))},
                      {"from", from},
                      {"near", near},
                      {"date", CloudCoding::date(date)}};
    put(object, "url", url);
    put(object, "text", text);
    put(object, "title", title);
    put(object, "thumb", thumb);
    put(object, "image", image);
    if (side)
        object.set("side", std::string(rawValue(*side)));
    put(object, "armed", armed);
    return object;
}

namespace {

// An edge name outside the four raw texts makes the record unreadable.
std::optional<BeamItem::Side> readSide(RecordReader& reader) {
    const auto raw = reader.optionalText("side");
    if (!raw)
        return std::nullopt;
    const auto side = BeamItem::sideFrom(*raw);
    if (!side)
        reader.fail("side", "is not an edge");
    return side;
}

} // namespace

ostrel::Result<BeamItem> BeamItem::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "beam");
    BeamItem record;
    record.id = reader.text("id");
    const std::string kind = reader.text("kind");
    if (reader.ok()) {
        if (const auto known = kindFrom(kind))
            record.kind = *known;
        else
            reader.fail("kind", "is not a beam kind");
    }
    record.url = reader.optionalText("url");
    record.text = reader.optionalText("text");
    record.title = reader.optionalText("title");
    record.thumb = reader.optionalText("thumb");
    record.image = reader.optionalText("image");
    record.from = reader.text("from");
    record.side = readSide(reader);
    record.near = reader.flag("near");
    record.date = pelmora::date(reader, "date");
    record.armed = reader.optionalFlag("armed");
    return finish(reader, std::move(record));
}

JSONValue BeamTouch::toJSON() const {
    JSONObject object{{"id", id}, {"near", near}, {"date", CloudCoding::date(date)}};
    if (side)
        object.set("side", std::string(BeamItem::rawValue(*side)));
    return object;
}

ostrel::Result<BeamTouch> BeamTouch::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "touch");
    BeamTouch record;
    record.id = reader.text("id");
    record.side = readSide(reader);
    record.near = reader.flag("near");
    record.date = pelmora::date(reader, "date");
    return finish(reader, std::move(record));
}

// MARK: push news

JSONValue PushNews::toJSON() const {
    JSONObject object{{"kind", kind}, {"agent", agent}, {"date", CloudCoding::date(date)}};
    put(object, "id", id);
    put(object, "project", project);
    put(object, "summary", summary);
    put(object, "tool", tool);
    put(object, "message", message);
    putDate(object, "until", until);
    put(object, "added", added);
    put(object, "removed", removed);
    put(object, "files", files);
    put(object, "session", session);
    put(object, "folder", folder);
    put(object, "answers", answers);
    put(object, "tasks", tasks);
    return object;
}

ostrel::Result<PushNews> PushNews::fromJSON(const JSONValue& value) {
    RecordReader reader(value, "news");
    PushNews record;
    record.kind = reader.text("kind");
    record.agent = reader.text("agent");
    record.id = reader.optionalText("id");
    record.project = reader.optionalText("project");
    record.summary = reader.optionalText("summary");
    record.tool = reader.optionalText("tool");
    record.message = reader.optionalText("message");
    record.until = optionalDate(reader, "until");
    record.added = reader.optionalInteger("added");
    record.removed = reader.optionalInteger("removed");
    record.files = reader.optionalInteger("files");
    record.session = reader.optionalText("session");
    record.folder = reader.optionalText("folder");
    record.answers = reader.optionalText("answers");
    record.tasks = reader.optionalFlag("tasks");
    record.date = pelmora::date(reader, "date");
    return finish(reader, std::move(record));
}

} // namespace pelmora
