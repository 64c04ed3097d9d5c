// SPDX-License-Identifier: MIT
#include "photos/PhotoActions.h"

#include "actions/ContextCatalog.h"
#include "host/Paths.h"
#include "island/FeatureHub.h"
#include "island/ShelfStore.h"
#include "photos/PhotoIndexer.h"
#include "photos/PhotoSearch.h"

#include <Base/Files.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

QUrl fileUrl(const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

// The content written to a fresh 0600 file beside the target, then renamed over it: a copy
// that is found is always whole.
bool writePrivately(const fs::path& target, const QByteArray& data) {
    std::string pattern = (target.parent_path() / ".export-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    const char* at = data.constData();
    qsizetype left = data.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, at, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        at += written;
        left -= written;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(pattern.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

} // namespace

PhotoActions::PhotoActions(Hosts hosts) : m_hosts(std::move(hosts)) {}

PhotoActions::~PhotoActions() { m_alive.reset(); }

void PhotoActions::work(std::function<void()> job) { m_worker.post(std::move(job)); }

PhotoActions::Hosts PhotoActions::desktop(RunLoop& loop) {
    Hosts hosts{loop, Paths::fromEnvironment().caches};
    if (PhotoSearch* search = PhotoSearch::shared())
        hosts.library = search->libraryHost();
    // xdg-open with the path as its one argument, as the context actions open things.
    auto opener = ContextCatalog::desktopServices().openURL;
    hosts.open = [opener](const fs::path& file) { opener(file.string()); };
    hosts.reveal = [opener](const fs::path& file) {
        showItem(file, [opener](const fs::path& folder) { opener(folder.string()); });
    };
    hosts.shelf = [] {
        FeatureHub* hub = FeatureHub::shared();
        return hub ? hub->shelf() : nullptr;
    };
    return hosts;
}

void PhotoActions::showItem(const fs::path& file, std::function<void(const fs::path&)> fallback) {
    const QString manager = QStringLiteral("org.freedesktop.FileManager1");
    auto message = QDBusMessage::createMethodCall(manager, QStringLiteral("/org/freedesktop/FileManager1"), manager,
                                                  QStringLiteral("ShowItems"));
    message << QStringList{fileUrl(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, file, fallback] {
        // No file manager answers on the bus: its folder opens in whatever opens folders.
        if (watcher->isError() && fallback)
            fallback(file.parent_path());
        watcher->deleteLater();
    });
}

std::optional<std::string> PhotoActions::component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            continue;
        out.push_back(c == '/' ? '-' : c);
    }
    if (out.empty() || out == "." || out == ".." || out.size() > 255)
        return std::nullopt;
    return out;
}

std::optional<fs::path> PhotoActions::exportPath(const fs::path& caches, std::string_view identifier,
                                                 std::string_view fileName) {
    const auto folderName = component(identifier);
    const auto name = component(fileName);
    if (!folderName || !name || caches.empty())
        return std::nullopt;
    const fs::path root = (caches / std::string(folder)).lexically_normal();
    const fs::path target = (root / *folderName / *name).lexically_normal();
    // Two levels under the root, whatever the components hold.
    if (target.parent_path().parent_path() != root)
        return std::nullopt;
    return target;
}

std::optional<std::size_t> PhotoActions::exported(const std::vector<PhotoLibrary::Resource>& resources) {
    using Kind = PhotoLibrary::Resource::Kind;
    for (std::size_t i = 0; i < resources.size(); ++i)
        if (resources[i].kind == Kind::photo || resources[i].kind == Kind::fullSizePhoto)
            return i;
    if (resources.empty())
        return std::nullopt;
    return 0;
}

QMimeData* PhotoActions::filesData(const std::vector<fs::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const fs::path& file : files) {
        urls << fileUrl(file);
        copied += "\n" + fileUrl(file).toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    return data;
}

QImage PhotoActions::thumbnail(const PhotoHit& hit, int size) const {
    const int side = 2 * std::max(size, 1);
    if (hit.source == "library")
        return m_hosts.library ? m_hosts.library->picture(hit.location, side) : QImage();
    if (hit.source != "file" || !fs::path(hit.location).is_absolute())
        return {};
    return PhotoIndexer::thumbnail(hit.location, side);
}

std::optional<fs::path> PhotoActions::file(const PhotoHit& hit) const {
    if (hit.source == "file") {
        // Any absolute path, there or not: the opener says itself when it is gone.
        const fs::path path(hit.location);
        if (!path.is_absolute() || hit.location.find('\0') != std::string::npos)
            return std::nullopt;
        return path;
    }
    if (hit.source != "library" || !m_hosts.library)
        return std::nullopt;
    const auto resources = m_hosts.library->resources(hit.location);
    const auto chosen = exported(resources);
    if (!chosen)
        return std::nullopt;
    const auto target = exportPath(m_hosts.caches, hit.location, resources[*chosen].fileName);
    if (!target)
        return std::nullopt;
    std::error_code error;
    const auto status = fs::symlink_status(*target, error);
    if (!error && fs::is_regular_file(status))
        return target;
    if (!error && fs::exists(status))
        return std::nullopt; // a link or anything but a file is never handed out
    base::makePrivateFolders(target->parent_path());
    // The folders must really be where they are named, not links leading elsewhere.
    const fs::path root = fs::canonical(m_hosts.caches / std::string(folder), error);
    if (error)
        return std::nullopt;
    const fs::path parent = fs::canonical(target->parent_path(), error);
    if (error || parent.parent_path() != root || fs::is_symlink(target->parent_path(), error))
        return std::nullopt;
    const auto data = m_hosts.library->resourceData(hit.location, *chosen);
    if (!data || !writePrivately(*target, *data))
        return std::nullopt;
    return target;
}

void PhotoActions::thumbnail(const PhotoHit& hit, int size, std::weak_ptr<void> owner,
                             std::function<void(QImage)> then) {
    if (auto known = remembered(hit.id())) {
        then(*known);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    work([this, hit, size, owner, then = std::move(then), alive] {
        if (owner.expired())
            return;
        auto image = std::make_shared<QImage>(thumbnail(hit, size));
        m_hosts.loop.post([this, hit, owner, then, alive, image] {
            if (!alive.lock())
                return;
            if (!image->isNull())
                remember(hit.id(), *image);
            if (!owner.expired())
                then(*image);
        });
    });
}

void PhotoActions::file(const PhotoHit& hit, std::function<void(std::optional<fs::path>)> then) {
    std::weak_ptr<int> alive = m_alive;
    work([this, hit, then = std::move(then), alive] {
        auto found = file(hit);
        m_hosts.loop.post([then, alive, found] {
            if (alive.lock())
                then(found);
        });
    });
}

void PhotoActions::open(const PhotoHit& hit) {
    file(hit, [this](std::optional<fs::path> found) {
        if (found && m_hosts.open)
            m_hosts.open(*found);
    });
}

void PhotoActions::reveal(const PhotoHit& hit) {
    file(hit, [this](std::optional<fs::path> found) {
        if (found && m_hosts.reveal)
            m_hosts.reveal(*found);
    });
}

void PhotoActions::copy(const PhotoHit& hit) {
    file(hit, [](std::optional<fs::path> found) {
        if (found && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setMimeData(filesData({*found}));
    });
}

bool PhotoActions::canShelve() const { return m_hosts.shelf && m_hosts.shelf(); }

void PhotoActions::shelve(std::vector<PhotoHit> hits) {
    std::weak_ptr<int> alive = m_alive;
    work([this, hits = std::move(hits), alive] {
        auto urls = std::make_shared<std::vector<QUrl>>();
        // One after the other, in the grid's order.
        for (const PhotoHit& hit : hits)
            if (const auto found = file(hit))
                urls->push_back(fileUrl(*found));
        m_hosts.loop.post([this, urls, alive] {
            if (!alive.lock() || urls->empty() || !m_hosts.shelf)
                return;
            if (ShelfStore* shelf = m_hosts.shelf())
                shelf->add(*urls);
        });
    });
}

QMimeData* PhotoActions::dragData(const PhotoHit& hit) const {
    const auto found = file(hit);
    return found ? filesData({*found}) : nullptr;
}

std::optional<QImage> PhotoActions::remembered(const std::string& id) const {
    const auto found = m_thumbnails.find(id);
    if (found == m_thumbnails.end())
        return std::nullopt;
    return found->second;
}

void PhotoActions::remember(const std::string& id, QImage image) {
    // The conversation redraws its items often; a few hundred thumbnails of 280 pixels stay.
    if (m_thumbnails.size() >= 400)
        m_thumbnails.erase(m_thumbnails.begin());
    m_thumbnails[id] = std::move(image);
}

} // namespace pelmora
