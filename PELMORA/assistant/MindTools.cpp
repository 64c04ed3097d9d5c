// SPDX-License-Identifier: MIT
#include "assistant/MindTools.h"

#include "photos/PhotoPhrases.h"

#include "actions/ActionFiles.h"
#include "assistant/MainHop.h"
#include "assistant/MindPictures.h"
#include "assistant/MindText.h"
#include "host/RunLoop.h"
#include "spine/FeatureGroup.h"
#include "platform/kit/Palette.h"
#include "spine/SuiteSettings.h"

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/OstrelError.h>
#include <OstrelRuntime/PathResolver.h>

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

std::vector<AgentStatus> AgentsPort::working() const {
    std::vector<AgentStatus> out;
    for (auto& status : agents())
        if (status.working)
            out.push_back(std::move(status));
    return out;
}

namespace MindTools {

namespace {

using namespace std::chrono_literals;
using ostrel::Effect;
using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONSchema;
using ostrel::JSONValue;
using ostrel::OstrelError;
using ostrel::Result;
using ostrel::Risk;
using ostrel::ToolContext;
using ostrel::ToolOutput;
using ostrel::ToolPreview;
using ostrel::ToolSpec;
using ostrel::UndoRecord;
using ostrel::URL;
using Hub = std::shared_ptr<const MindHub>;

// ---- Main-thread hops

// A hop the host releases while it stops gives an empty result: the engine is going, so nobody
// reads the tool's answer, and the work itself never ran.
template <typename Work> auto onMain(const MindHub& hub, Work work) -> decltype(work()) {
    using R = decltype(work());
    return onMainThread(hub.main, hub.gate, std::move(work), []() -> R {
        if constexpr (!std::is_void_v<R>)
            return R{};
    });
}

// ---- Lenient argument reading: a field of the wrong type counts as absent.

const JSONValue* field(const JSONValue& arguments, std::string_view key) {
    return arguments.isObject() ? arguments.find(key) : nullptr;
}

std::optional<std::string> text(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = field(arguments, key);
    if (value && value->isString())
        return *value->asString();
    return std::nullopt;
}

std::optional<std::int64_t> whole(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = field(arguments, key);
    return value ? value->asInt() : std::nullopt;
}

std::optional<bool> flag(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = field(arguments, key);
    return value ? value->asBool() : std::nullopt;
}

const JSONArray* list(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = field(arguments, key);
    return value ? value->asArray() : nullptr;
}

// ---- Paths

Result<URL> resolve(const JSONValue& element, const URL& home) {
    const std::string path = element.isString() ? *element.asString() : std::string();
    return ostrel::PathResolver::url(path, home);
}

Result<std::string> readAll(const ToolContext& context, const URL& url) {
    auto handle = context.access->open(url, O_RDONLY);
    if (!handle)
        return handle.error();
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(handle->fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OstrelError::failed(url.path() + ": cannot be read", false);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Declarations

ToolSpec spec(const char* name, const char* title, const char* summary, JSONSchema input, ostrel::Effects effects,
              Risk risk, std::chrono::milliseconds timeout, bool idempotent) {
    return ToolSpec{name, title, summary, std::move(input), std::nullopt, std::move(effects), risk, timeout, idempotent};
}

JSONSchema object(std::map<std::string, JSONSchema> properties, std::vector<std::string> required = {}) {
    return JSONSchema::object(std::move(properties), std::move(required));
}

JSONSchema string(std::optional<std::int64_t> minLength, std::optional<std::int64_t> maxLength,
                  std::optional<std::string> description = std::nullopt) {
    return JSONSchema::string(std::move(description), minLength, maxLength);
}

std::string unavailableName(const char* feature) { return std::string(feature); }

OstrelError missing(const char* feature) { return OstrelError::unavailable(unavailableName(feature)); }

std::string isoDate(WallDate date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return out;
}

WallDate nowOf(const MindHub& hub) { return hub.now ? hub.now() : std::chrono::system_clock::now(); }

// ---- The general tools

std::shared_ptr<ostrel::Tool> shelfAdd(Hub hub) {
    auto input = object({{"paths", JSONSchema::array(JSONSchema::path(), std::nullopt, std::nullopt, 200)},
                         {"text", string(std::nullopt, 20000)}});
    return ostrel::FunctionTool::make(
        spec("shelf.add", "Put on the Shelf",
             "Puts files (by path) or a piece of text on PELMORA's Shelf, for dragging or sharing later.",
             std::move(input), {Effect::interface}, Risk::low, 30s, false),
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            std::vector<std::string> paths;
            if (const JSONArray* elements = list(arguments, "paths")) {
                for (const JSONValue& element : *elements) {
                    auto url = resolve(element, hub->home);
                    if (!url)
                        return url.error();
                    auto checked = context.access->readable(*url);
                    if (!checked)
                        return checked.error();
                    paths.push_back(checked->path());
                }
            }
            const std::string words = text(arguments, "text").value_or("");
            if (paths.empty() && words.empty())
                return OstrelError::invalidValue("nothing to put on the Shelf");
            if (!hub->shelf)
                return missing("the Shelf");
            onMain(*hub, [&] {
                if (!paths.empty())
                    hub->shelf->add(paths);
                if (!words.empty())
                    hub->shelf->add(words);
            });
            const auto added = static_cast<std::int64_t>(paths.size()) + (words.empty() ? 0 : 1);
            return ToolOutput{JSONObject{{"added", added}}, "On the Shelf", std::nullopt, false};
        });
}

std::shared_ptr<ostrel::Tool> clipboardSearch(Hub hub) {
    auto input = object({{"query", string(std::nullopt, 200)}, {"limit", JSONSchema::integer(std::nullopt, 1, 50)}});
    return ostrel::FunctionTool::make(
        spec("clipboard.search", "Search clipboard history", "Finds things copied earlier: text, links, files, colors.",
             std::move(input), {Effect::read}, Risk::low, 30s, true),
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const QString query = QString::fromStdString(text(arguments, "query").value_or("")).toLower();
            const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(whole(arguments, "limit").value_or(10), 0));
            if (!hub->clipboard)
                return missing("clipboard history");
            const std::vector<ClipboardPort::Item> items = onMain(*hub, [&] { return hub->clipboard->items(); });
            JSONArray found;
            for (const auto& item : items) {
                if (found.size() >= limit)
                    break;
                if (!query.isEmpty() && !QString::fromStdString(item.fullText).toLower().contains(query))
                    continue;
                found.push_back(JSONObject{{"kind", item.kind},
                                           {"text", MindText::firstCharacters(item.fullText, 2000)},
                                           {"copied", isoDate(item.date)}});
            }
            std::string summary = std::to_string(found.size()) + " clipboard items";
            return ToolOutput{JSONObject{{"items", std::move(found)}}, std::move(summary), std::nullopt, true};
        });
}

std::shared_ptr<ostrel::Tool> clipboardCopy(Hub hub) {
    auto input = object({{"text", string(1, 100000)}}, {"text"});
    return ostrel::FunctionTool::make(
        spec("clipboard.copy", "Copy", "Puts text on the clipboard, ready to paste.", std::move(input),
             {Effect::interface}, Risk::low, 30s, false),
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const std::string words = text(arguments, "text").value_or("");
            if (!hub->pasteboard)
                return missing("the clipboard");
            const bool copied = onMain(*hub, [&] { return hub->pasteboard->setText(words); });
            if (!copied)
                return OstrelError::unavailable("the clipboard");
            const auto count = static_cast<std::int64_t>(MindText::characters(words));
            return ToolOutput{JSONObject{{"characters", count}}, "Copied", std::nullopt, false};
        });
}

std::shared_ptr<ostrel::Tool> agentsStatus(Hub hub) {
    return ostrel::FunctionTool::make(
        spec("agents.status", "AI agents",
             "What the person's coding agents (Claude Code, Codex, Cursor…) are doing: who works on which project, "
             "since when.",
             JSONSchema::empty(), {Effect::read}, Risk::low, 30s, true),
        [hub](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            if (!hub->agents)
                return missing("the coding-agent monitor");
            const std::vector<AgentStatus> agents = onMain(*hub, [&] { return hub->agents->agents(); });
            const WallDate now = nowOf(*hub);
            JSONArray out;
            for (const auto& status : agents) {
                if (!status.installed)
                    continue;
                JSONValue minutes;
                if (status.since) {
                    const double elapsed =
                        std::chrono::duration<double>(now - std::chrono::time_point_cast<WallDate::duration>(
                                                                *status.since))
                            .count() /
                        60.0;
                    minutes = static_cast<std::int64_t>(std::llround(elapsed));
                }
                out.push_back(JSONObject{{"agent", agentShortName(status.kind)},
                                         {"working", status.working},
                                         {"project", status.project ? JSONValue(*status.project) : JSONValue()},
                                         {"model", status.model ? JSONValue(*status.model) : JSONValue()},
                                         {"minutes", std::move(minutes)}});
            }
            std::string summary = std::to_string(out.size()) + " agents";
            return ToolOutput{JSONObject{{"agents", std::move(out)}}, std::move(summary), std::nullopt, false};
        });
}

std::shared_ptr<ostrel::Tool> calendarUpcoming(Hub hub) {
    auto input = object({{"limit", JSONSchema::integer(std::nullopt, 1, 20)}});
    return ostrel::FunctionTool::make(
        spec("calendar.upcoming", "Upcoming meetings", "The next events in the person's calendars.", std::move(input),
             {Effect::read}, Risk::low, 30s, true),
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(whole(arguments, "limit").value_or(5), 0));
            if (!hub->calendar)
                return missing("the calendar");
            const auto [events, usable] = onMain(*hub, [&] {
                return std::pair(hub->calendar->events(), hub->calendar->usable());
            });
            if (events.empty() && !usable)
                return missing("the calendar");
            const WallDate now = nowOf(*hub);
            JSONArray out;
            for (const auto& event : events) {
                if (out.size() >= limit)
                    break;
                if (!(event.end > now))
                    continue;
                out.push_back(JSONObject{{"title", event.title},
                                         {"start", isoDate(event.start)},
                                         {"end", isoDate(event.end)},
                                         {"calendar", event.calendar},
                                         {"location", event.location ? JSONValue(*event.location) : JSONValue()},
                                         {"online", event.meeting.has_value()}});
            }
            std::string summary = std::to_string(out.size()) + " events";
            return ToolOutput{JSONObject{{"events", std::move(out)}}, std::move(summary), std::nullopt, true};
        });
}

std::shared_ptr<ostrel::Tool> islandNotify(Hub hub) {
    auto input = object({{"title", string(1, 80)}, {"detail", string(std::nullopt, 160)}}, {"title"});
    return ostrel::FunctionTool::make(
        spec("island.notify", "Show in the island", "Shows a short notice around the notch.", std::move(input),
             {Effect::interface}, Risk::low, 30s, false),
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const std::string title = text(arguments, "title").value_or("");
            const std::optional<std::string> detail = text(arguments, "detail");
            if (!hub->notify)
                return missing("the island");
            onMain(*hub, [&] {
                IslandNotice notice("sparkles", Palette::accent(), title);
                notice.detail = detail;
                notice.duration = 5;
                hub->notify(std::move(notice));
            });
            return ToolOutput{JSONValue(), "Shown", std::nullopt, false};
        });
}

std::shared_ptr<ostrel::Tool> feature(Hub hub) {
    auto input = object({{"id", string(2, 60)}, {"on", JSONSchema::boolean()}}, {"id", "on"});
    auto state = [](bool on) { return on ? "on" : "off"; };
    return ostrel::FunctionTool::make(
        spec("pelmora.feature", "Turn a PELMORA feature on or off",
             "Turns one of PELMORA's own features on or off by its id (from the Features tab), e.g. to save battery.",
             std::move(input), {Effect::settings}, Risk::reversible, 30s, false),
        [hub, state](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const std::string id = text(arguments, "id").value_or("");
            const bool wanted = flag(arguments, "on").value_or(false);
            if (FeatureGroup::personOnly().contains(id))
                return OstrelError::denied(id + " is changed only by the person");
            if (!hub->settings)
                return missing("the settings");
            auto was = onMain(*hub, [&]() -> std::optional<bool> {
                const FeatureItem* item = FeatureGroup::item(id);
                if (!item)
                    return std::nullopt;
                const bool before = item->read(*hub->settings);
                item->write(*hub->settings, wanted);
                return before;
            });
            if (!was)
                return OstrelError::invalidValue("there is no feature " + id);
            return ToolOutput{JSONObject{{"id", id}, {"on", wanted}}, id + " " + state(wanted),
                              UndoRecord{"pelmora.feature", JSONObject{{"id", id}, {"was", *was}},
                                         id + " back " + state(*was)},
                              false};
        },
        [state](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            const std::string id = text(arguments, "id").value_or("");
            const bool wanted = flag(arguments, "on").value_or(false);
            return ToolPreview{id + ": " + state(wanted), {ostrel::Change{ostrel::Change::Kind::setting, id, state(wanted)}},
                               0, {}};
        },
        [hub](const UndoRecord& record, const ToolContext&) -> Result<void> {
            const std::optional<std::string> id = text(record.payload, "id");
            const std::optional<bool> was = flag(record.payload, "was");
            // The payload comes back from the undo file: a switch only the person may change is
            // left alone here too, silently.
            if (!id || !was || FeatureGroup::personOnly().contains(*id) || !hub->settings)
                return {};
            onMain(*hub, [&] {
                if (const FeatureItem* item = FeatureGroup::item(*id))
                    item->write(*hub->settings, *was);
            });
            return {};
        });
}

std::shared_ptr<ostrel::Tool> recognizeText(Hub hub) {
    auto input = object({{"path", JSONSchema::path()}}, {"path"});
    return ostrel::FunctionTool::make(
        spec("images.recognize_text", "Read text in an image",
             "Recognizes the text in an image or screenshot, on this computer.", std::move(input), {Effect::read}, Risk::low,
             60s, true),
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            auto url = resolve(field(arguments, "path") ? *field(arguments, "path") : JSONValue(), hub->home);
            if (!url)
                return url.error();
            auto checked = context.access->readable(*url);
            if (!checked)
                return checked.error();
            auto bytes = readAll(context, *checked);
            if (!bytes)
                return bytes.error();
            auto image = MindPictures::decode(*bytes);
            if (!image)
                return OstrelError::failed(lastComponent(checked->path()) + " isn't an image", false);
            auto words = MindPictures::recognize(*image);
            if (!words)
                return words.error();
            std::string summary = "Read " + std::to_string(MindText::scalars(*words)) + " characters";
            return ToolOutput{JSONObject{{"text", *words}}, std::move(summary), std::nullopt, true};
        });
}

struct Format {
    MindPictures::Type type;
    const char* extension;
    std::optional<double> quality;
};

Format formatNamed(const std::string& name) {
    if (name == "jpeg")
        return {MindPictures::Type::jpeg, "jpg", 0.85};
    if (name == "heic")
        return {MindPictures::Type::heic, "heic", 0.85};
    return {MindPictures::Type::png, "png", std::nullopt};
}

std::string withoutExtension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2))
        return path;
    return path.substr(0, dot);
}

// Deletes converted copies. The list may come back from the undo file, so only regular files
// with one of the three extensions this tool writes are touched.
void removeMade(const ToolContext& context, const std::vector<std::string>& made) {
    for (const auto& path : made) {
        if (!(path.ends_with(".png") || path.ends_with(".jpg") || path.ends_with(".heic")))
            continue;
        auto url = context.access->restorable(URL::fileURL(path));
        if (!url)
            continue;
        struct stat values {};
        if (::lstat(url->path().c_str(), &values) == 0 && S_ISREG(values.st_mode))
            ::unlink(url->path().c_str());
    }
}

std::shared_ptr<ostrel::Tool> convertImages(Hub hub) {
    auto input = object(
        {{"paths", JSONSchema::array(JSONSchema::path(), std::nullopt, 1, 300)},
         {"format", JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::vector<std::string>{"png", "jpeg", "heic"})}},
        {"paths", "format"});
    return ostrel::FunctionTool::make(
        spec("images.convert", "Convert images", "Saves copies of images as PNG, JPEG or HEIC next to the originals.",
             std::move(input), {Effect::write}, Risk::reversible, 300s, false),
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            const Format format = formatNamed(text(arguments, "format").value_or(""));
            const JSONArray empty;
            const JSONArray* paths = list(arguments, "paths");
            if (!paths)
                paths = &empty;
            std::vector<std::string> made;
            // Whatever was written before a failure or a cancellation goes again: no undo
            // record would cover it.
            auto fail = [&](OstrelError error) -> Result<ToolOutput> {
                removeMade(context, made);
                return error;
            };
            const std::size_t n = paths->size();
            for (std::size_t i = 0; i < n; ++i) {
                if (context.stop.stop_requested())
                    return fail(OstrelError::cancelled());
                auto url = resolve((*paths)[i], hub->home);
                if (!url)
                    return fail(url.error());
                auto source = context.access->readable(*url);
                if (!source)
                    return fail(source.error());
                auto bytes = readAll(context, *source);
                if (!bytes)
                    return fail(bytes.error());
                auto image = MindPictures::decode(*bytes);
                if (!image)
                    continue;
                const std::string wanted = withoutExtension(source->path()) + "." + format.extension;
                const std::optional<std::string> free = ActionFiles::free(std::filesystem::path(wanted)).string();
                auto target = context.access->writable(URL::fileURL(*free));
                if (!target)
                    return fail(target.error());
                auto encoded = MindPictures::encode(*image, format.type, format.quality);
                if (!encoded)
                    return fail(OstrelError::failed(lastComponent(*free) + " could not be written", false));
                auto handle = context.access->open(*target, O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (!handle)
                    return fail(handle.error());
                made.push_back(target->path());
                std::size_t written = 0;
                while (written < encoded->size()) {
                    const ssize_t k = ::write(handle->fd(), encoded->data() + written, encoded->size() - written);
                    if (k < 0 && errno == EINTR)
                        continue;
                    if (k <= 0)
                        return fail(OstrelError::failed(lastComponent(*free) + " could not be written", false));
                    written += static_cast<std::size_t>(k);
                }
                context.report(static_cast<double>(i + 1) / static_cast<double>(n), lastComponent(target->path()));
            }
            JSONArray list;
            for (const auto& path : made)
                list.push_back(path);
            const std::string count = std::to_string(made.size());
            return ToolOutput{JSONObject{{"made", list}}, "Saved " + count + " images",
                              UndoRecord{"images.convert", JSONObject{{"made", list}}, "Removed " + count + " converted images"},
                              false};
        },
        [](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            const JSONArray* paths = list(arguments, "paths");
            std::string format = text(arguments, "format").value_or("");
            std::transform(format.begin(), format.end(), format.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            return ToolPreview{"Save " + std::to_string(paths ? paths->size() : 0) + " images as " + format, {}, 0, {}};
        },
        [](const UndoRecord& record, const ToolContext& context) -> Result<void> {
            std::vector<std::string> made;
            if (const JSONArray* paths = list(record.payload, "made"))
                for (const JSONValue& path : *paths)
                    if (path.isString())
                        made.push_back(*path.asString());
            removeMade(context, made);
            return {};
        });
}

std::shared_ptr<ostrel::Tool> findPhotos(Hub hub) {
    auto input = object(
        {{"query", string(std::nullopt, 300, "The person's own words for the picture, as they said them.")},
         {"scene", string(std::nullopt, 200, "What the picture shows, in plain English, e.g. \"a cat sleeping on a sofa\".")},
         {"keywords", JSONSchema::array(string(std::nullopt, 40),
                                        "What should be visible, as short English nouns, e.g. [\"cat\", \"sofa\"].",
                                        std::nullopt, 8)},
         {"text", string(std::nullopt, 200, "Words written in the picture, if the person said any.")},
         {"after", string(std::nullopt, 10, "Taken on or after this day, YYYY-MM-DD.")},
         {"before", string(std::nullopt, 10, "Taken before this day, YYYY-MM-DD.")},
         {"limit", JSONSchema::integer(std::nullopt, 1, 60)}},
        {"query"});
    return ostrel::FunctionTool::make(
        spec("photos.find", "Find photos",
             "Finds photos and pictures by what is in them (animals, people, food, places, documents, receipts, "
             "screenshots), by words written on them and by when they were taken: the Photos library, when the "
             "person allowed it, and pictures in the folders the assistant may use. Everything is recognized on "
             "this computer. The pictures found are shown to the person as thumbnails; just say briefly what you found.",
             std::move(input), {Effect::read}, Risk::low, 90s, true),
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            if (!hub->photos)
                return missing("photo search");
            PhotoQuery query;
            query.words = text(arguments, "query").value_or("");
            query.scene = text(arguments, "scene").value_or("");
            query.text = text(arguments, "text").value_or("");
            if (const JSONValue* keywords = field(arguments, "keywords"); keywords && keywords->isArray())
                for (const JSONValue& keyword : *keywords->asArray())
                    if (keyword.isString())
                        query.keywords.push_back(*keyword.asString());
            if (const auto after = text(arguments, "after"))
                query.after = PhotoSearch::day(*after);
            if (const auto before = text(arguments, "before"))
                query.before = PhotoSearch::day(*before);
            query.limit = whole(arguments, "limit").value_or(24);

            // The search answers on the main loop; this thread waits for it, or for the call's end.
            struct Answer {
                std::mutex lock;
                std::condition_variable ready;
                std::optional<PhotoSearch::Found> found;
            };
            auto answer = std::make_shared<Answer>();
            onMain(*hub, [&] {
                hub->photos->find(query, [answer](PhotoSearch::Found found) {
                    std::lock_guard hold(answer->lock);
                    answer->found = std::move(found);
                    answer->ready.notify_all();
                });
            });
            PhotoSearch::Found found;
            {
                std::unique_lock hold(answer->lock);
                while (!answer->found) {
                    if (context.stop.stop_requested())
                        return OstrelError::cancelled();
                    answer->ready.wait_for(hold, 100ms);
                }
                found = std::move(*answer->found);
            }

            std::vector<PhotoHit> hits;
            JSONArray items;
            bool sure = false;
            for (const PhotoMatch& match : found.matches) {
                const PhotoRecord& record = match.record;
                hits.push_back({std::string(PhotoRecord::storedName(record.source)), record.location, record.name,
                                record.date()});
                sure = sure || match.certain;
                const std::time_t seconds = std::chrono::system_clock::to_time_t(record.date());
                std::tm utc{};
                gmtime_r(&seconds, &utc);
                char day[16];
                std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
                JSONArray shows;
                for (std::size_t i = 0; i < std::min<std::size_t>(4, match.matched.size()); ++i)
                    shows.push_back(JSONValue(match.matched[i]));
                JSONObject item{{"name", record.name}, {"taken", std::string(day)}, {"shows", std::move(shows)},
                                {"sure", match.certain}};
                if (record.source == PhotoRecord::Source::file)
                    item.set("path", JSONValue(record.location));
                if (!record.text.empty())
                    item.set("text", JSONValue(MindText::firstCharacters(record.text, 80)));
                items.push_back(JSONValue(std::move(item)));
            }
            onMain(*hub, [&] { hub->photos->show(hits); });
            const auto count = static_cast<std::int64_t>(found.matches.size());
            std::string summary = PhotoPhrases::foundSummary(count, sure);
            JSONObject value{{"found", count},
                             {"sure", sure},
                             {"indexed", found.indexed},
                             {"stillToIndex", found.pending},
                             {"items", std::move(items)},
                             {"shownToPerson", true}};
            // Text read from the person's pictures is outside content.
            return ToolOutput{std::move(value), std::move(summary), std::nullopt, true};
        });
}

// ---- Automations

JSONSchema weekdaysSchema() { return JSONSchema::array(JSONSchema::integer(std::nullopt, 1, 7), std::nullopt, std::nullopt, 7); }

template <typename Kind> std::vector<std::string> kindNames(std::span<const Kind> kinds, std::string_view (*raw)(Kind)) {
    std::vector<std::string> out;
    for (Kind kind : kinds)
        out.emplace_back(raw(kind));
    return out;
}

JSONSchema kindSchema(std::vector<std::string> names) {
    return JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(names));
}

JSONSchema triggerSchema() {
    return object({{"kind", kindSchema(kindNames(AutomationTrigger::allKinds(), &AutomationTrigger::rawValue))},
                   {"text", string(std::nullopt, 500, "Device name, folder path, app bundle id or agent name; empty for any.")},
                   {"label", string(std::nullopt, 120)},
                   {"extensions", string(std::nullopt, 200, "File types for a folder, like \"pdf, jpg\".")},
                   {"number", JSONSchema::integer("Battery percent, or minutes after midnight for a schedule.", 0, 1440)},
                   {"weekdays", weekdaysSchema()}},
                  {"kind"});
}

JSONSchema conditionSchema() {
    return object({{"kind", kindSchema(kindNames(AutomationCondition::allKinds(), &AutomationCondition::rawValue))},
                   {"text", string(std::nullopt, 300)},
                   {"label", string(std::nullopt, 120)},
                   {"number", JSONSchema::integer(std::nullopt, 0, 1440)},
                   {"number2", JSONSchema::integer(std::nullopt, 0, 1440)},
                   {"weekdays", weekdaysSchema()}},
                  {"kind"});
}

JSONSchema stepSchema() {
    return object(
        {{"kind", kindSchema(kindNames(AutomationStep::allKinds(), &AutomationStep::rawValue))},
         {"text", string(std::nullopt, 500,
                         "Notice text, sound, output, bundle id, link, shortcut, feature id, action id, name pattern or "
                         "folder.")},
         {"label", string(std::nullopt, 120)},
         {"number", JSONSchema::integer("Volume percent or seconds to wait.", 0, 3600)},
         {"flag", JSONSchema::boolean("Feature on or off.")}},
        {"kind"});
}

std::vector<std::int64_t> weekdays(const JSONValue& object) {
    std::vector<std::int64_t> out;
    if (const JSONArray* days = list(object, "weekdays"))
        for (const JSONValue& day : *days)
            if (auto value = day.asInt())
                out.push_back(*value);
    return out;
}

Result<std::string> folder(const std::string& path, const ToolContext& context, const URL& home, bool writable) {
    auto url = ostrel::PathResolver::url(path, home);
    if (!url)
        return url.error();
    auto checked = writable ? context.access->writable(*url) : context.access->readable(*url);
    if (!checked)
        return checked.error();
    return checked->path();
}

std::string trimmedSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<QUuid> uuid(const std::optional<std::string>& text) {
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromStdString(*text));
    if (id.isNull() && *text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

std::string uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::optional<Automation> findAutomation(const MindHub& hub, const QUuid& id) {
    return onMain(hub, [&]() -> std::optional<Automation> {
        for (const auto& automation : hub.automations->items())
            if (automation.id == id)
                return automation;
        return std::nullopt;
    });
}

ToolList automationTools(Hub hub);

} // namespace

Result<Automation> build(const JSONValue& arguments, const ToolContext& context, const URL& home) {
    const JSONValue* triggerObject = field(arguments, "trigger");
    const JSONValue noObject;
    const JSONValue& triggerArgs = triggerObject ? *triggerObject : noObject;
    const auto triggerKind = AutomationTrigger::kindNamed(text(triggerArgs, "kind").value_or(""));
    if (!triggerKind || !text(triggerArgs, "kind"))
        return OstrelError::invalidValue("unknown trigger");
    AutomationTrigger trigger;
    trigger.kind = *triggerKind;
    trigger.text = text(triggerArgs, "text").value_or(trigger.text);
    trigger.label = text(triggerArgs, "label").value_or(trigger.label);
    trigger.extensions = text(triggerArgs, "extensions").value_or(trigger.extensions);
    trigger.number = whole(triggerArgs, "number").value_or(trigger.number);
    trigger.weekdays = weekdays(triggerArgs);
    if (trigger.kind == AutomationTrigger::Kind::fileAdded) {
        auto resolved = folder(trigger.text, context, home, false);
        if (!resolved)
            return resolved.error();
        trigger.text = *resolved;
    }

    std::vector<AutomationCondition> conditions;
    if (const JSONArray* elements = list(arguments, "conditions")) {
        for (const JSONValue& element : *elements) {
            const auto kind = AutomationCondition::kindNamed(text(element, "kind").value_or(""));
            if (!kind || !text(element, "kind"))
                return OstrelError::invalidValue("unknown condition");
            AutomationCondition condition;
            condition.kind = *kind;
            condition.text = text(element, "text").value_or(condition.text);
            condition.label = text(element, "label").value_or(condition.label);
            condition.number = whole(element, "number").value_or(condition.number);
            condition.number2 = whole(element, "number2").value_or(condition.number2);
            condition.weekdays = weekdays(element);
            conditions.push_back(std::move(condition));
        }
    }

    std::vector<AutomationStep> steps;
    if (const JSONArray* elements = list(arguments, "steps")) {
        for (const JSONValue& element : *elements) {
            const auto kind = AutomationStep::kindNamed(text(element, "kind").value_or(""));
            if (!kind || !text(element, "kind"))
                return OstrelError::invalidValue("unknown step");
            AutomationStep step;
            step.kind = *kind;
            step.text = text(element, "text").value_or(step.text);
            step.label = text(element, "label").value_or(step.label);
            step.number = whole(element, "number").value_or(step.number);
            step.flag = flag(element, "flag").value_or(step.flag);
            if (step.kind == AutomationStep::Kind::moveFile) {
                auto resolved = folder(step.text, context, home, true);
                if (!resolved)
                    return resolved.error();
                step.text = *resolved;
            } else if (step.kind == AutomationStep::Kind::feature &&
                       FeatureGroup::personOnly().contains(trimmedSpaces(step.text))) {
                return OstrelError::denied(step.text + " is changed only by the person");
            }
            steps.push_back(std::move(step));
        }
    }
    if (steps.empty())
        return OstrelError::invalidValue("an automation needs at least one step");

    Automation automation;
    automation.name = text(arguments, "name").value_or("Automation");
    automation.trigger = std::move(trigger);
    automation.conditions = std::move(conditions);
    automation.steps = std::move(steps);
    return automation;
}

std::string describe(const Automation& automation) {
    std::string line = automation.name + ": ";
    line += AutomationTrigger::title(automation.trigger.kind).text();
    if (!automation.trigger.text.empty())
        line += " (" + (automation.trigger.label.empty() ? automation.trigger.text : automation.trigger.label) + ")";
    for (const auto& step : automation.steps) {
        line += " → ";
        line += AutomationStep::title(step.kind).text();
        if (!step.text.empty())
            line += ": " + step.text;
    }
    return line;
}

namespace {

ToolList automationTools(Hub hub) {
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    auto listTool = ostrel::FunctionTool::make(
        spec("automations.list", "List automations", "PELMORA's automations: names, triggers, whether they're on.",
             JSONSchema::empty(), {Effect::read}, Risk::low, 30s, true),
        [hub](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            if (!hub->automations)
                return missing("automations");
            const auto items = onMain(*hub, [&] { return hub->automations->items(); });
            JSONArray out;
            for (const auto& automation : items)
                out.push_back(JSONObject{{"id", uuidText(automation.id)},
                                         {"name", automation.name},
                                         {"enabled", automation.enabled},
                                         {"trigger", AutomationTrigger::rawValue(automation.trigger.kind)},
                                         {"steps", static_cast<std::int64_t>(automation.steps.size())},
                                         {"runs", automation.runs}});
            std::string summary = std::to_string(out.size()) + " automations";
            return ToolOutput{JSONObject{{"automations", std::move(out)}}, std::move(summary), std::nullopt, false};
        });

    auto createInput = object({{"name", string(1, 120)},
                               {"trigger", triggerSchema()},
                               {"conditions", JSONSchema::array(conditionSchema(), std::nullopt, std::nullopt, 10)},
                               {"steps", JSONSchema::array(stepSchema(), std::nullopt, 1, 20)}},
                              {"name", "trigger", "steps"});
    auto createTool = ostrel::FunctionTool::make(
        spec("automations.create", "Create an automation",
             "Creates a PELMORA automation: WHEN a trigger fires, IF conditions hold, DO the steps. Paths must be "
             "inside granted folders.",
             std::move(createInput), {Effect::write, Effect::settings}, Risk::reversible, 30s, false),
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            auto automation = build(arguments, context, hub->home);
            if (!automation)
                return automation.error();
            if (!hub->automations)
                return missing("automations");
            const Automation stored = onMain(*hub, [&] { return hub->automations->add(*automation); });
            const std::string id = uuidText(stored.id);
            return ToolOutput{JSONObject{{"id", id}}, "Created the automation " + automation->name,
                              UndoRecord{"automations.create", JSONObject{{"id", id}}, "Removed " + automation->name},
                              false};
        },
        [hub](const JSONValue& arguments, const ToolContext& context) -> Result<ToolPreview> {
            auto automation = build(arguments, context, hub->home);
            if (!automation)
                return automation.error();
            return ToolPreview{describe(*automation),
                               {ostrel::Change{ostrel::Change::Kind::create, automation->name, std::nullopt}}, 0, {}};
        },
        [hub](const UndoRecord& record, const ToolContext&) -> Result<void> {
            const auto id = uuid(text(record.payload, "id"));
            if (id && hub->automations)
                onMain(*hub, [&] { hub->automations->remove(*id); });
            return {};
        });

    auto enableInput = object({{"id", string(36, 36)}, {"enabled", JSONSchema::boolean()}}, {"id", "enabled"});
    auto enableTool = ostrel::FunctionTool::make(
        spec("automations.set_enabled", "Turn an automation on or off", "Turns one automation on or off by its id.",
             std::move(enableInput), {Effect::settings}, Risk::reversible, 30s, false),
        [hub, onOff](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const auto id = uuid(text(arguments, "id"));
            if (!id)
                return OstrelError::invalidValue("not an automation id");
            const bool wanted = flag(arguments, "enabled").value_or(true);
            if (!hub->automations)
                return missing("automations");
            auto found = onMain(*hub, [&]() -> std::optional<Automation> {
                for (const auto& automation : hub->automations->items()) {
                    if (automation.id == *id) {
                        hub->automations->setEnabled(*id, wanted);
                        return automation;
                    }
                }
                return std::nullopt;
            });
            if (!found)
                return OstrelError::failed("no automation with that id", false);
            return ToolOutput{JSONObject{{"name", found->name}, {"enabled", wanted}}, found->name + ": " + onOff(wanted),
                              UndoRecord{"automations.set_enabled", JSONObject{{"id", uuidText(*id)}, {"was", found->enabled}},
                                         found->name + " back " + onOff(found->enabled)},
                              false};
        },
        {},
        [hub](const UndoRecord& record, const ToolContext&) -> Result<void> {
            const auto id = uuid(text(record.payload, "id"));
            const auto was = flag(record.payload, "was");
            if (id && was && hub->automations)
                onMain(*hub, [&] { hub->automations->setEnabled(*id, *was); });
            return {};
        });

    auto runInput = object({{"id", string(36, 36)}}, {"id"});
    auto runTool = ostrel::FunctionTool::make(
        spec("automations.run", "Run an automation now", "Runs one automation's steps now, by its id.", std::move(runInput),
             {Effect::write, Effect::process, Effect::interface}, Risk::sensitive, 30s, false),
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            const auto id = uuid(text(arguments, "id"));
            if (!id)
                return OstrelError::invalidValue("not an automation id");
            if (!hub->automations)
                return missing("automations");
            auto found = onMain(*hub, [&]() -> std::optional<Automation> {
                for (const auto& automation : hub->automations->items()) {
                    if (automation.id == *id) {
                        hub->automations->run(automation);
                        return automation;
                    }
                }
                return std::nullopt;
            });
            if (!found)
                return OstrelError::failed("no automation with that id", false);
            return ToolOutput{JSONObject{{"name", found->name}}, "Ran " + found->name, std::nullopt, false};
        },
        [hub](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            const auto id = uuid(text(arguments, "id"));
            std::optional<Automation> found;
            if (id && hub->automations)
                found = findAutomation(*hub, *id);
            return ToolPreview{found ? describe(*found) : std::string("No such automation"), {}, 0, {}};
        });

    return {listTool, createTool, enableTool, runTool};
}

} // namespace

ToolList automations(std::shared_ptr<const MindHub> hub) { return automationTools(std::move(hub)); }

ToolList general(std::shared_ptr<const MindHub> hub) {
    return {shelfAdd(hub),     clipboardSearch(hub), clipboardCopy(hub), agentsStatus(hub),
            calendarUpcoming(hub), islandNotify(hub), feature(hub),      recognizeText(hub),
            convertImages(hub), findPhotos(hub)};
}

ToolList all(std::shared_ptr<const MindHub> hub) {
    ToolList out = automations(hub);
    for (auto& tool : general(hub))
        out.push_back(std::move(tool));
    return out;
}

} // namespace MindTools

} // namespace pelmora
