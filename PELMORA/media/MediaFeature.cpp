// SPDX-License-Identifier: MIT
#include "media/MediaFeature.h"

#include "media/LyricsService.h"
#include "media/MprisNowPlaying.h"
#include "media/MusicStage.h"
#include "media/StagePanel.h"
#include "media/StageRows.h"

#include "island/FeatureHub.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"
#include "spine/FeatureRows.h"
#include "spine/SettingsDefaults.h"

#include "platform/PlatformHosts.h"

#include "host/DesktopEntries.h"
#include "host/Paths.h"
#include "host/SessionPresence.h"
#include "host/SleepAssertionHost.h"
#include "host/X11Display.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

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

MediaFeature::StageLinks& mediaStageLinks() {
    static MediaFeature::StageLinks links;
    return links;
}

MusicStage*& mediaStage() {
    static MusicStage* stage = nullptr;
    return stage;
}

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
    std::unique_ptr<MusicStage> stage;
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
    void makeStage(FeatureHub& hub);
    ~MediaInstalled() {
        if (stage) {
            stage->stop();
            if (mediaStage() == stage.get())
                mediaStage() = nullptr;
        }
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
    raw->makeStage(suite);
    return installed;
}

void MediaInstalled::makeStage(FeatureHub& hub) {
    const MediaFeature::StageLinks links = mediaStageLinks();
    MusicStage::Hosts hosts{hub.loop()};
    // Only a hub that serves the person, on a desktop where the stage's window can be made, reads
    // the session and holds the display; the pictures' hub does neither.
    if (hub.interactive() && QGuiApplication::platformName() == "xcb") {
        hosts.presence = std::make_shared<LinuxSessionPresence>();
        hosts.displayHold = std::make_shared<ScreenSaverAssertions>();
        hosts.displayHeldElsewhere = links.displayHeldElsewhere;
        if (links.onAdapter)
            hosts.onAdapter = [&hub, onAdapter = links.onAdapter] { return onAdapter(hub); };
        hosts.makeSurface = [output = links.output](MusicStage& stage, FeatureHub& suite) -> std::unique_ptr<StageSurface> {
            return std::make_unique<StagePanel>(stage, suite, output ? output(suite) : StageOutput{}, X11Display::open());
        };
    }
    stage = std::make_unique<MusicStage>(std::move(hosts));
    mediaStage() = stage.get();
    MusicStage* made = stage.get();
    hub.addApplyStep({"musicStage", [made, &hub](const SuiteSettings& settings) {
                          if (settings.musicStage)
                              made->start(hub);
                          else
                              made->stop();
                      }});
    hub.addShutdownStep({"musicStage", [made] { made->stop(); }});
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

void MediaFeature::install(StageLinks links) {
    mediaStageLinks() = std::move(links);
    FeatureHub::installFeature(&MediaFeature::make);
    // The stage's card ends with its delay and preview, after a hairline.
    FeatureRows::add(
        "musicStage",
        [](const FeatureRows::Place& place) -> QWidget* {
            StageRow::Actions actions;
            actions.hidePanel = place.hidePanel;
            actions.preview = [] {
                if (MusicStage* stage = MediaFeature::stage())
                    stage->preview();
            };
            return new StageRow(place.settings, place.enabled, place.loop, std::move(actions), place.parent);
        },
        true);
    // No widget feed reaches this copy yet: the row says why there are no widgets.
    FeatureRows::add("widgets", [](const FeatureRows::Place& place) -> QWidget* {
        const auto& available = mediaStageLinks().widgetsAvailable;
        return new WidgetsRow(available && available(), place.parent);
    });
}

void MediaFeature::install() { install(StageLinks{}); }

MusicStage* MediaFeature::stage() { return mediaStage(); }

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

bool MediaFeature::dumpStage(FeatureHub& suite, const std::filesystem::path& folder) {
    MusicStage stage(MusicStage::Hosts{suite.loop()});
    stage.start(suite);
    stage.stop();
    struct Picture {
        const char* file;
        MusicStage::Place place;
        bool lyrics;
        Language language = Language::en;
    };
    bool written = true;
    const Language kept = currentLanguage();
    // The stage in the other languages too: its hint and its lyrics card's texts.
    for (const Picture& picture : {Picture{"panels-music-stage.png", MusicStage::Place::preview, false},
                                   Picture{"panels-music-stage-lyrics.png", MusicStage::Place::preview, true},
                                   Picture{"panels-music-stage-lock.png", MusicStage::Place::lockScreen, false},
                                   Picture{"panels-music-stage-ru.png", MusicStage::Place::preview, true, Language::ru},
                                   Picture{"panels-music-stage-uk.png", MusicStage::Place::preview, true, Language::uk},
                                   Picture{"panels-music-stage-fr.png", MusicStage::Place::preview, true, Language::fr}}) {
        setCurrentLanguage(picture.language);
        const Size screen{1512, 982};
        stage.showForPicture(picture.place, screen, true, picture.lyrics);
        const Size size = StageRules::full(picture.place) ? screen : stage.metrics().compactPanel();
        MusicStageView view(stage, suite);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(int(size.width), int(size.height));
        view.show();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            const std::string name = picture.file;
            const TextFit::Reading reading(name.substr(0, name.size() - 4));
            view.render(&image);
        }
        view.hide();
        const auto file = folder / picture.file;
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
            written = false;
        }
    }
    setCurrentLanguage(kept);
    return written;
}

} // namespace pelmora
