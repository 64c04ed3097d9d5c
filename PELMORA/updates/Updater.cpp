// SPDX-License-Identifier: MIT
#include "updates/Updater.h"

#include "updates/UpdatePhrases.h"

#include "convert/Archives.h"
#include "platform/kit/Palette.h"

#include <Base/ChildProcess.h>
#include <Base/Crypto.h>
#include <OstrelCore/JSONValue.h>

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PELMORA_VERSION
#define PELMORA_VERSION ""
#endif
#ifndef PELMORA_UPDATE_FEED
#define PELMORA_UPDATE_FEED ""
#endif
#ifndef PELMORA_UPDATE_KEY
#define PELMORA_UPDATE_KEY ""
#endif
#ifndef PELMORA_TEAM_ID
#define PELMORA_TEAM_ID ""
#endif

namespace fs = std::filesystem;

namespace pelmora {

namespace {

Updater* g_shared = nullptr;

// The signature file is 64 bytes; anything much longer is not one.
constexpr std::uint64_t kMaxSignatureBytes = 1024;
constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;

// An https address without user information, or none.
std::optional<QUrl> httpsAddress(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// A download address is taken only from the feed's own site, over https.
bool sameSite(const std::string& address, const std::string& feed) {
    const auto url = httpsAddress(address);
    const auto site = httpsAddress(feed);
    return url && site && url->host().compare(site->host(), Qt::CaseInsensitive) == 0
           && url->port(443) == site->port(443);
}

long long pieceNumber(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() == '+' || digits.front() == '-')
        return 0;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return 0;
    return negative ? -value : value;
}

std::vector<long long> versionPieces(std::string_view text) {
    std::vector<long long> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start)
            pieces.push_back(pieceNumber(text.substr(start, dot - start)));
        start = dot + 1;
    }
    return pieces;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A regular file or a folder at the path itself, never through a link.
bool isKind(const fs::path& path, fs::file_type kind) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == kind && !error;
}

std::optional<std::string> readSmallFile(const fs::path& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string content;
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit;
    if (good) {
        content.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (good && done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
            good = got > 0;
            if (good)
                done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    if (!good)
        return std::nullopt;
    return content;
}

// The first folder named as the application, depth first, passing over hidden entries and
// never entering a link.
std::optional<fs::path> findApp(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error)
        return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        const fs::path& path = it->path();
        if (path.filename().string().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (path.filename() == Updater::kAppFolder && isKind(path, fs::file_type::directory))
            return path;
    }
    return std::nullopt;
}

using Problem = Updater::State::Problem;

// What the worker hands back: the work folder and the new copy placed beside the installed
// folder, or why there is none (the work folder then already gone).
struct Prepared {
    std::optional<fs::path> work;
    Problem problem = Problem::general;
};

struct Download {
    std::string archive;
    std::string signature;
    fs::path installed;
    std::string version; // the release's, from its tag
    std::string current; // this copy's
    UpdaterOptions options;
};

// Both names change places in one step of the file system.
bool exchangeNames(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The folder's entries reach the disk: what a rename in it names is there after a power cut.
bool syncFolder(const fs::path& folder, bool wholeFileSystem = false) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return synced;
}

bool removeAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
}

base::HttpRequest downloadRequest(const std::string& address, const UpdaterOptions& options, std::uint64_t limit) {
    base::HttpRequest request(address);
    request.httpsOnly = true;
    request.followRedirects = true;
    request.caFile = options.caFile;
    request.totalTimeout = options.archiveTimeout;
    request.stallTimeout = options.stallTimeout;
    request.maxBodyBytes = limit;
    return request;
}

// The body of a 200 answer into the file (made new, private), or false.
bool downloadTo(const base::HttpClient& client, const base::HttpRequest& request, const fs::path& file,
                std::stop_token stop) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool written = true;
    const base::HttpStreamHandler handler{
        .onHead = [](const base::HttpResponseHead& head) { return head.status == 200; },
        .onChunk =
            [&](std::string_view chunk) {
                while (!chunk.empty()) {
                    const ssize_t put = ::write(fd, chunk.data(), chunk.size());
                    if (put <= 0) {
                        written = false;
                        return false;
                    }
                    chunk.remove_prefix(static_cast<std::size_t>(put));
                }
                return true;
            },
    };
    const auto head = client.stream(request, handler, stop);
    const bool closed = ::close(fd) == 0;
    return head && head->status == 200 && written && closed;
}

// Download, signature, unpacking, manifest and the copy beside the installed folder, on the
// worker's thread. Any failure removes the work folder and whatever was placed beside.
Prepared prepare(const base::HttpClient& client, const Download& job, std::stop_token stop) {
    const UpdaterOptions& options = job.options;
    const auto key = base::crypto::fromHex(options.publicKey);
    if (!key || key->size() != base::crypto::ed25519KeySize)
        return {};
    // Only an installed copy is replaced, never a folder that merely holds the executable.
    if (!Updater::isPELMORA(job.installed, options.team, options.executable))
        return {};

    std::error_code error;
    fs::path temporary = options.temporaryFolder.empty() ? fs::temp_directory_path(error) : options.temporaryFolder;
    if (error)
        return {};
    std::string pattern = (temporary / "pelmora-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) // private: mode 0700
        return {};
    const fs::path work = pattern;
    const auto fail = [&](Problem problem = Problem::general) -> Prepared {
        removeAll(work);
        return {std::nullopt, problem};
    };

    const fs::path signatureFile = work / "update.zip.sig";
    const fs::path archiveFile = work / "update.zip";
    if (!downloadTo(client, downloadRequest(job.signature, options, kMaxSignatureBytes), signatureFile, stop))
        return fail();
    const auto signature = readSmallFile(signatureFile, kMaxSignatureBytes);
    if (!signature || signature->size() != base::crypto::ed25519SignatureSize)
        return fail();
    if (!downloadTo(client, downloadRequest(job.archive, options, options.maxArchiveBytes), archiveFile, stop))
        return fail();
    // Nothing of the archive is read before its signature is known to be the maker's.
    const auto verified = base::crypto::ed25519VerifyFile(*key, archiveFile, base::bytesOf(*signature));
    if (!verified || !*verified)
        return fail();
    if (!Archives::unpack(archiveFile, work / "unpacked"))
        return fail();
    const auto app = findApp(work / "unpacked");
    if (!app || !Updater::isPELMORA(*app, options.team, options.executable))
        return fail();
    // The feed's tag is not signed: the version that counts is the one the signed manifest
    // names, and an old signed archive under a newer tag is no update.
    const auto named = Updater::manifestVersion(*app);
    if (!named || *named != job.version || !Updater::isNewer(*named, job.current))
        return fail(Problem::notNewer);
    if (stop.stop_requested() || !Updater::placeBeside(*app, job.installed))
        return fail();
    return {work, Problem::none};
}

// The tree at `from` copied to the new folder `to`: folders, files with their modes and links as
// links; anything else is refused.
bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}

} // namespace

UpdaterOptions Updater::buildOptions() {
    UpdaterOptions options;
    options.feed = PELMORA_UPDATE_FEED;
    options.publicKey = PELMORA_UPDATE_KEY;
    options.team = PELMORA_TEAM_ID;
    return options;
}

bool Updater::configured(const UpdaterOptions& options) {
    const auto key = base::crypto::fromHex(options.publicKey);
    return httpsAddress(options.feed).has_value() && key && key->size() == base::crypto::ed25519KeySize;
}

Updater::Updater(RunLoop& loop, DefaultsStore& defaults, UpdaterOptions options)
    : m_loop(loop), m_defaults(defaults), m_options(std::move(options)) {
    if (!g_shared)
        g_shared = this;
}

Updater::~Updater() {
    if (g_shared == this)
        g_shared = nullptr;
    m_life.reset();
    m_checkWorker.request_stop();
    m_installWorker.request_stop();
}

Updater* Updater::shared() { return g_shared; }

std::string Updater::current() {
    const std::string version = PELMORA_VERSION;
    return version.empty() ? "0" : version;
}

bool Updater::busy() const {
    switch (m_state.kind) {
    case State::Kind::checking:
    case State::Kind::downloading:
    case State::Kind::installing:
        return true;
    default:
        return false;
    }
}

int Updater::observe(std::function<void()> changed) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(changed));
    return id;
}

void Updater::unobserve(int id) { m_observers.erase(id); }

void Updater::setState(State state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    const auto observers = m_observers; // one may leave while being told
    for (const auto& [id, changed] : observers)
        if (changed)
            changed();
}

void Updater::start() {
    if (m_timer.active())
        return;
    if (const auto installed = installedFolder())
        tidy(*installed, m_options.team, m_options.executable);
    if (!configured())
        return;
    m_first = Timer(m_loop, m_loop.after(kFirstCheck, [this] { check(true); }));
    m_timer = Timer(m_loop, m_loop.every(kCheckInterval, [this] { check(true); }));
}

void Updater::check(bool quietly) {
    if (busy() || !configured())
        return;
    if (!quietly) {
        m_visibleWaiting = true;
        setState(State::checking());
    }
    // A check on its way answers this one too.
    if (m_checkRunning)
        return;
    m_checkRunning = true;

    base::HttpRequest request(m_options.feed);
    request.headers.emplace_back("Accept", "application/vnd.github+json");
    request.httpsOnly = true;
    request.followRedirects = true;
    request.caFile = m_options.caFile;
    request.connectTimeout = std::min<std::chrono::milliseconds>(m_options.feedTimeout, std::chrono::seconds{15});
    request.stallTimeout = m_options.feedTimeout;
    request.totalTimeout = m_options.feedTimeout;
    request.maxBodyBytes = m_options.maxFeedBytes;
    const bool usable = httpsAddress(m_options.feed).has_value();

    std::weak_ptr<bool> life = m_life;
    // The last check has handed back its answer, so moving this one in does not wait.
    m_checkWorker = std::jthread([this, life, request = std::move(request), usable](std::stop_token stop) {
        std::optional<Release> release;
        bool unreachable = false;
        if (usable) {
            auto response = m_client.fetch(request, stop);
            if (response && response->head.status == 200)
                release = parseRelease(response->body);
            if (!response) {
                using Error = base::HttpErrorKind;
                const Error kind = response.error().kind;
                unreachable = kind == Error::cannotFindHost || kind == Error::cannotConnect ||
                              kind == Error::timedOut || kind == Error::connectionLost;
            }
        }
        m_loop.post([this, life, release = std::move(release), unreachable] {
            if (life.expired())
                return;
            m_checkRunning = false;
            const bool quiet = !m_visibleWaiting;
            m_visibleWaiting = false;
            received(release, quiet, unreachable ? State::Problem::offline : State::Problem::general);
        });
    });
}

void Updater::received(const std::optional<Release>& release, bool quietly, State::Problem problem) {
    // A download or a swap in progress keeps the archive it started with.
    if (m_state.kind == State::Kind::downloading || m_state.kind == State::Kind::installing)
        return;
    const Asset* archive = release ? chooseArchive(*release) : nullptr;
    const Asset* signature = archive ? chooseSignature(*release, *archive) : nullptr;
    if (!archive || !signature) {
        if (!quietly)
            setState(State::failed(release ? State::Problem::general : problem));
        return;
    }
    const std::string version = versionOfTag(release->tag);
    if (!isNewer(version, m_options.version.empty() ? current() : m_options.version)) {
        if (!quietly || m_state.kind == State::Kind::checking)
            setState(State::upToDate());
        return;
    }

    // Addresses off the feed's site, or not https, leave nothing to install.
    if (sameSite(archive->address, m_options.feed) && sameSite(signature->address, m_options.feed)) {
        m_archive = archive->address;
        m_signature = signature->address;
    } else {
        m_archive.reset();
        m_signature.reset();
    }
    setState(State::available(version));

    const std::string key(kAnnouncedKey);
    if (m_defaults.text(key) == version)
        return;
    m_defaults.set(key, version);
    if (!m_options.notify)
        return;
    IslandNotice notice("arrow.down.circle", Palette::accent(),
                        std::string(UpdatePhrases::available.text()) + " " + version);
    notice.detail = std::string(UpdatePhrases::detail.text());
    notice.style = IslandNotice::Style::warning;
    notice.duration = 14;
    notice.actionTitle = std::string(UpdatePhrases::update.text());
    std::weak_ptr<bool> life = m_life;
    notice.action = [this, life] {
        if (!life.expired())
            install();
    };
    m_options.notify(std::move(notice));
}

void Updater::install() {
    if (m_state.kind != State::Kind::available || !m_archive || !m_signature)
        return;
    const std::string version = m_state.version;
    setState(State::downloading(version));

    Download job{*m_archive, *m_signature, {}, version, m_options.version.empty() ? current() : m_options.version,
                 m_options};
    if (auto installed = installedFolder())
        job.installed = *installed;
    std::weak_ptr<bool> life = m_life;
    m_installWorker = std::jthread([this, life, job = std::move(job), version](std::stop_token stop) {
        // The copy is made beside the installed folder, which must take a new entry.
        const bool room = !job.installed.empty() &&
                          ::access(job.installed.parent_path().c_str(), W_OK | X_OK) == 0;
        Prepared prepared = room ? prepare(m_client, job, stop) : Prepared{};
        m_loop.post([this, life, prepared = std::move(prepared), installed = job.installed, version] {
            if (life.expired()) {
                if (prepared.work) {
                    removeAll(*prepared.work);
                    removeAll(freshPlace(installed));
                }
                return;
            }
            unpacked(prepared.work, prepared.work.has_value(), prepared.problem, version);
        });
    });
}

void Updater::unpacked(std::optional<fs::path> work, bool placed, State::Problem problem, const std::string& version) {
    const auto installed = installedFolder();
    const auto drop = [&](State::Problem why) {
        if (work)
            removeAll(*work);
        if (installed && placed)
            removeAll(freshPlace(*installed));
        setState(State::failed(why));
    };
    if (!work || !placed || !installed) {
        drop(problem == State::Problem::none ? State::Problem::general : problem);
        return;
    }
    // The new copy takes the installed folder's name now, in one step; the running program keeps
    // what it has open and only quits. The old copy is removed once this process has ended.
    if (!exchange(*installed)) {
        drop(State::Problem::general);
        return;
    }
    setState(State::installing(version));
    const int pid = m_options.waitFor > 0 ? m_options.waitFor : static_cast<int>(::getpid());
    base::ChildProcess swap(swapArguments(m_options.shell, pid, *installed, *work, m_options.executable));
    if (!swap.startDetached()) {
        // Nothing will start the new copy: the old one goes back, and this one keeps running.
        const bool restored = undoExchange(*installed);
        if (work)
            removeAll(*work);
        if (restored)
            removeAll(freshPlace(*installed));
        setState(State::failed());
        return;
    }
    if (m_options.quit)
        m_options.quit();
}

std::optional<fs::path> Updater::installedFolder() const {
    if (!m_options.installFolder.empty())
        return m_options.installFolder;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // The executable sits at the same place inside the installed folder as inside a new one.
    fs::path folder = executable;
    for (auto it = m_options.executable.begin(); it != m_options.executable.end(); ++it)
        folder = folder.parent_path();
    if (folder.empty() || folder / m_options.executable != executable)
        return std::nullopt;
    return folder;
}

bool Updater::isNewer(std::string_view a, std::string_view b) {
    const auto left = versionPieces(a);
    const auto right = versionPieces(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::string Updater::versionOfTag(std::string_view tag) {
    const auto trimmed = [](char c) { return c == 'v' || c == 'V'; };
    while (!tag.empty() && trimmed(tag.front()))
        tag.remove_prefix(1);
    while (!tag.empty() && trimmed(tag.back()))
        tag.remove_suffix(1);
    return std::string(tag);
}

bool Updater::isPELMORA(const fs::path& folder, std::string_view team, const fs::path& executable) {
    if (team.empty() || !isKind(folder, fs::file_type::directory))
        return false;
    const auto text = readSmallFile(folder / kManifest, kMaxManifestBytes);
    if (!text)
        return false;
    const auto manifest = ostrel::JSONValue::parse(*text);
    if (!manifest || !manifest->isObject())
        return false;
    const std::string* identifier = (*manifest)["identifier"].asString();
    const std::string* maker = (*manifest)["team"].asString();
    if (!identifier || *identifier != kIdentifier || !maker || *maker != team)
        return false;
    // Every step to the executable is a folder or file of its own.
    if (executable.empty() || executable.is_absolute())
        return false;
    fs::path step = folder;
    for (auto it = executable.begin(); it != executable.end(); ++it) {
        if (*it == ".." || *it == ".")
            return false;
        step /= *it;
        const bool last = std::next(it) == executable.end();
        if (!isKind(step, last ? fs::file_type::regular : fs::file_type::directory))
            return false;
    }
    struct stat info {};
    return ::lstat(step.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

std::optional<std::string> Updater::manifestVersion(const fs::path& folder) {
    const auto text = readSmallFile(folder / kManifest, kMaxManifestBytes);
    if (!text)
        return std::nullopt;
    const auto manifest = ostrel::JSONValue::parse(*text);
    if (!manifest || !manifest->isObject())
        return std::nullopt;
    const std::string* version = (*manifest)["version"].asString();
    if (!version || version->empty())
        return std::nullopt;
    return *version;
}

std::optional<Updater::Release> Updater::parseRelease(std::string_view body) {
    auto parsed = ostrel::JSONValue::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const ostrel::JSONValue& document = *parsed;
    const std::string* tag = document["tag_name"].asString();
    const ostrel::JSONArray* assets = document["assets"].asArray();
    if (!tag || !assets)
        return std::nullopt;
    Release release{*tag, {}};
    for (const ostrel::JSONValue& asset : *assets) {
        if (!asset.isObject())
            return std::nullopt;
        const std::string* name = asset["name"].asString();
        const std::string* address = asset["browser_download_url"].asString();
        if (!name || !address)
            return std::nullopt;
        release.assets.push_back({*name, *address});
    }
    return release;
}

const Updater::Asset* Updater::chooseArchive(const Release& release) {
    for (const Asset& asset : release.assets)
        if (endsWith(asset.name, ".zip"))
            return &asset;
    return nullptr;
}

const Updater::Asset* Updater::chooseSignature(const Release& release, const Asset& archive) {
    const std::string name = archive.name + ".sig";
    for (const Asset& asset : release.assets)
        if (asset.name == name)
            return &asset;
    return nullptr;
}

fs::path Updater::freshPlace(const fs::path& installed) { return installed.string() + ".new"; }

fs::path Updater::oldPlace(const fs::path& installed) { return installed.string() + ".old"; }

bool Updater::placeBeside(const fs::path& app, const fs::path& installed) {
    const fs::path fresh = freshPlace(installed);
    // What is there is never the only copy: the installed folder is complete and in use.
    if (!removeAll(fresh))
        return false;
    // Every byte on the disk before the copy may take the installed folder's name.
    if (!copyTree(app, fresh) || !syncFolder(fresh, true) || !syncFolder(installed.parent_path())) {
        removeAll(fresh);
        return false;
    }
    return true;
}

bool Updater::exchange(const fs::path& installed) {
    const fs::path fresh = freshPlace(installed);
    const fs::path old = oldPlace(installed);
    if (!isKind(fresh, fs::file_type::directory) || !removeAll(old))
        return false;
    if (!exchangeNames(fresh, installed))
        return false;
    syncFolder(installed.parent_path());
    // The old copy now bears the fresh copy's name; a start that finds it there removes it too.
    std::error_code error;
    fs::rename(fresh, old, error);
    syncFolder(installed.parent_path());
    return true;
}

bool Updater::undoExchange(const fs::path& installed) {
    const fs::path old = oldPlace(installed);
    const fs::path fresh = freshPlace(installed);
    const fs::path back = isKind(old, fs::file_type::directory) ? old : fresh;
    if (!exchangeNames(back, installed))
        return false;
    if (back == old) {
        std::error_code error;
        fs::rename(old, fresh, error);
    }
    syncFolder(installed.parent_path());
    return true;
}

void Updater::tidy(const fs::path& installed, std::string_view team, const fs::path& executable) {
    // The installed folder is whole at every step of a swap, so what lies beside it is never the
    // only copy: a copy that never took its place, or the old one once the new one has.
    if (!isPELMORA(installed, team, executable))
        return;
    for (const fs::path& beside : {freshPlace(installed), oldPlace(installed)}) {
        std::error_code error;
        if (fs::symlink_status(beside, error).type() != fs::file_type::not_found && !error)
            removeAll(beside);
    }
    syncFolder(installed.parent_path());
}

std::string Updater::swapScript() {
    return "pid=$1; old=$2; work=$3; exe=$4\n"
           "while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done\n"
           "rm -rf -- \"$old\" \"$work\"\n"
           "exec \"$exe\"";
}

std::vector<std::string> Updater::swapArguments(const std::string& shell, int pid, const fs::path& installed,
                                                const fs::path& work, const fs::path& executable) {
    return {shell,        "-c",         swapScript(), "pelmora-update", std::to_string(pid), oldPlace(installed).string(),
            work.string(), (installed / executable).string()};
}

} // namespace pelmora
