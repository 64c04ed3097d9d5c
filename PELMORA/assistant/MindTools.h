// SPDX-License-Identifier: MIT
#pragma once

// The application's own tools for the assistant's engine: automations, the Shelf, the clipboard,
// coding agents, the calendar, island notices, feature switches, reading and converting pictures
// and finding photos. The runtime checks every call's arguments, asks for consent, times, journals
// and keeps undo records; these bodies do the work. Features are reached through `MindHub`, on the
// main thread, one hop per call. A feature the hub does not have yet makes its tools fail with
// unavailable naming it.

#include "agents/AgentStatus.h"
#include "automations/Automation.h"
#include "island/HomeFeeds.h"
#include "island/IslandNotice.h"
#include "photos/PhotoHit.h"
#include "photos/PhotoSearch.h"

#include <OstrelCore/Result.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/URL.h>

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class RunLoop;
class SuiteSettings;

using WallDate = std::chrono::system_clock::time_point;

// What the tools read of the features; each port is used on the main thread only.
class ClipboardPort {
public:
    struct Item {
        std::string kind; // "text", "link", "image", "files", "color"
        WallDate date;    // when it was copied
        std::string fullText;
    };
    virtual ~ClipboardPort() = default;
    // Newest first.
    virtual std::vector<Item> items() const = 0;
};

class ShelfPort {
public:
    virtual ~ShelfPort() = default;
    virtual void add(const std::vector<std::string>& paths) = 0;
    virtual void add(const std::string& text) = 0;
};

// Photo search: the search and the conversation the found pictures go to. Main thread.
class PhotosPort {
public:
    virtual ~PhotosPort() = default;
    // Starts the search; `answer` comes later on the main thread, or never when the service goes.
    virtual void find(const PhotoQuery& query, std::function<void(PhotoSearch::Found)> answer) = 0;
    // The found pictures, shown to the person in the conversation.
    virtual void show(const std::vector<PhotoHit>& hits) = 0;
};

class PasteboardPort {
public:
    virtual ~PasteboardPort() = default;
    // Replaces the clipboard's contents with the plain text; false when there is no clipboard.
    virtual bool setText(const std::string& text) = 0;
};

class AgentsPort {
public:
    virtual ~AgentsPort() = default;
    // One status per agent kind, as merged from the last scan.
    virtual std::vector<AgentStatus> agents() const = 0;
    std::vector<AgentStatus> working() const;
};

struct CalendarEvent {
    std::string title;
    WallDate start;
    WallDate end;
    std::string calendar;
    std::optional<std::string> location;
    std::optional<std::string> meeting; // the join link of an online meeting
};

class CalendarPort {
public:
    virtual ~CalendarPort() = default;
    virtual std::vector<CalendarEvent> events() const = 0;
    // False while no calendar can be read: an empty list then means no calendar, not no meetings.
    virtual bool usable() const { return true; }
};

class NowPlayingPort {
public:
    virtual ~NowPlayingPort() = default;
    virtual std::optional<NowPlayingItem> item() const = 0;
    virtual bool playing() const = 0;
};

class AutomationsPort {
public:
    virtual ~AutomationsPort() = default;
    // Newest added first.
    virtual std::vector<Automation> items() const = 0;
    // Stores a copy under a fresh id, no last run and no runs, at the front; returns the copy.
    virtual Automation add(const Automation& automation) = 0;
    virtual void remove(const QUuid& id) = 0;
    virtual void setEnabled(const QUuid& id, bool enabled) = 0;
    // Starts the steps in the background; nothing while the same automation runs.
    virtual void run(const Automation& automation) = 0;
};

// The hub as the tools see it. Null members are features not present: their tools fail with
// unavailable. Without a loop the bodies call the features on their own thread (tests).
class MainGate;

struct MindHub {
    RunLoop* main = nullptr;
    // Releases tools and sources waiting for the main loop while the host stops the engine.
    std::shared_ptr<MainGate> gate = nullptr;
    SuiteSettings* settings = nullptr;
    std::function<void(IslandNotice)> notify = nullptr;
    PasteboardPort* pasteboard = nullptr;
    ShelfPort* shelf = nullptr;
    ClipboardPort* clipboard = nullptr;
    AgentsPort* agents = nullptr;
    CalendarPort* calendar = nullptr;
    NowPlayingPort* nowPlaying = nullptr;
    AutomationsPort* automations = nullptr;
    PhotosPort* photos = nullptr;
    // What "~" stands for in path arguments.
    ostrel::URL home = ostrel::URL::fileURL("/");
    // The clock the agents' minutes and the calendar's "now" are read from.
    std::function<WallDate()> now = nullptr;
};

namespace MindTools {

using ToolList = std::vector<std::shared_ptr<ostrel::Tool>>;

// The fourteen tools, automations first, in registration order.
ToolList all(std::shared_ptr<const MindHub> hub);
// "automations.list", "automations.create", "automations.set_enabled", "automations.run".
ToolList automations(std::shared_ptr<const MindHub> hub);
// The ten others.
ToolList general(std::shared_ptr<const MindHub> hub);

// The automation that "automations.create" would store; paths go through the call's guard.
ostrel::Result<Automation> build(const ostrel::JSONValue& arguments, const ostrel::ToolContext& context,
                                 const ostrel::URL& home);
// "Morning: On a schedule → Show a notice: Hello", in the current language.
std::string describe(const Automation& automation);

} // namespace MindTools

} // namespace pelmora
