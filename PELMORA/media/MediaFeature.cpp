// SPDX-License-Identifier: MIT
#include "media/MediaFeature.h"

#include "media/LyricsService.h"
#include "media/MprisNowPlaying.h"

#include "island/FeatureHub.h"
#include "spine/SettingsDefaults.h"

#include "platform/PlatformHosts.h"

#include "host/DesktopEntries.h"
#include "host/Paths.h"

#include <Base/ChildProcess.h>
#include <Base/SystemReader.h>

namespace pelmora {

namespace {

std::filesystem::path mediaLyricsFolder() { return Paths::fromEnvironment().caches / "lyrics"; }

std::string mediaLyricsAddress() {
    auto stored = SettingsDefaults::store().text(std::string(MediaFeature::kAddressKey));
    return stored && !stored->empty() ? *stored : std::string(LyricsService::kDefaultAddress);
}

// The desktop entry of the program behind a process: the one the window manager's list names
// for it, else the one whose program is the process's executable.
class MediaPlayerApps {
public:
    std::optional<MprisNowPlaying::App> appOf(std::int32_t pid) {
        const auto process = m_proc.process(pid);
        const std::string executable = process ? process->executablePath : std::string();
        std::string id = std::filesystem::path(executable).filename().string();
        if (const auto& workspace = platformHosts().workspace)
            for (const auto& app : workspace->runningApplications())
                if (app.pid == pid && app.bundleID)
                    id = *app.bundleID;
        if (id.empty())
            return std::nullopt;
        m_entries.refresh();
        const auto entry = m_entries.match(id, id, executable);
        if (!entry)
            return std::nullopt;
        return MprisNowPlaying::App{entry->path.string(), entry->name};
    }

private:
    base::SystemReader m_proc;
    DesktopEntries m_entries{DesktopEntries::dataDirsFromEnvironment(), DesktopEntries::languageFromEnvironment()};
};

// Starts the application of a desktop entry as the desktop would, and lets it go.
void mediaLaunchEntry(const std::string& entry) {
    base::ChildProcess child({"gio", "launch", entry});
    (void)child.startDetached();
}

// The hub's source of the current track, the lyrics service, and their hold on the hub and on
// the feed whose track changes the lyrics follow.
struct MediaInstalled {
    FeatureHub* suite = nullptr;
    MediaPlayerApps apps;
    std::unique_ptr<MprisNowPlaying> nowPlaying;
    std::unique_ptr<LyricsService> lyrics;
    NowPlaying* followed = nullptr;
    int followId = 0;
    std::optional<std::string> lastTrack;

    // A feed that left the slot may be gone: only the one still in it is told.
    void leave() {
        if (followed && suite->nowPlaying() == followed)
            followed->unobserve(followId);
        followed = nullptr;
    }
    void follow(NowPlaying* feed) {
        if (feed == followed)
            return;
        leave();
        followed = feed;
        followId = feed ? feed->observe([this] { heard(); }) : 0;
        heard();
    }
    // The feed reports every change; a new track is one whose key differs from the last.
    void heard() {
        const std::optional<NowPlayingItem> item = followed ? followed->item() : std::nullopt;
        std::optional<std::string> track;
        if (item)
            track = LyricsService::trackKey(*item);
        if (track == lastTrack)
            return;
        lastTrack = track;
        if (suite->settings.islandLyrics)
            lyrics->load(item);
    }
    void makeSource(FeatureHub& hub);
    ~MediaInstalled() {
        leave();
        if (suite->lyrics() == lyrics.get())
            suite->setLyrics(nullptr);
        if (nowPlaying && suite->nowPlaying() == nowPlaying.get())
            suite->setNowPlaying(nullptr);
    }
};

} // namespace

std::shared_ptr<void> MediaFeature::make(FeatureHub& suite) {
    auto installed = std::make_shared<MediaInstalled>();
    installed->suite = &suite;
    installed->lyrics = std::make_unique<LyricsService>(
        LyricsService::Hosts{suite.loop(), mediaLyricsFolder(), mediaLyricsAddress(), nullptr});
    suite.setLyrics(installed->lyrics.get());
    MediaInstalled* raw = installed.get();
    // The source goes into its slot before the first settings pass makes the island's views; a
    // slot already filled keeps its feed, which the lyrics then follow.
    if (!suite.nowPlaying())
        raw->makeSource(suite);
    // The now-playing feed may come into its slot after this maker: each settings pass looks.
    suite.addApplyStep({"lyrics", [raw, &suite](const SuiteSettings&) { raw->follow(suite.nowPlaying()); }});
    raw->follow(suite.nowPlaying());
    return installed;
}

void MediaInstalled::makeSource(FeatureHub& hub) {
    MediaInstalled* raw = this;
    MprisNowPlaying::Hosts hosts{hub.loop()};
    hosts.appOf = [raw](std::int32_t pid) { return raw->apps.appOf(pid); };
    hosts.launch = &mediaLaunchEntry;
    nowPlaying = std::make_unique<MprisNowPlaying>(std::move(hosts));
    MprisNowPlaying* source = nowPlaying.get();
    hub.setNowPlaying(source);
    // Each new track loads its lyrics while the island's lyrics are on.
    source->onTrackChange = [raw](const NowPlayingItem&) { raw->heard(); };
    hub.addApplyStep({"nowPlaying", [source](const SuiteSettings& settings) {
                            if ((settings.island && settings.islandMusic) || settings.musicStage || settings.widgets ||
                                settings.voiceWake)
                                source->start();
                            else
                                source->stop();
                        }});
    hub.addShutdownStep({"nowPlaying", [source] { source->stop(); }});
}

void MediaFeature::install() { FeatureHub::installFeature(&MediaFeature::make); }

std::vector<LyricsLine> MediaFeature::sampleLines() {
    static constexpr const char* texts[] = {"Lanterns on the water", "We count the slow parade",
                                            "Every window hums along",  "Paper boats and lemonade",
                                            "Hold the quiet chorus",    "Till the evening fades"};
    std::vector<LyricsLine> lines;
    for (int i = 0; i < 6; ++i)
        lines.push_back({i * 214.0 / 6, texts[i], std::nullopt});
    return lines;
}

void MediaFeature::previewInto(FeatureHub& suite, const NowPlayingItem& track, const QImage& cover) {
    // The sample track with its cover through the source's own preview, in an empty slot.
    static std::unique_ptr<MprisNowPlaying> source;
    if (!suite.nowPlaying()) {
        if (!source)
            source = std::make_unique<MprisNowPlaying>(MprisNowPlaying::Hosts{suite.loop(), std::nullopt});
        source->preview(track, cover, MprisNowPlaying::tint(cover), std::nullopt);
        suite.setNowPlaying(source.get());
    }
    static std::unique_ptr<LyricsService> own;
    auto* service = dynamic_cast<LyricsService*>(suite.lyrics());
    if (!suite.lyrics()) {
        if (!own)
            own = std::make_unique<LyricsService>(
                LyricsService::Hosts{suite.loop(), mediaLyricsFolder(), mediaLyricsAddress(), nullptr});
        suite.setLyrics(own.get());
        service = own.get();
    }
    if (service)
        service->preview(sampleLines());
}

} // namespace pelmora
