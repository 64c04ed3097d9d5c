// SPDX-License-Identifier: MIT
#include "media/MediaFeature.h"

#include "media/LyricsService.h"

#include "island/FeatureHub.h"
#include "spine/SettingsDefaults.h"

#include "host/Paths.h"

namespace pelmora {

namespace {

std::filesystem::path mediaLyricsFolder() { return Paths::fromEnvironment().caches / "lyrics"; }

std::string mediaLyricsAddress() {
    auto stored = SettingsDefaults::store().text(std::string(MediaFeature::kAddressKey));
    return stored && !stored->empty() ? *stored : std::string(LyricsService::kDefaultAddress);
}

// The service with its hold on the hub and on the feed whose track changes it follows.
struct MediaInstalled {
    FeatureHub* suite = nullptr;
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
    ~MediaInstalled() {
        leave();
        if (suite->lyrics() == lyrics.get())
            suite->setLyrics(nullptr);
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
    // The now-playing feed may come into its slot after this maker: each settings pass looks.
    suite.addApplyStep({"lyrics", [raw, &suite](const SuiteSettings&) { raw->follow(suite.nowPlaying()); }});
    raw->follow(suite.nowPlaying());
    return installed;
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

void MediaFeature::previewInto(FeatureHub& suite) {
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
