// SPDX-License-Identifier: MIT
#include "tools/LiveWallpaper.h"

#include "host/DefaultsStore.h"
#include "tools/SakuraArt.h"

#include <random>

namespace pelmora {

namespace fs = std::filesystem;

std::string_view rawValue(WallpaperTarget target) {
    switch (target) {
    case WallpaperTarget::off:
        return "off";
    case WallpaperTarget::app:
        return "app";
    case WallpaperTarget::desktop:
        return "desktop";
    case WallpaperTarget::both:
        return "both";
    }
    return "off";
}

std::optional<WallpaperTarget> targetFromRaw(std::string_view raw) {
    for (WallpaperTarget target : kAllWallpaperTargets)
        if (rawValue(target) == raw)
            return target;
    return std::nullopt;
}

Copy copyKey(WallpaperTarget target) {
    switch (target) {
    case WallpaperTarget::off:
        return Copy::wpOff;
    case WallpaperTarget::app:
        return Copy::wpApp;
    case WallpaperTarget::desktop:
        return Copy::wpDesktop;
    case WallpaperTarget::both:
        return Copy::wpBoth;
    }
    return Copy::wpOff;
}

bool inApp(WallpaperTarget target) { return target == WallpaperTarget::app || target == WallpaperTarget::both; }
bool onDesktop(WallpaperTarget target) { return target == WallpaperTarget::desktop || target == WallpaperTarget::both; }

namespace {

std::function<std::unique_ptr<LiveWallpaper>()>& maker() {
    static std::function<std::unique_ptr<LiveWallpaper>()> make;
    return make;
}

std::unique_ptr<LiveWallpaper>& instance() {
    static std::unique_ptr<LiveWallpaper> model;
    return model;
}

// Eight hex digits, as the start of a fresh UUID's text.
std::string freshTag() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string tag;
    for (int i = 0; i < 8; ++i)
        tag += "0123456789ABCDEF"[digit(device)];
    return tag;
}

} // namespace

LiveWallpaper* LiveWallpaper::shared() {
    if (!instance() && maker())
        instance() = maker()();
    return instance().get();
}

void LiveWallpaper::setMaker(std::function<std::unique_ptr<LiveWallpaper>()> make) { maker() = std::move(make); }

void LiveWallpaper::setShared(std::unique_ptr<LiveWallpaper> model) { instance() = std::move(model); }

WallpaperTarget LiveWallpaper::firstTarget(const std::optional<std::string>& saved, bool updated) {
    if (saved)
        if (auto target = targetFromRaw(*saved))
            return *target;
    return updated ? WallpaperTarget::app : WallpaperTarget::off;
}

LiveWallpaper::LiveWallpaper(Hosts hosts)
    : m_defaults(hosts.defaults), m_folder(std::move(hosts.folder)), m_desktop(std::move(hosts.desktop)),
      m_choose(std::move(hosts.choose)) {
    const auto saved = m_defaults.text(kTargetKey);
    m_target = firstTarget(saved, hosts.updated);
    if (!m_defaults.contains(kTargetKey))
        m_defaults.set(kTargetKey, std::string(rawValue(m_target)));
    if (auto custom = m_defaults.text(kCustomKey)) {
        std::error_code error;
        if (!custom->empty() && fs::exists(*custom, error))
            m_customPath = *custom;
    }
    m_landscape = landscapeFromRaw(m_defaults.text(kSceneKey).value_or("")).value_or(WallpaperLandscape::bonsai);
    if (m_landscape == WallpaperLandscape::custom && m_customPath.empty())
        m_landscape = WallpaperLandscape::bonsai;
    m_glow = m_defaults.boolean(kGlowKey).value_or(true);
}

LiveWallpaper::~LiveWallpaper() {
    if (m_desktop)
        m_desktop->hide();
}

void LiveWallpaper::start() { sync(); }

void LiveWallpaper::setTarget(WallpaperTarget target) {
    m_target = target;
    m_defaults.set(kTargetKey, std::string(rawValue(target)));
    sync();
    changed();
}

void LiveWallpaper::setLandscape(WallpaperLandscape landscape) {
    m_landscape = landscape;
    m_defaults.set(kSceneKey, std::string(rawValue(landscape)));
    sync();
    changed();
}

void LiveWallpaper::setGlow(bool on) {
    m_glow = on;
    m_defaults.set(kGlowKey, on);
    sync();
    changed();
}

void LiveWallpaper::sync() {
    if (!m_desktop)
        return;
    if (onDesktop(m_target))
        m_desktop->show({m_landscape, m_customPath, m_glow});
    else
        m_desktop->hide();
}

void LiveWallpaper::chooseCustomImage() {
    if (!m_choose)
        return;
    if (auto chosen = m_choose())
        adopt(*chosen);
}

bool LiveWallpaper::ownCopy(const fs::path& path) const {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path folder = fs::weakly_canonical(m_folder, error);
    if (error || resolved.parent_path() != folder)
        return false;
    return resolved.filename().string().rfind("custom-", 0) == 0 && fs::is_regular_file(resolved, error);
}

bool LiveWallpaper::adopt(const fs::path& chosen) {
    std::error_code error;
    // Nothing is copied of a file that is no picture (it may be huge).
    if (!fs::is_regular_file(chosen, error) || !SakuraArt::readable(chosen))
        return false;
    fs::create_directories(m_folder, error);
    std::string extension = chosen.extension().string();
    extension = extension.size() > 1 ? extension.substr(1) : "jpg";
    const fs::path copy = m_folder / ("custom-" + freshTag() + "." + extension);
    if (!fs::copy_file(chosen, copy, fs::copy_options::none, error) || error)
        return false;
    if (!SakuraArt::readable(copy)) {
        // An unreadable copy would only fill the folder: nothing refers to it.
        fs::remove(copy, error);
        return false;
    }
    if (!m_customPath.empty() && fs::path(m_customPath) != copy && ownCopy(m_customPath))
        fs::remove(m_customPath, error);
    m_customPath = copy.string();
    m_defaults.set(kCustomKey, m_customPath);
    setLandscape(WallpaperLandscape::custom);
    return true;
}

int LiveWallpaper::observe(std::function<void()> changed) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(changed));
    return id;
}

void LiveWallpaper::unobserve(int id) { m_observers.erase(id); }

void LiveWallpaper::changed() {
    // A copy: an observer may unobserve while it is told.
    const auto observers = m_observers;
    for (const auto& [id, call] : observers)
        if (m_observers.count(id))
            call();
}

} // namespace pelmora
