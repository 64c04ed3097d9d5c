// SPDX-License-Identifier: MIT
#include "clipboard/DiskImageInstaller.h"

#include "host/LinkOpener.h"
#include "host/ProcMountSource.h"
#include "island/FeatureHub.h"
#include "platform/AX.h"
#include "platform/Shell.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/Palette.h"
#include "spine/Phrases.h"
#include "spine/TextTrim.h"

#include <Base/ChildProcess.h>
#include <Base/Files.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelMac/Trash.h>

#include <QUrl>

#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

namespace InstallPhrases {

namespace {
constexpr Phrase kInstall{"Install %@?", "Установить %@?", "Встановити %@?", "Installer %@ ?"};
constexpr Phrase kInstalling{"Installing %@…", "Устанавливаю %@…", "Встановлюю %@…",
                             "Installation de %@…"};
constexpr Phrase kFailed{"Couldn’t install %@", "Не удалось установить %@",
                         "Не вдалося встановити %@", "Échec de l’installation de %@"};
constexpr Phrase kInstalled{"%@ is installed", "%@ установлен", "%@ встановлено",
                            "%@ est installé"};
constexpr Phrase kStillMounted{
    "Couldn’t unmount “%@”, so the disk image stays where it is.",
    "Не удалось отключить «%@», поэтому образ диска остаётся на месте.",
    "Не вдалося відмонтувати «%@», тому образ диска лишається на місці.",
    "Impossible de démonter « %@ » : l’image disque reste où elle est."};
} // namespace

const Phrase installButton{"Install", "Установить", "Встановити", "Installer"};
std::string install(std::string_view name) {
    return kInstall(std::string(name));
}
std::string installing(std::string_view name) {
    return kInstalling(std::string(name));
}
std::string failed(std::string_view name) {
    return kFailed(std::string(name));
}
std::string installed(std::string_view name) {
    return kInstalled(std::string(name));
}
std::string stillMounted(std::string_view image) {
    return kStillMounted(std::string(image));
}

} // namespace InstallPhrases

namespace {

bool installerIsAppImage(const fs::path& entry) {
    std::string extension = entry.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".appimage";
}

bool installerMentionsUninstall(const fs::path& entry) {
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(entry.filename().string());
    return name.foldCase().indexOf(icu::UnicodeString(u"uninstall")) >= 0;
}

// "/dev/loop3" for "/dev/loop3" and "/dev/loop3p1"; none for anything else.
std::optional<std::string> installerLoopOf(std::string_view device) {
    constexpr std::string_view prefix = "/dev/loop";
    if (!device.starts_with(prefix) || device.size() == prefix.size())
        return std::nullopt;
    std::size_t at = prefix.size();
    while (at < device.size() && std::isdigit(static_cast<unsigned char>(device[at])))
        ++at;
    if (at == prefix.size())
        return std::nullopt;
    const std::string_view rest = device.substr(at);
    if (!rest.empty() && !(rest.size() > 1 && rest[0] == 'p' &&
                           std::all_of(rest.begin() + 1, rest.end(), [](char c) {
                               return std::isdigit(static_cast<unsigned char>(c));
                           })))
        return std::nullopt;
    return std::string(device.substr(0, at));
}

std::string installerLexical(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Processes whose executable is the application file or lies inside the application folder.
std::vector<int> installerRunningCopies(const fs::path& destination) {
    std::vector<int> pids;
    const std::string target = installerLexical(destination);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            continue;
        std::error_code linkError;
        std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (linkError)
            continue;
        constexpr std::string_view deleted = " (deleted)";
        if (exe.ends_with(deleted))
            exe.resize(exe.size() - deleted.size());
        const int pid = std::stoi(name);
        if (pid != ::getpid() && (exe == target || exe.starts_with(target + "/")))
            pids.push_back(pid);
    }
    return pids;
}

bool installerRunning(int pid) {
    const auto stat = base::readRegularFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return false;
    // The state follows the name in parentheses, which may hold anything.
    const std::size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z' &&
           (*stat)[close + 2] != 'X';
}

// The program's file in PATH, or none; a name with a slash is taken as it is.
std::optional<std::string> installerProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        const std::string file = (fs::path(folder) / name).string();
        if (::access(file.c_str(), X_OK) == 0)
            return file;
    }
    return std::nullopt;
}

// Whether the volume is on the mount table; none when the table cannot be read.
std::optional<bool> installerMounted(const std::string& table, const fs::path& volume) {
    const auto text = base::readRegularFile(table);
    if (!text)
        return std::nullopt;
    const std::string target = installerLexical(volume);
    const auto points = ProcMountSource::mountPoints(*text);
    return std::any_of(points.begin(), points.end(),
                       [&](const std::string& point) { return installerLexical(point) == target; });
}

void installerOpen(const fs::path& application) {
    std::error_code error;
    if (fs::is_regular_file(application, error)) {
        (void)base::ChildProcess({application.string()}).startDetached();
        return;
    }
    LinkOpener::open(
        QUrl::fromLocalFile(QString::fromStdString(application.string())).toString().toStdString());
}

} // namespace

DiskImageInstaller::Hooks DiskImageInstaller::desktopHooks() {
    Hooks hooks;
    hooks.imageOf = [](const fs::path& volume) { return imagePath(volume); };
    hooks.eject = [](const fs::path& volume, const Image& image) { return unmount(volume, image); };
    hooks.runningCopies = &installerRunningCopies;
    hooks.askToClose = [](int pid) {
        for (const AXElement& window : AX::windows(pid))
            AX::close(window);
    };
    hooks.running = &installerRunning;
    hooks.terminate = [](int pid) { ::kill(pid, SIGTERM); };
    hooks.notify = [](IslandNotice notice) {
        if (FeatureHub* hub = FeatureHub::shared())
            hub->notify(std::move(notice));
    };
    hooks.trashImages = [] {
        FeatureHub* hub = FeatureHub::shared();
        return hub && hub->settings.dmgTrash.get();
    };
    hooks.open = &installerOpen;
    hooks.icon = [](const fs::path& file) {
        return IconCache::shared().iconForPath(file.string()).pixmap(64, 64).toImage();
    };
    hooks.background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    hooks.rename = &base::renameNoReplace;
    return hooks;
}

DiskImageInstaller::DiskImageInstaller(RunLoop& loop, MountSource& mounts,
                                       std::shared_ptr<ostrel::Trash> trash, Places places,
                                       Hooks hooks)
    : m_loop(loop), m_mounts(mounts), m_trash(std::move(trash)), m_places(std::move(places)),
      m_hooks(std::move(hooks)) {
    Hooks defaults = desktopHooks();
    const auto fill = [](auto& hook, auto& fallback) {
        if (!hook)
            hook = std::move(fallback);
    };
    fill(m_hooks.imageOf, defaults.imageOf);
    fill(m_hooks.eject, defaults.eject);
    fill(m_hooks.runningCopies, defaults.runningCopies);
    fill(m_hooks.askToClose, defaults.askToClose);
    fill(m_hooks.running, defaults.running);
    fill(m_hooks.terminate, defaults.terminate);
    fill(m_hooks.notify, defaults.notify);
    fill(m_hooks.trashImages, defaults.trashImages);
    fill(m_hooks.open, defaults.open);
    fill(m_hooks.icon, defaults.icon);
    fill(m_hooks.background, defaults.background);
    fill(m_hooks.rename, defaults.rename);
}

DiskImageInstaller::~DiskImageInstaller() {
    enable(false);
}

void DiskImageInstaller::enable(bool on) {
    if (on == m_mounts.watching())
        return;
    if (!on) {
        m_mounts.unwatch();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_mounts.watch([this, alive](const fs::path& volume) {
        if (!alive.expired())
            mounted(volume);
    });
}

void DiskImageInstaller::mounted(const fs::path& volume) {
    std::weak_ptr<int> alive = m_alive;
    m_hooks.background([this, alive, volume, imageOf = m_hooks.imageOf, loop = &m_loop] {
        const auto image = imageOf(volume);
        if (!image)
            return;
        const auto found = app(volume);
        if (!found)
            return;
        loop->post([this, alive, volume, image = *image, found = *found] {
            if (!alive.expired())
                offer(found, volume, image);
        });
    });
}

IslandNotice DiskImageInstaller::offerNotice(const std::string& app, const std::string& imageFile) {
    IslandNotice notice("shippingbox.fill", Palette::accent(), InstallPhrases::install(app));
    notice.detail = imageFile;
    notice.style = IslandNotice::Style::info;
    notice.duration = 14;
    notice.actionTitle = std::string(InstallPhrases::installButton.text());
    notice.action = [] {};
    return notice;
}

IslandNotice DiskImageInstaller::installedNotice(const std::string& app, const std::string& detail, bool stillMounted) {
    IslandNotice notice("checkmark.seal.fill", Palette::positive(), InstallPhrases::installed(app));
    notice.detail = detail;
    notice.style = IslandNotice::Style::success;
    // Long enough to read the longer line.
    notice.duration = stillMounted ? 12 : 8;
    notice.actionTitle = std::string(Phrases::open.text());
    notice.action = [] {};
    return notice;
}

std::vector<IslandNotice> DiskImageInstaller::sampleNotices(const fs::path& home) {
    const std::string app = "Visual Studio Code";
    const std::string image = "VSCode-linux-x64-1.96.2.iso";
    return {offerNotice(app, image), installedNotice(app, InstallPhrases::stillMounted(image), true),
            installedNotice(app, (home / "Applications").string(), false)};
}

void DiskImageInstaller::offer(const fs::path& app, const fs::path& volume, const Image& image) {
    IslandNotice notice = offerNotice(appName(app), image.file.filename().string());
    notice.image = m_hooks.icon(app);
    std::weak_ptr<int> alive = m_alive;
    notice.action = [this, alive, app, volume, image] {
        if (!alive.expired())
            install(app, volume, image);
    };
    m_hooks.notify(std::move(notice));
}

bool DiskImageInstaller::isDownload(const fs::path& image) const {
    const std::string file = installerLexical(image);
    return std::any_of(
        m_places.downloads.begin(), m_places.downloads.end(), [&](const fs::path& folder) {
            return !folder.empty() && file.starts_with(installerLexical(folder) + "/");
        });
}

namespace {

std::string installKey(const fs::path& destination) { return "install:" + destination.string(); }

} // namespace

void DiskImageInstaller::install(const fs::path& app, const fs::path& volume, const Image& image) {
    if (m_busy)
        return;
    m_busy = true;
    const std::string name = appName(app);
    const QImage icon = m_hooks.icon(app);
    const fs::path target = m_places.applications;
    const fs::path destination = target / app.filename();
    const std::vector<int> copies = m_hooks.runningCopies(destination);
    for (int pid : copies)
        m_hooks.askToClose(pid);

    IslandNotice progress("arrow.down.app.fill", Palette::accent(),
                          InstallPhrases::installing(name));
    progress.detail = target.string();
    progress.image = icon;
    progress.style = IslandNotice::Style::info;
    progress.duration = 30;
    // The result takes the progress notice's place the moment the work ends.
    progress.key = installKey(destination);
    m_hooks.notify(std::move(progress));

    const bool trashImage = m_hooks.trashImages() && isDownload(image.file);
    std::weak_ptr<int> alive = m_alive;
    m_hooks.background([this, alive, loop = &m_loop, hooks = m_hooks, trash = m_trash,
                        wait = quitWait, tool = copyTool, copies, app, volume, image, target,
                        destination, trashImage, name] {
        const auto finish = [&](std::optional<std::string> error,
                                std::optional<fs::path> stillMounted = std::nullopt) {
            loop->post([this, alive, name, destination, error = std::move(error),
                        stillMounted = std::move(stillMounted)] {
                if (!alive.expired())
                    finished(name, destination, error, stillMounted);
            });
        };
        // Running copies get their time to close; those still there are asked to end.
        for (int check = 0; check < quitChecks; ++check) {
            if (std::none_of(copies.begin(), copies.end(), hooks.running))
                break;
            std::this_thread::sleep_for(wait / quitChecks);
        }
        for (int pid : copies)
            if (hooks.running(pid))
                hooks.terminate(pid);

        std::error_code error;
        fs::create_directories(target, error);
        if (error)
            return finish(error.message());
        // The new copy is made beside the old one first, so a failed copy leaves the old in place.
        const fs::path staging =
            base::freeName(target, "." + app.filename().string() + ".installing");
        const auto copied =
            Shell::run(tool, {"-a", "-T", "--", app.string(), staging.string()}, copyLimit);
        if (!copied || copied->status != 0) {
            fs::remove_all(staging, error);
            std::string text = copied ? trimWhite(copied->text) : std::string();
            return finish(text.empty() ? fs::path(tool).filename().string() : text);
        }
        // The old copy waits in a hidden folder under its own name, which the Trash then shows,
        // until the new one is in place; a failure before it is trashed puts it back.
        fs::path aside;
        if (fs::exists(fs::symlink_status(destination, error))) {
            const fs::path folder =
                base::freeName(target, "." + app.filename().string() + ".replaced");
            if (!fs::create_directory(folder, error)) {
                fs::remove_all(staging, error);
                return finish(error ? error.message() : folder.string());
            }
            aside = folder / app.filename();
            if (auto set = hooks.rename(destination, aside); !set.ok()) {
                fs::remove_all(staging, error);
                fs::remove(folder, error);
                return finish(set.error().description);
            }
        }
        const auto restore = [&] {
            if (aside.empty() || !hooks.rename(aside, destination).ok())
                return;
            fs::remove(aside.parent_path(), error);
        };
        if (auto moved = hooks.rename(staging, destination); !moved.ok()) {
            fs::remove_all(staging, error);
            restore();
            return finish(moved.error().description);
        }
        if (!aside.empty()) {
            auto trashed = trash->trash(aside.string());
            if (!trashed.ok()) {
                // The new copy makes way again; it is only removed once it is out of the way.
                if (hooks.rename(destination, staging).ok()) {
                    restore();
                    fs::remove_all(staging, error);
                }
                return finish(trashed.error().description());
            }
            fs::remove(aside.parent_path(), error);
        }
        // A mounted image stays where it is: the Trash would hide a file still in use.
        const bool ejected = hooks.eject(volume, image);
        if (trashImage && ejected)
            (void)trash->trash(image.file.string());
        finish(std::nullopt, ejected ? std::nullopt : std::optional(image.file));
    });
}

void DiskImageInstaller::finished(const std::string& name, const fs::path& at,
                                  const std::optional<std::string>& error,
                                  const std::optional<fs::path>& stillMounted) {
    m_busy = false;
    if (error) {
        IslandNotice notice("exclamationmark.triangle.fill", Palette::danger(),
                            InstallPhrases::failed(name));
        notice.detail = trimWhite(*error);
        notice.style = IslandNotice::Style::warning;
        notice.duration = 6;
        notice.key = installKey(at);
        m_hooks.notify(std::move(notice));
        return;
    }
    IslandNotice notice = installedNotice(
        name, stillMounted ? InstallPhrases::stillMounted(stillMounted->filename().string()) : at.parent_path().string(),
        stillMounted.has_value());
    notice.key = installKey(at);
    notice.image = m_hooks.icon(at);
    notice.action = [open = m_hooks.open, at] { open(at); };
    m_hooks.notify(std::move(notice));
}

std::optional<DiskImageInstaller::Image> DiskImageInstaller::imagePath(const fs::path& volume) {
    return imagePath(volume, Listings{});
}

bool DiskImageInstaller::unmount(const fs::path& volume, const Image& image) {
    return unmount(volume, image, Unmounting{});
}

bool DiskImageInstaller::unmount(const fs::path& volume, const Image& image,
                                 const Unmounting& how) {
    const auto udisksctl = installerProgram(how.udisksctl);
    // The table has the last word: a program may report success and leave the volume mounted.
    const auto unmounted = [&](const std::optional<Shell::Output>& ran) {
        if (const auto listed = installerMounted(how.mountTable, volume))
            return !*listed;
        return ran && ran->status == 0;
    };
    bool done = installerMounted(how.mountTable, volume) == std::optional(false);
    if (!done && udisksctl && installerLoopOf(image.device))
        done = unmounted(Shell::run(
            *udisksctl, {"unmount", "--block-device", image.device, "--no-user-interaction"},
            how.limit));
    if (!done)
        if (const auto gio = installerProgram(how.gio))
            done = unmounted(Shell::run(*gio, {"mount", "-u", volume.string()}, how.limit));
    // The loop device usually clears itself at the unmount; deleting it is only tidying up.
    if (done && udisksctl && installerLoopOf(image.loop))
        (void)Shell::run(*udisksctl,
                         {"loop-delete", "--block-device", image.loop, "--no-user-interaction"},
                         how.limit);
    return done;
}

std::optional<DiskImageInstaller::Image> DiskImageInstaller::imagePath(const fs::path& volume,
                                                                       const Listings& listings) {
    const auto start = std::chrono::steady_clock::now();
    const auto mounts = Shell::run(
        listings.findmnt, {"--json", "--list", "--output", "TARGET,SOURCE"}, listings.limit);
    if (!mounts || mounts->status != 0)
        return std::nullopt;
    const double left =
        listings.limit -
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (left <= 0)
        return std::nullopt;
    const auto loops = Shell::run(listings.losetup, {"--json", "--list"}, left);
    if (!loops || loops->status != 0)
        return std::nullopt;
    return imageIn(mounts->text, loops->text, volume);
}

std::optional<DiskImageInstaller::Image> DiskImageInstaller::imageIn(std::string_view findmnt,
                                                                     std::string_view losetup,
                                                                     const fs::path& volume) {
    auto mounts = ostrel::JSONValue::parse(findmnt);
    auto loops = ostrel::JSONValue::parse(losetup);
    if (!mounts.ok() || !loops.ok())
        return std::nullopt;
    const auto* filesystems = (*mounts)["filesystems"].asArray();
    const auto* devices = (*loops)["loopdevices"].asArray();
    if (!filesystems || !devices)
        return std::nullopt;
    const std::string target = installerLexical(volume);
    std::optional<std::string> device;
    // The last mount on the point is the one on top.
    for (const auto& mount : *filesystems) {
        const std::string* point = mount["target"].asString();
        const std::string* source = mount["source"].asString();
        if (point && source && installerLexical(*point) == target)
            device = *source;
    }
    if (!device)
        return std::nullopt;
    const auto loop = installerLoopOf(*device);
    if (!loop)
        return std::nullopt;
    for (const auto& entry : *devices) {
        const std::string* name = entry["name"].asString();
        const std::string* file = entry["back-file"].asString();
        if (!name || *name != *loop || !file || file->empty() || file->front() != '/')
            continue;
        // The image file is gone: there is nothing left to trash or name.
        if (file->ends_with(" (deleted)"))
            return std::nullopt;
        return Image{*file, *device, *loop};
    }
    return std::nullopt;
}

std::optional<fs::path> DiskImageInstaller::app(const fs::path& volume) {
    std::vector<fs::path> kept;
    std::error_code error;
    for (fs::directory_iterator it(volume, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // A link could lead out of the volume: only what really lies on it counts.
        std::error_code statusError;
        const auto status = fs::symlink_status(entry, statusError);
        if (statusError)
            continue;
        if ((entry.extension() == ".app" && fs::is_directory(status)) ||
            (installerIsAppImage(entry) && fs::is_regular_file(status)))
            kept.push_back(entry);
    }
    if (kept.empty())
        return std::nullopt;
    const auto plain = std::find_if(kept.begin(), kept.end(), [](const fs::path& entry) {
        return !installerMentionsUninstall(entry);
    });
    return plain != kept.end() ? *plain : kept.front();
}

std::string DiskImageInstaller::appName(const fs::path& app) {
    return app.stem().string();
}

} // namespace pelmora
