// SPDX-License-Identifier: MIT
#include "updates/WidgetShared.h"

#include <OstrelCore/JSONValue.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::WidgetShared {

namespace {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

double seconds(WidgetDate date) { return date.time_since_epoch().count(); }

// --- encoding

bool finite(double value) { return std::isfinite(value); }

std::optional<JSONValue> encodeTrack(const WidgetSnapshot::Track& track) {
    if (!finite(track.duration) || !finite(track.elapsed) || !finite(seconds(track.at)))
        return std::nullopt;
    JSONArray tint;
    for (double component : track.tint) {
        if (!finite(component))
            return std::nullopt;
        tint.emplace_back(component);
    }
    JSONObject object{{"title", track.title},       {"artist", track.artist},   {"album", track.album},
                      {"duration", track.duration}, {"elapsed", track.elapsed}, {"at", seconds(track.at)},
                      {"playing", track.playing},   {"tint", std::move(tint)},  {"artwork", track.artwork}};
    if (track.app)
        object.set("app", *track.app);
    return JSONValue(std::move(object));
}

std::optional<JSONValue> encodeMac(const WidgetSnapshot::Mac& mac) {
    for (double value : {mac.cpu, mac.memory, mac.memoryUsed, mac.memoryTotal, mac.battery.value_or(0),
                         mac.diskFree.value_or(0)})
        if (!finite(value))
            return std::nullopt;
    JSONObject object{{"name", mac.name},          {"charging", mac.charging},       {"onAdapter", mac.onAdapter},
                      {"cpu", mac.cpu},            {"memory", mac.memory},           {"memoryUsed", mac.memoryUsed},
                      {"memoryTotal", mac.memoryTotal}};
    if (mac.battery)
        object.set("battery", *mac.battery);
    if (mac.minutesLeft)
        object.set("minutesLeft", *mac.minutesLeft);
    if (mac.diskFree)
        object.set("diskFree", *mac.diskFree);
    return JSONValue(std::move(object));
}

std::optional<JSONValue> encodeAgent(const WidgetSnapshot::Agent& agent) {
    JSONObject object{{"kind", agent.kind}, {"name", agent.name}, {"working", agent.working},
                      {"tokensToday", agent.tokensToday}};
    if (agent.project)
        object.set("project", *agent.project);
    if (agent.since) {
        if (!finite(seconds(*agent.since)))
            return std::nullopt;
        object.set("since", seconds(*agent.since));
    }
    return JSONValue(std::move(object));
}

// --- decoding: each reader gives none for a missing key or a value of another kind.

struct Reader {
    const JSONObject& object;
    bool failed = false;

    const JSONValue* present(std::string_view key) const {
        const JSONValue* value = object.find(key);
        return value && !value->isNull() ? value : nullptr;
    }
    std::string string(std::string_view key) {
        const JSONValue* value = object.find(key);
        if (!value || !value->isString())
            return failed = true, std::string();
        return *value->asString();
    }
    std::optional<std::string> optionalString(std::string_view key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->isString())
            return failed = true, std::nullopt;
        return *value->asString();
    }
    static std::optional<double> number(const JSONValue& value) {
        const auto number = value.asNumber();
        return number && std::isfinite(*number) ? number : std::nullopt;
    }
    double real(std::string_view key) {
        const JSONValue* value = object.find(key);
        const auto read = value ? number(*value) : std::nullopt;
        if (!read)
            return failed = true, 0;
        return *read;
    }
    std::optional<double> optionalReal(std::string_view key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        const auto read = number(*value);
        if (!read)
            failed = true;
        return read;
    }
    std::int64_t whole(std::string_view key) {
        const JSONValue* value = object.find(key);
        const auto read = value ? value->asInt() : std::nullopt;
        if (!read)
            return failed = true, 0;
        return *read;
    }
    std::optional<std::int64_t> optionalWhole(std::string_view key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        const auto read = value->asInt();
        if (!read)
            failed = true;
        return read;
    }
    bool boolean(std::string_view key) {
        const JSONValue* value = object.find(key);
        const auto read = value ? value->asBool() : std::nullopt;
        if (!read)
            return failed = true, false;
        return *read;
    }
    // Dates are seconds since 1970, within what a clock can hold.
    static std::optional<WidgetDate> date(std::optional<double> seconds) {
        if (!seconds || std::fabs(*seconds) > 1e11)
            return std::nullopt;
        return WidgetDate(std::chrono::duration<double>(*seconds));
    }
};

std::optional<WidgetSnapshot::Track> decodeTrack(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object)
        return std::nullopt;
    Reader in{*object};
    WidgetSnapshot::Track track;
    track.title = in.string("title");
    track.artist = in.string("artist");
    track.album = in.string("album");
    track.duration = in.real("duration");
    track.elapsed = in.real("elapsed");
    const auto at = Reader::date(in.real("at"));
    track.playing = in.boolean("playing");
    track.app = in.optionalString("app");
    track.artwork = in.boolean("artwork");
    const JSONValue* tint = object->find("tint");
    if (!tint || !tint->isArray())
        return std::nullopt;
    for (const JSONValue& component : *tint->asArray()) {
        const auto read = Reader::number(component);
        if (!read)
            return std::nullopt;
        track.tint.push_back(*read);
    }
    if (in.failed || !at)
        return std::nullopt;
    track.at = *at;
    return track;
}

std::optional<WidgetSnapshot::Mac> decodeMac(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object)
        return std::nullopt;
    Reader in{*object};
    WidgetSnapshot::Mac mac;
    mac.name = in.string("name");
    mac.battery = in.optionalReal("battery");
    mac.charging = in.boolean("charging");
    mac.onAdapter = in.boolean("onAdapter");
    mac.minutesLeft = in.optionalWhole("minutesLeft");
    mac.cpu = in.real("cpu");
    mac.memory = in.real("memory");
    mac.memoryUsed = in.real("memoryUsed");
    mac.memoryTotal = in.real("memoryTotal");
    mac.diskFree = in.optionalReal("diskFree");
    if (in.failed)
        return std::nullopt;
    return mac;
}

std::optional<WidgetSnapshot::Agent> decodeAgent(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object)
        return std::nullopt;
    Reader in{*object};
    WidgetSnapshot::Agent agent;
    agent.kind = in.string("kind");
    agent.name = in.string("name");
    agent.working = in.boolean("working");
    agent.project = in.optionalString("project");
    if (const auto since = in.optionalReal("since")) {
        agent.since = Reader::date(since);
        if (!agent.since)
            return std::nullopt;
    }
    agent.tokensToday = in.whole("tokensToday");
    if (in.failed)
        return std::nullopt;
    return agent;
}

} // namespace

std::optional<std::filesystem::path> folder() {
    if (const char* root = std::getenv("PELMORA_HOME"); root && *root)
        return std::filesystem::absolute(root) / "data" / folderName;
    if (auto data = absoluteEnv("XDG_DATA_HOME"))
        return *data / "PELMORA" / folderName;
    std::filesystem::path home;
    if (auto variable = absoluteEnv("HOME"))
        home = *variable;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        home = entry->pw_dir;
    else
        return std::nullopt;
    return home / ".local/share" / "PELMORA" / folderName;
}

std::optional<std::filesystem::path> snapshotURL() {
    auto place = folder();
    return place ? std::optional(*place / snapshotName) : std::nullopt;
}

std::optional<std::filesystem::path> artworkURL() {
    auto place = folder();
    return place ? std::optional(*place / artworkName) : std::nullopt;
}

std::string_view rawValue(Command command) {
    switch (command) {
    case Command::toggle: return "media/toggle";
    case Command::next: return "media/next";
    case Command::previous: return "media/previous";
    case Command::stage: return "open/stage";
    case Command::agents: return "open/agents";
    case Command::system: return "open/system";
    }
    return "";
}

std::string url(Command command) { return "pelmora://" + std::string(rawValue(command)); }

std::optional<Command> commandFromRaw(std::string_view raw) {
    for (Command command : allCommands)
        if (rawValue(command) == raw)
            return command;
    return std::nullopt;
}

std::optional<Command> command(std::string_view link) {
    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string scheme = lower(link.substr(0, colon));
    if (scheme != "pelmora")
        return std::nullopt;
    std::string_view rest = link.substr(colon + 1);
    // Query and fragment play no part.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos && !authority.starts_with('['))
        authority = authority.substr(0, port);
    if (authority.empty())
        return std::nullopt;
    std::string piece;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            piece = lower(path.substr(start, end - start));
            break;
        }
        start = end + 1;
    }
    return commandFromRaw(lower(authority) + "/" + piece);
}

std::optional<std::string> encode(const WidgetSnapshot& snapshot) {
    JSONArray agents;
    for (const WidgetSnapshot::Agent& agent : snapshot.agents) {
        auto encoded = encodeAgent(agent);
        if (!encoded)
            return std::nullopt;
        agents.push_back(std::move(*encoded));
    }
    JSONObject object{{"language", snapshot.language}, {"agents", std::move(agents)}};
    if (snapshot.track) {
        auto track = encodeTrack(*snapshot.track);
        if (!track)
            return std::nullopt;
        object.set("track", std::move(*track));
    }
    if (snapshot.mac) {
        auto mac = encodeMac(*snapshot.mac);
        if (!mac)
            return std::nullopt;
        object.set("mac", std::move(*mac));
    }
    return JSONValue(std::move(object)).serialized(false);
}

std::optional<WidgetSnapshot> decode(std::string_view bytes) {
    if (bytes.size() > snapshotLimit)
        return std::nullopt;
    auto parsed = JSONValue::parse(bytes);
    if (!parsed.ok() || !parsed->isObject())
        return std::nullopt;
    const JSONObject& object = *parsed->asObject();
    Reader in{object};
    WidgetSnapshot snapshot;
    snapshot.language = in.string("language");
    const JSONValue* agents = object.find("agents");
    if (in.failed || !agents || !agents->isArray())
        return std::nullopt;
    for (const JSONValue& item : *agents->asArray()) {
        auto agent = decodeAgent(item);
        if (!agent)
            return std::nullopt;
        snapshot.agents.push_back(std::move(*agent));
    }
    if (const JSONValue* track = in.present("track")) {
        snapshot.track = decodeTrack(*track);
        if (!snapshot.track)
            return std::nullopt;
    }
    if (const JSONValue* mac = in.present("mac")) {
        snapshot.mac = decodeMac(*mac);
        if (!snapshot.mac)
            return std::nullopt;
    }
    return snapshot;
}

std::optional<std::string> readFile(const std::filesystem::path& place, std::string_view name, std::size_t limit) {
    const int dir = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    const int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dir);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> out;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) <= limit) {
        std::string bytes;
        bytes.reserve(std::size_t(info.st_size));
        char chunk[65536];
        bool ok = true;
        while (bytes.size() <= limit) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            bytes.append(chunk, std::size_t(got));
        }
        // A file that grew past the limit while it was read is refused too.
        if (ok && bytes.size() <= limit)
            out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

std::optional<WidgetSnapshot> read(const std::filesystem::path& place) {
    const auto bytes = readFile(place, snapshotName, snapshotLimit);
    return bytes ? decode(*bytes) : std::nullopt;
}

std::optional<WidgetSnapshot> read() {
    const auto place = folder();
    return place ? read(*place) : std::nullopt;
}

} // namespace pelmora::WidgetShared
