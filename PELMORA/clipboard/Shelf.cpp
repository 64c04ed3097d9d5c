// SPDX-License-Identifier: MIT
#include "clipboard/Shelf.h"

#include "clipboard/ClipItem.h"
#include "platform/kit/Palette.h"
#include "spine/Phrase.h"

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;
namespace fs = std::filesystem;

namespace {

// A name taken in the shelf's folder is tried again with the next number this many times.
constexpr int kNameTries = 50;
// A program left running for days still sweeps, at the first save a day after the last sweep.
constexpr auto kSweepInterval = std::chrono::hours(24);
// A picture being shelved, before it has its name.
constexpr std::string_view kIncoming = ".incoming-";

std::string shelfKindName(ShelfItem::Kind kind) {
    switch (kind) {
    case ShelfItem::Kind::file: return "file";
    case ShelfItem::Kind::text: return "text";
    case ShelfItem::Kind::link: return "link";
    }
    return "file";
}

std::optional<ShelfItem::Kind> shelfKindNamed(const std::string& name) {
    if (name == "file")
        return ShelfItem::Kind::file;
    if (name == "text")
        return ShelfItem::Kind::text;
    if (name == "link")
        return ShelfItem::Kind::link;
    return std::nullopt;
}

std::string pngBytesOf(const QImage& image) {
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

// Whether `path` lies below `folder`, comparing whole components.
bool shelfInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return p != path.end() && !p->empty();
}

// A dropped URL the shelf can keep: a file URL with an absolute path, or a URL with a scheme.
std::optional<QUrl> shelfUsable(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (!QDir::isAbsolutePath(path))
            return std::nullopt;
        // "a/../b" and "a/./b" name the file as its clean path, so the same file is one item.
        return QUrl::fromLocalFile(QDir::cleanPath(path));
    }
    return url;
}

} // namespace

Shelf::Shelf(RunLoop& loop, fs::path directory, fs::path drops, Hooks hooks)
    : m_loop(loop), m_directory(std::move(directory)), m_drops(std::move(drops)), m_hooks(std::move(hooks)) {
    load();
    sweep();
}

Shelf::~Shelf() = default;

fs::path Shelf::dropsIn(const fs::path& applicationSupport) { return applicationSupport / "Shelf"; }

std::vector<QUrl> Shelf::files() const {
    std::vector<QUrl> urls;
    for (const ShelfItem& item : m_items)
        if (item.kind == ShelfItem::Kind::file && item.path)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(*item.path)));
    return urls;
}

// --- additions

void Shelf::add(const std::vector<QUrl>& urls) {
    int count = 0;
    for (const QUrl& given : urls) {
        const std::optional<QUrl> url = shelfUsable(given);
        if (!url)
            continue;
        ShelfItem item;
        item.id = QUuid::createUuid();
        item.added = m_loop.now();
        if (url->isLocalFile()) {
            const std::string path = url->toLocalFile().toStdString();
            if (std::any_of(m_items.begin(), m_items.end(), [&](const ShelfItem& i) { return i.path == path; }))
                continue;
            item.kind = ShelfItem::Kind::file;
            item.path = path;
        } else {
            const std::string text = url->toString(QUrl::FullyEncoded).toStdString();
            if (std::any_of(m_items.begin(), m_items.end(), [&](const ShelfItem& i) { return i.text == text; }))
                continue;
            item.kind = ShelfItem::Kind::link;
            item.text = text;
        }
        m_items.insert(m_items.begin(), std::move(item));
        ++count;
    }
    finish(count);
}

void Shelf::add(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.isEmpty())
        return;
    const std::string words = trimmed.toStdString();
    if (ShelfItem::kindFor(words) == ShelfItem::Kind::link) {
        add(std::vector<QUrl>{QUrl(trimmed, QUrl::StrictMode)});
        return;
    }
    ShelfItem item;
    item.id = QUuid::createUuid();
    item.kind = ShelfItem::Kind::text;
    item.text = words;
    item.added = m_loop.now();
    m_items.insert(m_items.begin(), std::move(item));
    finish(1);
}

void Shelf::add(const QImage& image) {
    const std::string png = pngBytesOf(image);
    if (png.empty())
        return;
    std::error_code ignored;
    fs::create_directories(m_drops, ignored);
    // Written whole under a name of its own, then moved to the first free name without replacing
    // anything: two pictures in one second both stay.
    const fs::path incoming = m_drops / (std::string(kIncoming) + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    if (!base::writeFileAtomically(incoming, png))
        return;
    const std::string name = imageName(m_loop.now());
    const std::vector<ShelfItem> before = m_items;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const fs::path target = base::freeName(m_drops, name);
        // Listed before the picture takes its name: a kill in between leaves only the hidden
        // incoming file, which the next start sweeps, and an item whose file is missing, which the
        // next read drops. Never a picture that nothing lists.
        ShelfItem item;
        item.id = QUuid::createUuid();
        item.kind = ShelfItem::Kind::file;
        item.path = target.string();
        item.added = m_loop.now();
        m_items.insert(m_items.begin(), std::move(item));
        if (m_items.size() > limit)
            m_items.resize(limit);
        save();
        const auto moved = base::renameNoReplace(incoming, target);
        if (moved) {
            changed();
            if (onAdd)
                onAdd(1);
            return;
        }
        m_items = before;
        if (moved.error().code != EEXIST)
            break;
    }
    save();
    fs::remove(incoming, ignored);
}

bool Shelf::accept(const QMimeData& dropped) {
    std::weak_ptr<int> alive = m_alive;
    // Read now: the drop's data is gone once the drop event ends. A list of addresses none of
    // which the shelf can keep is refused, not taken as its text.
    if (dropped.hasUrls()) {
        std::vector<QUrl> urls;
        for (const QUrl& url : dropped.urls())
            if (shelfUsable(url))
                urls.push_back(url);
        if (urls.empty())
            return false;
        m_loop.post([this, alive, urls = std::move(urls)] {
            if (!alive.expired())
                add(urls);
        });
        return true;
    }
    if (dropped.hasImage()) {
        const QImage image = qvariant_cast<QImage>(dropped.imageData());
        if (!image.isNull()) {
            m_loop.post([this, alive, image] {
                if (!alive.expired())
                    add(image);
            });
            return true;
        }
    }
    if (dropped.hasText()) {
        m_loop.post([this, alive, text = dropped.text().toStdString()] {
            if (!alive.expired())
                add(text);
        });
        return true;
    }
    return false;
}

void Shelf::finish(int count) {
    if (count < 1)
        return;
    // The oldest go from the list; their files stay on disk.
    if (m_items.size() > limit)
        m_items.resize(limit);
    save();
    changed();
    if (onAdd)
        onAdd(count);
}

// --- the items' actions

void Shelf::open(const ShelfItem& item) {
    if (item.kind == ShelfItem::Kind::text) {
        copy(item);
        return;
    }
    const std::optional<QUrl> url = item.url();
    if (!url)
        return;
    if (m_hooks.open)
        m_hooks.open(*url);
}

void Shelf::copy(const ShelfItem& item) {
    ClipItem clip;
    clip.id = ClipItem::newID();
    if (item.kind == ShelfItem::Kind::file) {
        if (!item.path)
            return;
        clip.kind = ClipItem::Kind::files;
        clip.files = std::vector<std::string>{*item.path};
    } else {
        clip.kind = item.kind == ShelfItem::Kind::link ? ClipItem::Kind::link : ClipItem::Kind::text;
        clip.text = item.text.value_or(std::string());
    }
    if (m_hooks.write)
        m_hooks.write(clip);
}

void Shelf::reveal(const std::optional<std::vector<ShelfItem>>& items) {
    std::vector<fs::path> paths;
    for (const ShelfItem& item : items ? *items : m_items)
        if (item.kind == ShelfItem::Kind::file && item.path)
            paths.emplace_back(*item.path);
    if (!paths.empty() && m_hooks.reveal)
        m_hooks.reveal(paths);
}

namespace {

const Phrase kNoShareService{"KDE Connect isn’t running: nothing sends to phones nearby",
                             "KDE Connect не запущен: отправлять на телефоны рядом нечем",
                             "KDE Connect не запущено: надсилати на телефони поруч нічим",
                             "KDE Connect n’est pas lancé : rien n’envoie aux téléphones à proximité"};
const Phrase kNoDeviceInReach{"No paired device is in reach of KDE Connect",
                              "Ни одного сопряжённого устройства нет в зоне KDE Connect",
                              "Жодного спареного пристрою немає в зоні KDE Connect",
                              "Aucun appareil associé n’est à portée de KDE Connect"};
const Phrase kSentTo{"Sent to %@", "Отправлено на %@", "Надіслано на %@", "Envoyé à %@"};
const Phrase kNotSent{"%@ didn’t take it", "%@ не принял отправку", "%@ не прийняв надсилання", "%@ ne l’a pas accepté"};

std::string filled(const Phrase& phrase, const std::string& value) {
    std::string text(phrase.text());
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// How a share went, as the island tells it.
IslandNotice shareNotice(bool ok, std::string title) {
    IslandNotice notice(ok ? "dot.radiowaves.left.and.right" : "exclamationmark.triangle.fill",
                        ok ? Palette::accent() : Palette::warning(), std::move(title));
    notice.style = ok ? IslandNotice::Style::success : IslandNotice::Style::warning;
    return notice;
}

} // namespace

std::vector<IslandNotice> Shelf::shareNotices(const std::string& device) {
    return {shareNotice(false, std::string(kNoShareService.text())), shareNotice(false, std::string(kNoDeviceInReach.text())),
            shareNotice(true, filled(kSentTo, device)), shareNotice(false, filled(kNotSent, device))};
}

std::string Shelf::shareNearbyMissing() const {
    if (!m_hooks.nearby)
        return {};
    const auto devices = m_hooks.nearby->devices();
    if (!devices)
        return std::string(kNoShareService.text());
    return devices->empty() ? std::string(kNoDeviceInReach.text()) : std::string();
}

void Shelf::airDrop(const std::optional<std::vector<ShelfItem>>& items) {
    if (!m_hooks.nearby)
        return;
    std::vector<std::string> urls;
    for (const ShelfItem& item : items ? *items : m_items) {
        if (item.kind == ShelfItem::Kind::file && item.path)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(*item.path)).toString(QUrl::FullyEncoded).toStdString());
        else if (item.kind == ShelfItem::Kind::link && item.text)
            urls.push_back(*item.text);
    }
    if (urls.empty())
        return;
    const auto devices = m_hooks.nearby->devices();
    const auto tell = [this](bool ok, std::string title) {
        if (m_hooks.notify)
            m_hooks.notify(shareNotice(ok, std::move(title)));
    };
    if (!devices || devices->empty()) {
        tell(false, std::string((devices ? kNoDeviceInReach : kNoShareService).text()));
        return;
    }
    // The first device in reach: with one phone paired, as most have, it is the one meant.
    const NearbyDevice& device = devices->front();
    bool sent = true;
    for (const std::string& url : urls)
        sent = m_hooks.nearby->send(device.id, url) && sent;
    tell(sent, filled(sent ? kSentTo : kNotSent, device.name));
}

QMimeData* Shelf::provider(const ShelfItem& item) {
    auto* mime = new QMimeData;
    switch (item.kind) {
    case ShelfItem::Kind::text:
        mime->setText(QString::fromStdString(item.text.value_or(std::string())));
        break;
    case ShelfItem::Kind::link:
        if (const auto url = item.url())
            mime->setUrls({*url});
        break;
    case ShelfItem::Kind::file: {
        std::error_code error;
        if (item.path && fs::exists(*item.path, error))
            mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(*item.path))});
        break;
    }
    }
    return mime;
}

// --- removal

bool Shelf::owns(const std::string& path) const {
    if (path.empty())
        return false;
    const fs::path written = fs::path(path).lexically_normal();
    if (!written.is_absolute() || !shelfInside(written, m_drops.lexically_normal()))
        return false;
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(m_drops, error);
    if (error)
        return false;
    const fs::path resolved = fs::weakly_canonical(written, error);
    return !error && shelfInside(resolved, folder);
}

void Shelf::deleteOwned(const ShelfItem& item) {
    if (!item.path || !owns(*item.path))
        return;
    // Only a file: a folder that found its way in is left alone.
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(*item.path, error)))
        return;
    fs::remove(*item.path, error);
}

void Shelf::remove(const QUuid& id) {
    const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ShelfItem& i) { return i.id == id; });
    if (found == m_items.end())
        return;
    const ShelfItem item = *found;
    std::erase_if(m_items, [&](const ShelfItem& i) { return i.id == id; });
    deleteOwned(item);
    save();
    changed();
}

void Shelf::clear() {
    for (const ShelfItem& item : m_items)
        deleteOwned(item);
    m_items.clear();
    save();
    changed();
}

// --- the index file

JSONValue Shelf::json(const ShelfItem& item) {
    JSONObject object;
    object.set("id", JSONValue(item.id.toString(QUuid::WithoutBraces).toUpper().toStdString()));
    object.set("kind", JSONValue(shelfKindName(item.kind)));
    if (item.path)
        object.set("path", JSONValue(*item.path));
    if (item.text)
        object.set("text", JSONValue(*item.text));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(item.added.time_since_epoch()).count();
    object.set("added", JSONValue(static_cast<double>(micros) / 1e6 - referenceEpoch));
    return JSONValue(std::move(object));
}

std::optional<ShelfItem> Shelf::fromJSON(const JSONValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const JSONValue* id = value.find("id");
    const JSONValue* kind = value.find("kind");
    const JSONValue* added = value.find("added");
    if (!id || !id->isString() || !kind || !kind->isString() || !added || !added->isNumber())
        return std::nullopt;
    ShelfItem item;
    item.id = QUuid::fromString(QString::fromStdString(*id->asString()));
    const auto parsedKind = shelfKindNamed(*kind->asString());
    const double seconds = *added->asNumber();
    if (item.id.isNull() || !parsedKind || !std::isfinite(seconds) || std::abs(seconds) > 1e11)
        return std::nullopt;
    item.kind = *parsedKind;
    item.added = base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(std::llround((seconds + referenceEpoch) * 1e6)))));
    for (const auto& [key, field] : {std::pair{"path", &item.path}, std::pair{"text", &item.text}}) {
        const JSONValue* found = value.find(key);
        if (!found)
            continue;
        if (!found->isString())
            return std::nullopt;
        *field = *found->asString();
    }
    return item;
}

std::string Shelf::imageName(base::WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H.%M.%S", &utc);
    return std::string("Image ") + stamp + ".png";
}

void Shelf::load() {
    const auto text = base::readRegularFile(indexPath());
    if (!text)
        return;
    const auto parsed = JSONValue::parse(*text);
    const JSONArray* list = parsed ? parsed->asArray() : nullptr;
    bool damaged = list == nullptr;
    std::vector<ShelfItem> items;
    std::set<QUuid> seen;
    if (list) {
        for (const JSONValue& element : *list) {
            std::optional<ShelfItem> item = fromJSON(element);
            if (!item || !seen.insert(item->id).second) {
                damaged = true;
                continue;
            }
            std::error_code error;
            if (item->kind == ShelfItem::Kind::file && !fs::exists(item->path.value_or(std::string()), error))
                continue;
            items.push_back(std::move(*item));
        }
    }
    // The next save writes only what read: the file as it was stays beside it.
    if (damaged)
        (void)base::setAside(indexPath(), base::SystemClock::shared());
    m_items = std::move(items);
}

void Shelf::sweep() {
    m_lastSweep = m_loop.now();
    const base::Clock& clock = base::SystemClock::shared();
    // The index lives among other stores' files: only its own temporaries.
    base::SweepReport report = base::sweepTemporariesOf(indexPath(), clock);
    if (!report.error) {
        // The drops folder holds what other features made for the shelf too: only the pictures this
        // program was shelving when it died, and the writer's temporaries of those.
        base::SweepRules drops;
        auto incoming = [](const std::string& name) { return name.starts_with(kIncoming); };
        drops.temporaryOf = incoming;
        drops.unlisted = incoming;
        report = base::sweepFolder(m_drops, drops, clock);
    }
    if (report.error)
        std::fprintf(stderr, "PELMORA: the shelf's folders were not swept: %s\n", report.error->description.c_str());
}

void Shelf::save() {
    if (m_loop.now() - m_lastSweep >= kSweepInterval)
        sweep();
    std::error_code ignored;
    fs::create_directories(m_directory, ignored);
    // The keys in the order of the fields, as the history writes its own.
    std::vector<std::string> entries;
    entries.reserve(m_items.size());
    for (const ShelfItem& item : m_items) {
        const JSONValue value = json(item);
        std::vector<std::pair<std::string_view, JSONValue>> members;
        for (const char* key : {"id", "kind", "path", "text", "added"})
            if (const JSONValue* member = value.find(key))
                members.emplace_back(key, *member);
        entries.push_back(ClipJSON::object(members));
    }
    (void)base::writeFileAtomically(indexPath(), ClipJSON::array(entries));
}

} // namespace pelmora
