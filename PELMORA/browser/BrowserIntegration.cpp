// SPDX-License-Identifier: MIT
#include "browser/BrowserIntegration.h"

#include "browser/ShowFile.h"

#include "host/Paths.h"

#include "Base/Base64.h"
#include "Base/Crypto.h"
#include "Base/Files.h"

#include "OstrelCore/JSONValue.h"

#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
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
    return {program.empty() ? fs::path() : program.parent_path().parent_path() / "share" / "PELMORA" / "Extension",
            paths.applicationSupport / "Extension", config, program};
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

void BrowserIntegration::revealFolder(const Places& places) {
    std::error_code error;
    if (!fs::exists(places.folder, error))
        prepare(places);
    showInFileManager(places.folder);
}

std::optional<std::pair<BrowserIntegration::Browser, fs::path>>
BrowserIntegration::preferredBrowser(const std::optional<std::string>& name) {
    std::vector<std::pair<Browser, fs::path>> installed;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (const Browser& browser : browsers()) {
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const fs::path candidate = fs::path(folders.substr(start, end - start)) / browser.program;
            if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
                installed.emplace_back(browser, candidate);
                break;
            }
            start = end + 1;
        }
    }
    if (installed.empty())
        return std::nullopt;
    if (name)
        for (const auto& entry : installed)
            if (entry.first.name == *name)
                return entry;
    return installed.front();
}

void BrowserIntegration::openExtensionsPage(const std::optional<std::string>& browser, const Places& places) {
    const auto found = preferredBrowser(browser);
    revealFolder(places);
    if (!found)
        return;
    // The page is the browser's one argument; the browser outlives this call.
    std::string program = found->second.string();
    std::string page = found->first.page;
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

void BrowserIntegration::prepare(const Places& places) {
    std::error_code error;
    if (places.source.empty() || !fs::is_regular_file(places.source / "manifest.json", error))
        return;
    mirror(places.source, places.folder);
    const auto id = extensionID(places.source / "manifest.json");
    if (!id || places.executable.empty())
        return;
    const std::string manifest = hostManifest(*id, places.executable);
    for (const Browser& browser : browsers()) {
        const fs::path home = places.config / browser.folder;
        if (!fs::is_directory(home, error))
            continue;
        const fs::path file = home / "NativeMessagingHosts" / (std::string(kHostName) + ".json");
        if (base::readRegularFile(file) == manifest)
            continue;
        fs::create_directories(file.parent_path(), error);
        (void)base::writeFileAtomically(file, manifest, 0644);
    }
}

} // namespace pelmora::browser
