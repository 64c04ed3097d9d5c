// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"
#include "tools/WallpaperLandscape.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

class DefaultsStore;

// Where the live wallpaper shows.
enum class WallpaperTarget { off, app, desktop, both };

inline constexpr std::array<WallpaperTarget, 4> kAllWallpaperTargets{WallpaperTarget::off, WallpaperTarget::app,
                                                                     WallpaperTarget::desktop, WallpaperTarget::both};

std::string_view rawValue(WallpaperTarget target);
std::optional<WallpaperTarget> targetFromRaw(std::string_view raw);
Copy copyKey(WallpaperTarget target);
// Behind the program's panels; on the desktop.
bool inApp(WallpaperTarget target);
bool onDesktop(WallpaperTarget target);

// The wallpaper on the desktop: one window per screen while shown. Main thread.
class WallpaperDesktop {
public:
    struct Look {
        WallpaperLandscape landscape = WallpaperLandscape::bonsai;
        std::string custom;
        bool glow = true;
    };
    virtual ~WallpaperDesktop() = default;
    // Makes the windows and their watchers when there are none, then shows the look on each.
    virtual void show(const Look& look) = 0;
    // Drops every window and watcher.
    virtual void hide() = 0;
};

// The person's choices for the live wallpaper, kept in the defaults and applied at once: where it
// shows, which painting, and whether the pointer brings it to life. Main thread.
class LiveWallpaper {
public:
    static constexpr const char* kTargetKey = "wallpaperTarget";
    static constexpr const char* kSceneKey = "wallpaperScene";
    static constexpr const char* kCustomKey = "wallpaperCustom";
    static constexpr const char* kGlowKey = "wallpaperGlow";

    struct Hosts {
        DefaultsStore& defaults;
        // Where custom pictures are copied to (Wallpapers in the program's data folder).
        std::filesystem::path folder;
        // The program ran before this launch (an update), for the first target.
        bool updated = false;
        // None where no desktop can be drawn on (pictures, no display).
        std::unique_ptr<WallpaperDesktop> desktop;
        // Asks the person for one picture; none when cancelled.
        std::function<std::optional<std::filesystem::path>()> choose;
    };
    explicit LiveWallpaper(Hosts hosts);
    ~LiveWallpaper();
    LiveWallpaper(const LiveWallpaper&) = delete;
    LiveWallpaper& operator=(const LiveWallpaper&) = delete;

    // The one model, made on first use by the maker the program installed; none without one.
    static LiveWallpaper* shared();
    static void setMaker(std::function<std::unique_ptr<LiveWallpaper>()> maker);
    // Tests and pictures: puts a model in place (or none), replacing the one made before.
    static void setShared(std::unique_ptr<LiveWallpaper> model);

    // No stored target (or one naming no case): behind the panels after an update, else off.
    static WallpaperTarget firstTarget(const std::optional<std::string>& saved, bool updated);

    WallpaperTarget target() const { return m_target; }
    WallpaperLandscape landscape() const { return m_landscape; }
    const std::string& customPath() const { return m_customPath; }
    bool glow() const { return m_glow; }

    // Brings the desktop in step with the stored target; once after launch.
    void start();
    void setTarget(WallpaperTarget target);
    void setLandscape(WallpaperLandscape landscape);
    void setGlow(bool on);
    // Asks for a picture and adopts it; every failure leaves the settings as they were.
    void chooseCustomImage();
    // Copies a picture into the folder and makes it the landscape; false (nothing changed, no
    // copy left behind) when it cannot be copied or read as an image.
    bool adopt(const std::filesystem::path& chosen);

    // The desktop presentation, for tests.
    WallpaperDesktop* desktop() const { return m_desktop.get(); }

    int observe(std::function<void()> changed);
    void unobserve(int id);

private:
    void sync();
    void changed();
    // The previous copy, when it is one of ours: a file named custom-… directly in the folder.
    bool ownCopy(const std::filesystem::path& path) const;

    DefaultsStore& m_defaults;
    std::filesystem::path m_folder;
    std::unique_ptr<WallpaperDesktop> m_desktop;
    std::function<std::optional<std::filesystem::path>()> m_choose;
    WallpaperTarget m_target = WallpaperTarget::off;
    WallpaperLandscape m_landscape = WallpaperLandscape::bonsai;
    std::string m_customPath;
    bool m_glow = true;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
