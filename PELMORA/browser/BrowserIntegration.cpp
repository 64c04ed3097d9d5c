// SPDX-License-Identifier: MIT
#include "browser/BrowserIntegration.h"

#include "browser/ShowFile.h"

#include "host/Paths.h"

#include "Base/Base64.h"
#include "Base/Crypto.h"
#include "Base/Files.h"
#include "Base/Markup.h"

#include "OstrelCore/JSONValue.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelmora::browser {

namespace fs = std::filesystem;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

void copyTree(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::copy(from, to, fs::copy_options::recursive, error);
}

// The copy swapped in whole: exchanged with the old one, which is then removed.
bool swapIn(const fs::path& staging, const fs::path& target) {
    std::error_code error;
    if (!fs::exists(target, error)) {
        fs::rename(staging, target, error);
        return !error;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    fs::remove_all(staging, error);
    return true;
}

void mirror(const fs::path& source, const fs::path& target) {
    const auto wanted = BrowserIntegration::fingerprint(source);
    if (!wanted)
        return;
    std::error_code error;
    if (fs::exists(target, error) && BrowserIntegration::fingerprint(target) == wanted)
        return;
    const fs::path staging =
        target.parent_path() /
        (".Extension-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    fs::create_directories(target.parent_path(), error);
    if (!error)
        copyTree(source, staging, error);
    if (error || !swapIn(staging, target)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
}

} // namespace

BrowserIntegration::Places BrowserIntegration::places() {
    const Paths paths = Paths::fromEnvironment();
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = xdg && *xdg == '/' ? fs::path(xdg) : fs::path(base::homeFolder()) / ".config";
    const fs::path shared = program.empty() ? fs::path() : program.parent_path().parent_path() / "share" / "PELMORA";
    return {shared.empty() ? fs::path() : shared / "Extension",
            paths.applicationSupport / "Extension",
            config,
            program,
            fs::path(base::homeFolder()),
            shared.empty() ? fs::path() : shared / "Extension-Firefox",
            paths.applicationSupport / "Extension-Firefox"};
}

const std::vector<BrowserIntegration::Browser>& BrowserIntegration::browsers() {
    static const std::vector<Browser> table = {
        {"google-chrome", "google-chrome", "chrome://extensions", "Google Chrome"},
        {"google-chrome-beta", "google-chrome-beta", "chrome://extensions", "Google Chrome"},
        {"google-chrome-unstable", "google-chrome-unstable", "chrome://extensions", "Google Chrome"},
        {"google-chrome-canary", "google-chrome-canary", "chrome://extensions", "Google Chrome"},
        {"chromium", "chromium", "chrome://extensions", "Chromium"},
        {"microsoft-edge", "microsoft-edge", "edge://extensions", "Microsoft Edge"},
        {"microsoft-edge-beta", "microsoft-edge-beta", "edge://extensions", "Microsoft Edge"},
        {"microsoft-edge-dev", "microsoft-edge-dev", "edge://extensions", "Microsoft Edge"},
        {"BraveSoftware/Brave-Browser", "brave-browser", "brave://extensions", "Brave Browser"},
        {"BraveSoftware/Brave-Browser-Beta", "brave-browser-beta", "brave://extensions", "Brave Browser"},
        {"vivaldi", "vivaldi", "vivaldi://extensions", "Vivaldi"},
        {"yandex-browser", "yandex-browser", "browser://extensions", "Yandex"},
        {"opera", "opera", "opera://extensions", "Opera"},
    };
    return table;
}

const std::vector<BrowserIntegration::Browser>& BrowserIntegration::firefoxes() {
    static const std::vector<Browser> table = {
        {"", "firefox-esr", "about:debugging#/runtime/this-firefox", "Firefox"},
        {"", "firefox", "about:debugging#/runtime/this-firefox", "Firefox"},
    };
    return table;
}

std::optional<std::string> BrowserIntegration::fingerprint(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    const std::string root = folder.string();
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        std::error_code kind;
        if (!it->is_regular_file(kind) || kind)
            continue;
        const std::string relative = it->path().string().substr(root.size());
        if (relative.ends_with(".DS_Store") || relative.starts_with("/_metadata/"))
            continue;
        files.emplace_back(relative, it->path());
    }
    std::sort(files.begin(), files.end());
    std::string fed;
    for (const auto& [relative, path] : files) {
        fed += relative;
        fed += base::readRegularFile(path).value_or("");
    }
    const auto digest = base::crypto::sha256(base::ByteView(reinterpret_cast<const std::uint8_t*>(fed.data()), fed.size()));
    std::string hex;
    char two[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::optional<std::string> BrowserIntegration::extensionID(const fs::path& manifest) {
    const auto text = base::readRegularFile(manifest);
    if (!text)
        return std::nullopt;
    auto parsed = JSONValue::parse(*text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const JSONValue* key = parsed->find("key");
    if (!key || !key->isString())
        return std::nullopt;
    const auto bytes = base::base64Decode(*key->asString());
    if (!bytes)
        return std::nullopt;
    const auto digest = base::crypto::sha256(base::ByteView(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    std::string id;
    for (std::size_t i = 0; i < 16; ++i) {
        id += static_cast<char>('a' + (digest[i] >> 4));
        id += static_cast<char>('a' + (digest[i] & 0x0f));
    }
    return id;
}

std::string BrowserIntegration::hostManifest(const std::string& id, const fs::path& executable) {
    const JSONObject manifest{
        {"name", JSONValue(kHostName)},
        {"description", JSONValue("PELMORA for Linux")},
        {"path", JSONValue(executable.string())},
        {"type", JSONValue("stdio")},
        {"allowed_origins", JSONValue(ostrel::JSONArray{JSONValue("chrome-extension://" + id + "/")})},
    };
    return JSONValue(manifest).serialized(true) + "\n";
}

std::optional<std::string> BrowserIntegration::geckoID(const fs::path& manifest) {
    const auto text = base::readRegularFile(manifest);
    if (!text)
        return std::nullopt;
    const auto parsed = JSONValue::parse(*text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const std::string id = (*parsed)["browser_specific_settings"]["gecko"]["id"].stringOr("");
    if (id.empty())
        return std::nullopt;
    return id;
}

std::string BrowserIntegration::firefoxManifest(const std::string& id, const fs::path& executable) {
    const JSONObject manifest{
        {"name", JSONValue(kHostName)},
        {"description", JSONValue("PELMORA for Linux")},
        {"path", JSONValue(executable.string())},
        {"type", JSONValue("stdio")},
        {"allowed_extensions", JSONValue(ostrel::JSONArray{JSONValue(id)})},
    };
    return JSONValue(manifest).serialized(true) + "\n";
}

void BrowserIntegration::revealFolder(const Places& places) {
    std::error_code error;
    if (!fs::exists(places.folder, error))
        prepare(places);
    showInFileManager(places.folder);
}

std::vector<std::pair<BrowserIntegration::Browser, fs::path>> BrowserIntegration::installedBrowsers() {
    std::vector<std::pair<Browser, fs::path>> installed;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    std::vector<Browser> all = browsers();
    all.insert(all.end(), firefoxes().begin(), firefoxes().end());
    bool firefox = false;
    for (const Browser& browser : all) {
        // One Firefox is enough.
        if (firefox && browser.name == "Firefox")
            continue;
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const fs::path candidate = fs::path(folders.substr(start, end - start)) / browser.program;
            if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
                installed.emplace_back(browser, candidate);
                firefox = firefox || browser.name == "Firefox";
                break;
            }
            start = end + 1;
        }
    }
    return installed;
}

std::optional<std::pair<BrowserIntegration::Browser, fs::path>>
BrowserIntegration::preferredBrowser(const std::optional<std::string>& name) {
    const auto installed = installedBrowsers();
    if (installed.empty())
        return std::nullopt;
    if (name)
        for (const auto& entry : installed)
            if (entry.first.name == *name)
                return entry;
    return installed.front();
}

std::optional<std::vector<std::string>> BrowserIntegration::helpCommand(const std::optional<std::string>& browser,
                                                                        const Help& help, const Places& places) {
    prepare(places);
    const auto found = preferredBrowser(browser);
    if (!found)
        return std::nullopt;
    const fs::path file = helpFile(places);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const bool firefox = found->first.name == "Firefox" && !help.firefoxSteps.empty();
    const std::string page = firefox ? helpPage({help.title, help.firefoxSteps, help.language}, found->first.page,
                                                places.firefoxFolder / "manifest.json")
                                     : helpPage(help, found->first.page, places.folder);
    if (!base::writeFileAtomically(file, page, 0644))
        return std::nullopt;
    return std::vector<std::string>{found->second.string(), fileUri(file)};
}

void BrowserIntegration::openExtensionsPage(const std::optional<std::string>& browser, const Help& help,
                                            const Places& places) {
    const auto command = helpCommand(browser, help, places);
    revealFolder(places);
    if (!command)
        return;
    // The page is the browser's one argument; the browser outlives this call.
    std::string program = command->at(0);
    std::string page = command->at(1);
    char* argv[] = {program.data(), page.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ) == 0)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

std::vector<fs::path> BrowserIntegration::profileFolders(const Places& places) {
    std::vector<fs::path> folders;
    for (const Browser& browser : browsers())
        folders.push_back(places.config / browser.folder);
    if (places.home.empty())
        return folders;
    // Packaged browsers keep their profiles inside their own folders.
    folders.push_back(places.home / "snap/chromium/common/chromium");
    static const std::pair<const char*, const char*> flatpaks[] = {
        {"org.chromium.Chromium", "chromium"},
        {"io.github.ungoogled_software.ungoogled_chromium", "chromium"},
        {"com.google.Chrome", "google-chrome"},
        {"com.google.ChromeDev", "google-chrome-unstable"},
        {"com.brave.Browser", "BraveSoftware/Brave-Browser"},
        {"com.microsoft.Edge", "microsoft-edge"},
        {"com.vivaldi.Vivaldi", "vivaldi"},
        {"com.opera.Opera", "opera"},
    };
    for (const auto& [app, folder] : flatpaks)
        folders.push_back(places.home / ".var/app" / app / "config" / folder);
    return folders;
}

std::vector<BrowserIntegration::HostFolder> BrowserIntegration::hostFolders(const Places& places) {
    std::vector<HostFolder> folders;
    for (const fs::path& profile : profileFolders(places))
        folders.push_back({{profile}, profile / "NativeMessagingHosts", false});
    if (places.home.empty())
        return folders;
    folders.push_back({{places.home / ".mozilla", places.config / "mozilla"}, places.home / ".mozilla/native-messaging-hosts", true});
    // The packaged ones read the manifests inside their own folders, which exist once they ran.
    const fs::path snap = places.home / "snap/firefox/common";
    folders.push_back({{snap}, snap / ".mozilla/native-messaging-hosts", true});
    const fs::path flatpak = places.home / ".var/app/org.mozilla.firefox";
    folders.push_back({{flatpak}, flatpak / ".mozilla/native-messaging-hosts", true});
    return folders;
}

void BrowserIntegration::writeManifests(const Places& places) {
    std::error_code error;
    if (places.source.empty() || places.executable.empty())
        return;
    const auto id = extensionID(places.source / "manifest.json");
    const auto gecko = geckoID(places.source / "manifest.json");
    const std::string chromium = id ? hostManifest(*id, places.executable) : std::string();
    const std::string firefox = gecko ? firefoxManifest(*gecko, places.executable) : std::string();
    for (const HostFolder& folder : hostFolders(places)) {
        const std::string& manifest = folder.firefox ? firefox : chromium;
        if (manifest.empty() ||
            std::none_of(folder.signs.begin(), folder.signs.end(), [&](const fs::path& sign) { return fs::is_directory(sign, error); }))
            continue;
        const fs::path file = folder.manifests / (std::string(kHostName) + ".json");
        if (base::readRegularFile(file) == manifest)
            continue;
        fs::create_directories(file.parent_path(), error);
        (void)base::writeFileAtomically(file, manifest, 0644);
    }
}

void BrowserIntegration::prepare(const Places& places) {
    std::error_code error;
    if (places.source.empty() || !fs::is_regular_file(places.source / "manifest.json", error))
        return;
    mirror(places.source, places.folder);
    if (!places.firefoxSource.empty() && !places.firefoxFolder.empty() &&
        fs::is_regular_file(places.firefoxSource / "manifest.json", error))
        mirror(places.firefoxSource, places.firefoxFolder);
    writeManifests(places);
}

std::string BrowserIntegration::helpPage(const Help& help, const std::string& extensionsPage, const fs::path& folder) {
    std::string page = "<!doctype html>\n<html lang=\"" + base::escapedMarkup(help.language) +
                       "\">\n<head><meta charset=\"utf-8\"><title>" + base::escapedMarkup(help.title) +
                       "</title>\n<style>body{font:15px sans-serif;max-width:40em;margin:3em auto;line-height:1.5}" +
                       "code{background:#8882;padding:2px 5px;border-radius:4px;user-select:all}li{margin:.8em 0}</style></head>\n<body>\n<h1>" +
                       base::escapedMarkup(help.title) + "</h1>\n<ol>\n";
    for (std::size_t i = 0; i < help.steps.size(); ++i) {
        page += "<li>" + base::escapedMarkup(help.steps[i]);
        // The address to type, and the folder to choose, under the steps that need them.
        if (i == 0 && !extensionsPage.empty())
            page += "<br><code>" + base::escapedMarkup(extensionsPage) + "</code>";
        if (i == 1)
            page += "<br><code>" + base::escapedMarkup(folder.string()) + "</code>";
        page += "</li>\n";
    }
    return page + "</ol>\n</body>\n</html>\n";
}

ManifestWatch::ManifestWatch(Hosts hosts) : m_hosts(std::move(hosts)) {}

std::unique_ptr<ManifestWatch> ManifestWatch::forProgram(RunLoop& loop) {
    Hosts hosts{loop, BrowserIntegration::places()};
    if (QCoreApplication::instance())
        hosts.watch = [](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
            auto notifier = std::make_shared<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [readable] { readable(); });
            return notifier;
        };
    return std::make_unique<ManifestWatch>(std::move(hosts));
}

ManifestWatch::~ManifestWatch() {
    m_readable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ManifestWatch::start() {
    if (m_fd >= 0)
        return;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && m_hosts.watch) {
        std::weak_ptr<int> alive = m_alive;
        m_readable = m_hosts.watch(m_fd, [this, alive] {
            if (!alive.expired())
                pump();
        });
    }
    refresh();
}

void ManifestWatch::pump() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            if (event.mask & IN_IGNORED)
                m_watches.erase(event.wd);
            any = true;
        }
    }
    if (!any || m_scheduled)
        return;
    m_scheduled = true;
    std::weak_ptr<int> alive = m_alive;
    m_pending = Timer(m_hosts.loop, m_hosts.loop.after(kSettle, [this, alive] {
                          if (alive.expired())
                              return;
                          m_scheduled = false;
                          refresh();
                      }));
}

void ManifestWatch::refresh() {
    BrowserIntegration::writeManifests(m_hosts.places);
    if (m_fd < 0)
        return;
    // Each profile folder's manifests folder once it is there, else the nearest folder above
    // it that is: where the next step of its making shows.
    std::set<fs::path> wanted;
    std::error_code error;
    for (const auto& folder : BrowserIntegration::hostFolders(m_hosts.places)) {
        // A sign only matters until it shows; the manifests' folder all along.
        std::vector<fs::path> ways{folder.manifests};
        for (const fs::path& sign : folder.signs)
            if (!fs::is_directory(sign, error))
                ways.push_back(sign);
        for (fs::path at : ways) {
            while (!fs::is_directory(at, error) && at.has_relative_path())
                at = at.parent_path();
            wanted.insert(at);
        }
    }
    bool failed = false;
    std::map<int, fs::path> now;
    for (const fs::path& folder : wanted) {
        const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), mask);
        if (wd < 0)
            failed = true;
        else
            now[wd] = folder;
    }
    for (const auto& [wd, folder] : m_watches)
        if (!now.contains(wd))
            ::inotify_rm_watch(m_fd, wd);
    m_watches = std::move(now);
    if (!failed) {
        m_retry.cancel();
    } else if (!m_retry.active()) {
        std::weak_ptr<int> alive = m_alive;
        m_retry = Timer(m_hosts.loop, m_hosts.loop.after(kRetry, [this, alive] {
                            if (alive.expired())
                                return;
                            m_retry = Timer();
                            refresh();
                        }));
    }
}

std::vector<fs::path> ManifestWatch::watched() const {
    std::set<fs::path> folders;
    for (const auto& [wd, folder] : m_watches)
        folders.insert(folder);
    return {folders.begin(), folders.end()};
}

} // namespace pelmora::browser
