// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardHistory.h"

#include "clipboard/ClipPhrases.h"
#include "island/FeatureHub.h"
#include "platform/InputTap.h"
#include "platform/kit/Palette.h"
#include "platform/PlatformHosts.h"

#include "host/DesktopEntries.h"

#include <Base/Files.h>
#include <Base/FolderSweep.h>
#include <Base/Memory.h>

#include <QBuffer>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace pelmora {

namespace {
// A copy of this many bytes or more leaves free pages worth giving back once its entry is made.
constexpr std::size_t kBigCopy = std::size_t(1) << 20;
} // namespace

// One worker thread for every file the history writes or deletes, in the order they were
// queued: a deletion never overtakes the write of the same entry, nor a save an older save.
// Copies come seldom: the worker starts with the first file and leaves when none came for a while.
class HistoryFileQueue {
public:
    HistoryFileQueue() = default;
    ~HistoryFileQueue() {
        drain();
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void post(std::function<void()> work) {
        std::unique_lock lock(m_mutex);
        m_work.push_back(std::move(work));
        if (m_running) {
            lock.unlock();
            m_wake.notify_all();
            return;
        }
        if (m_thread.joinable())
            m_thread.join(); // it left for want of work: nothing more to do under the lock
        m_thread = std::thread([this] { run(); });
        m_running = true;
    }
    void drain() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_work.empty() && !m_busy; });
    }
    std::atomic<int> saves{0};

private:
    void run() {
        ::pthread_setname_np(::pthread_self(), "clipboard-files");
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopping || !m_work.empty(); });
                if (m_work.empty()) {
                    m_running = false;
                    return;
                }
                work = std::move(m_work.front());
                m_work.pop_front();
                m_busy = true;
            }
            work();
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_work;
    bool m_busy = false, m_stopping = false;
    bool m_running = false; // a worker is on its way or waiting for work
    std::thread m_thread;   // the last worker started; joined before the next starts
};

namespace {

constexpr mode_t kPrivateFile = 0600;

QString qText(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The character count (grapheme clusters) and, when there are more than `limit`, where the
// first `limit` end in the UTF-16 text.
std::pair<std::size_t, qsizetype> graphemes(const QString& text, std::size_t limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    qsizetype cut = text.size();
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit)
            cut = finder.position();
    }
    return {count, cut};
}

// The longest beginning of at most `end` bytes of UTF-8 that ends between characters.
std::size_t characterEnd(std::string_view bytes, std::size_t end) {
    end = std::min(end, bytes.size());
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        const auto lead = static_cast<unsigned char>(bytes[end - back]);
        if ((lead & 0xC0) == 0x80)
            continue;
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        return length > back ? end - back : end;
    }
    return end;
}

std::vector<std::string> localFiles(const std::string& uriList) {
    std::vector<std::string> paths;
    for (const QString& line : qText(uriList).split(QLatin1Char('\n'))) {
        const QString uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith(QLatin1Char('#')))
            continue;
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

// Whether a file name is one of the history's payloads: "<ID>.<png|txt|rtf|html>", the id an
// upper-case UUID; its id, else nothing.
std::optional<std::string> payloadID(const std::string& name) {
    const auto dot = name.find('.');
    if (dot != 36)
        return std::nullopt;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension != "png" && extension != "txt" && extension != "rtf" && extension != "html")
        return std::nullopt;
    for (std::size_t i = 0; i < dot; ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    return name.substr(0, dot);
}

std::string pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

// The entries of an index, each read on its own: one that does not read is left out and reading
// stops where the text is cut off. `whole` says whether everything read; `lost` counts the
// entries seen that did not read (one cut off counts), none when not even the list was found.
std::vector<ClipItem> readIndex(const std::string& text, bool& whole, std::optional<std::size_t>& lost) {
    std::vector<ClipItem> items;
    whole = false;
    lost.reset();
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            ++at;
    };
    skipSpace();
    if (at >= text.size() || text[at] != '[')
        return items;
    ++at;
    lost = 0;
    bool damaged = false;
    for (;;) {
        skipSpace();
        if (at >= text.size())
            break;
        if (text[at] == ']') {
            ++at;
            skipSpace();
            whole = !damaged && at == text.size();
            return items;
        }
        if (text[at] != '{') {
            ++*lost;
            break;
        }
        // The object's extent: braces outside strings, escapes skipped.
        const std::size_t begin = at;
        int depth = 0;
        bool inString = false;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (inString) {
                if (c == '\\')
                    ++at;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    ++at;
                    break;
                }
            }
        }
        if (depth != 0) {
            ++*lost;
            break;
        }
        auto parsed = ostrel::JSONValue::parse(std::string_view(text).substr(begin, at - begin));
        std::optional<ClipItem> item = parsed ? ClipItem::fromJSON(*parsed) : std::nullopt;
        const bool duplicate = item && std::any_of(items.begin(), items.end(),
                                                   [&](const ClipItem& kept) { return kept.id == item->id; });
        if (item && !duplicate) {
            items.push_back(std::move(*item));
        } else {
            damaged = true;
            ++*lost;
        }
        skipSpace();
        if (at < text.size() && text[at] == ',')
            ++at;
    }
    return items;
}

// What the count beside the index says: the entries at the last save and the pinned ones' ids.
struct LastCount {
    std::optional<std::size_t> entries; // none: no count, or one that does not read
    std::vector<std::string> pinned;
};

std::string countText(const std::vector<ClipItem>& items) {
    ostrel::JSONArray pinned;
    for (const ClipItem& item : items)
        if (item.pinned)
            pinned.emplace_back(item.id);
    return ClipJSON::object({{"entries", ostrel::JSONValue(static_cast<std::int64_t>(items.size()))},
                             {"pinned", ostrel::JSONValue(std::move(pinned))}});
}

LastCount readCount(const std::filesystem::path& file) {
    LastCount last;
    const auto text = base::readRegularFile(file, false);
    if (!text)
        return last;
    const auto json = ostrel::JSONValue::parse(*text);
    if (!json || !json->isObject())
        return last;
    const auto entries = (*json)["entries"].asInt();
    if (!entries || *entries < 0)
        return last;
    last.entries = static_cast<std::size_t>(*entries);
    if (const ostrel::JSONArray* ids = (*json)["pinned"].asArray())
        for (const auto& id : *ids)
            if (const std::string* value = id.asString())
                last.pinned.push_back(*value);
    return last;
}

} // namespace

const std::set<std::string, std::less<>>& ClipboardHistory::concealed() {
    static const std::set<std::string, std::less<>> names{
        "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "org.nspasteboard.AutoGeneratedType",
        "com.agilebits.onepassword",      "com.typeit4me.clipping",         "Pasteboard generator type",
        "com.bitwarden.desktop",          "net.antelle.keeweb",             "de.petermaurer.TransientPasteboardType"};
    return names;
}

const std::set<std::string, std::less<>>& ClipboardHistory::ignoredApps() {
    static const std::set<std::string, std::less<>> ids{
        "com.1password.1password", "com.agilebits.onepassword7", "com.agilebits.onepassword-osx",
        "com.bitwarden.desktop", "org.keepassxc.keepassxc", "com.apple.keychainaccess", "com.apple.Passwords",
        "com.lastpass.LastPass", "com.dashlane.dashlanephonefinal",
        // The desktop entries of password managers on Linux.
        "org.keepassxc.KeePassXC", "keepassxc", "keepass2", "KeePass", "bitwarden", "Bitwarden", "1password",
        "1Password", "keeweb", "KeeWeb", "enpass", "Enpass", "org.gnome.seahorse.Application", "seahorse",
        "org.gnome.World.Secrets", "org.gnome.PasswordSafe", "org.kde.kwalletmanager5", "org.kde.kwalletmanager",
        "kwalletmanager5", "proton-pass", "me.proton.Pass", "gopass-ui", "qtpass", "org.qtpass.QtPass"};
    return ids;
}

std::filesystem::path ClipboardHistory::folderIn(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "Clipboard";
}

ClipboardHistory::ClipboardHistory(RunLoop& loop, Pasteboard& board, std::filesystem::path folder, Hooks hooks)
    : m_loop(loop), m_board(board), m_folder(std::move(folder)), m_hooks(std::move(hooks)),
      m_lastChange(board.changeCount()), m_files(std::make_unique<HistoryFileQueue>()) {
    if (!m_hooks.frontApp)
        m_hooks.frontApp = []() -> std::optional<FrontApp> {
            const auto& workspace = platformHosts().workspace;
            if (!workspace)
                return std::nullopt;
            for (const auto& app : workspace->runningApplications())
                if (app.active)
                    return FrontApp{app.bundleID, app.name};
            return std::nullopt;
        };
    if (!m_hooks.ownerApp)
        m_hooks.ownerApp = &ClipboardHistory::appOf;
    if (!m_hooks.notify)
        m_hooks.notify = [](IslandNotice notice) {
            if (FeatureHub* hub = FeatureHub::shared())
                hub->notify(std::move(notice));
        };
    if (!m_hooks.paste)
        m_hooks.paste = [](std::function<void()> sent) {
            Keys::whenModifiersReleased([sent = std::move(sent)] {
                Keys::paste();
                if (sent)
                    sent();
            });
        };
}

ClipboardHistory::~ClipboardHistory() = default;

std::optional<ClipboardHistory::FrontApp> ClipboardHistory::appOf(const Pasteboard::Owner& owner) {
    if (owner.pid)
        if (const auto& workspace = platformHosts().workspace)
            for (const auto& app : workspace->runningApplications())
                if (app.pid == *owner.pid)
                    return FrontApp{app.bundleID, app.name};
    // A program without windows of its own in the list (xclip, a script's helper): named here.
    static DesktopEntries entries(DesktopEntries::dataDirsFromEnvironment(), DesktopEntries::languageFromEnvironment());
    entries.refresh();
    FrontApp app;
    if (auto entry = entries.match(owner.instance, owner.className, owner.executable)) {
        app.id = entry->id;
        if (!entry->name.empty())
            app.name = entry->name;
    }
    if (!app.name && !owner.className.empty())
        app.name = owner.className;
    if (!app.name && !owner.program.empty())
        app.name = owner.program;
    if (!app.id && !app.name)
        return std::nullopt;
    return app;
}

std::filesystem::path ClipboardHistory::file(const std::string& id, std::string_view extension) const {
    return m_folder / (id + "." + std::string(extension));
}

// --- life

void ClipboardHistory::start() {
    load();
    if (running())
        return;
    m_lastChange = m_board.changeCount();
    ++m_generation;
    std::weak_ptr<int> alive = m_alive;
    // A clipboard that tells of its changes needs no timer waking the program while nothing is copied.
    m_watch = m_board.watch([this, alive] {
        if (!alive.expired())
            poll();
    });
    if (!m_watch)
        m_poll = Timer(m_loop, m_loop.every(pollInterval, [this, alive] {
                           if (!alive.expired())
                               poll();
                       }));
}

void ClipboardHistory::stop() {
    m_poll.cancel();
    m_watch.reset();
}

void ClipboardHistory::resync() {
    m_lastChange = m_board.changeCount();
    ++m_generation;
}

void ClipboardHistory::pauseRecording(bool pause) {
    paused = pause;
    if (!pause)
        resync();
}

void ClipboardHistory::preview(std::vector<ClipItem> items) {
    m_loaded = true;
    m_items = std::move(items);
    changed();
}

// --- recording

std::uint64_t ClipboardHistory::sample(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    const std::size_t n = bytes.size();
    const std::size_t step = std::max<std::size_t>(1, n / 4096);
    for (std::size_t i = 0; i < n; i += step) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

std::vector<std::string> ClipboardHistory::wanted(const std::vector<std::string>& types) {
    auto offers = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    std::vector<std::string> chosen;
    if (offers(marker))
        return chosen;
    for (const auto& type : types)
        if (concealed().contains(type))
            return chosen;
    // The hint first: a copy it marks secret is dropped whatever else came with it.
    if (offers(passwordHint))
        chosen.emplace_back(passwordHint);
    if (offers(Pasteboard::uriList))
        chosen.emplace_back(Pasteboard::uriList);
    const bool text = offers(Pasteboard::text);
    if (text)
        chosen.emplace_back(Pasteboard::text);
    if (offers(Pasteboard::png))
        chosen.emplace_back(Pasteboard::png);
    else if (offers(Pasteboard::tiff))
        chosen.emplace_back(Pasteboard::tiff);
    if (text && offers(Pasteboard::rtf))
        chosen.emplace_back(Pasteboard::rtf);
    else if (text && offers(Pasteboard::html))
        chosen.emplace_back(Pasteboard::html);
    return chosen;
}

bool ClipboardHistory::skipped(const Pasteboard::Contents& contents) {
    if (contents.offers(marker))
        return true;
    for (const auto& type : contents.types)
        if (concealed().contains(type))
            return true;
    if (contents.offers(passwordHint)) {
        // Read as text, the hint that a password manager gives its copies.
        const std::string* hint = contents.find(passwordHint);
        return !hint || qText(*hint).trimmed().compare(QLatin1String("secret"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

std::optional<ClipItem> ClipboardHistory::entryFrom(const Pasteboard::Contents& contents, ClipItem::Date now) {
    ClipItem item;
    item.id = ClipItem::newID();
    item.date = now;
    if (const std::string* uris = contents.find(Pasteboard::uriList)) {
        auto paths = localFiles(*uris);
        if (!paths.empty()) {
            item.kind = ClipItem::Kind::files;
            item.signature = "f:";
            for (std::size_t i = 0; i < paths.size(); ++i)
                item.signature += (i ? "|" : "") + paths[i];
            item.files = std::move(paths);
            return item;
        }
    }
    const bool picture = contents.offers(Pasteboard::png) || contents.offers(Pasteboard::tiff);
    const std::string* string = contents.find(Pasteboard::text);
    if (string && (!picture || !string->empty())) {
        // Bytes that are no UTF-8 are kept as the replacement character, so the index stays text.
        const QString text = qText(*string);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        const std::string utf8 = text.toStdString();
        item.kind = ClipClassify::kind(trimmed.toStdString());
        item.signature =
            "t:" + std::to_string(graphemes(text, textLimit).first) + ":" + std::to_string(sample(utf8));
        item.text = utf8;
        return item;
    }
    if (picture) {
        const std::string* data = contents.find(Pasteboard::png);
        if (!data)
            data = contents.find(Pasteboard::tiff);
        if (!data || data->empty())
            return std::nullopt;
        item.kind = ClipItem::Kind::image;
        item.signature = "i:" + std::to_string(data->size()) + ":" + std::to_string(sample(*data));
        return item;
    }
    return std::nullopt;
}

void ClipboardHistory::poll() {
    if (paused)
        return;
    const std::int64_t count = m_board.changeCount();
    if (count == m_lastChange || m_reading)
        return;
    m_lastChange = count;
    m_reading = true;
    const std::uint64_t generation = m_generation;
    std::weak_ptr<int> alive = m_alive;
    m_board.read(
        &ClipboardHistory::wanted,
        [this, alive, generation](std::optional<Pasteboard::Contents> contents) {
        if (alive.expired())
            return;
        m_reading = false;
        // A change told while this read ran was passed over; no poll comes to find it later.
        if (m_watch && m_board.changeCount() != m_lastChange)
            m_loop.post([this, alive] {
                if (!alive.expired())
                    poll();
            });
        // Our own write or a pause came while the owner answered: what was read is not the copy.
        if (paused || generation != m_generation)
            return;
        received(std::move(contents));
        },
        itemLimit);
}

void ClipboardHistory::received(std::optional<Pasteboard::Contents> contents) {
    if (!contents || skipped(*contents))
        return;
    if (contents->refused) {
        // Too large to take at all: nothing of it is read or kept.
        if (m_hooks.notify) {
            IslandNotice notice("doc.on.clipboard", Palette::warning(), std::string(ClipPhrases::notKept.text()));
            notice.detail = ClipPhrases::tooLarge(static_cast<long long>((*contents->refused + (1 << 20) - 1) >> 20),
                                                  static_cast<long long>(Pasteboard::wholeLimit >> 20));
            notice.style = IslandNotice::Style::info;
            notice.duration = 4.0;
            m_hooks.notify(std::move(notice));
        }
        return;
    }
    // A copy larger than an entry may hold keeps its beginning, cut between characters; its rich
    // form, which cannot be cut, is left out. The clipboard gave no more than that beginning.
    bool cut = false;
    if (auto found = contents->data.find(Pasteboard::text);
        found != contents->data.end() && (contents->wasCut(Pasteboard::text) || found->second.size() > itemLimit)) {
        found->second.resize(characterEnd(found->second, itemLimit));
        found->second.shrink_to_fit();
        cut = true;
    }
    for (std::string_view rich : {Pasteboard::rtf, Pasteboard::html})
        if (auto found = contents->data.find(rich);
            found != contents->data.end() && (contents->wasCut(rich) || found->second.size() > itemLimit))
            contents->data.erase(found);
    // Credited to the program that copied; the one in front may be another (the panel itself,
    // while xclip copies from a terminal's script).
    std::optional<FrontApp> front;
    if (contents->owner && contents->owner->known())
        front = m_hooks.ownerApp ? m_hooks.ownerApp(*contents->owner) : std::nullopt;
    else if (m_hooks.frontApp)
        front = m_hooks.frontApp();
    if (front && front->id && ignoredApps().contains(*front->id))
        return;
    const ClipItem::Date now = std::chrono::time_point_cast<ClipItem::Date::duration>(m_loop.now());
    std::size_t bytes = 0;
    for (const auto& [type, data] : contents->data)
        bytes += data.size();
    // The copies of a big copy made on its way to an entry leave free pages in the heaps: given back.
    const bool big = bytes >= kBigCopy;
    if (!prepareAside) {
        if (auto prepared = prepare(*contents, now))
            commit(std::move(*prepared), front, cut);
        contents.reset();
        if (big)
            base::releaseFreePages();
        return;
    }
    // Decoding a picture and counting a long text's characters take time in proportion to the
    // copy: they run on the worker, and the entry joins the list when they are done.
    std::weak_ptr<int> alive = m_alive;
    m_files->post([this, alive, &loop = m_loop, contents = std::move(*contents), now, front, cut, big] {
        auto prepared = std::make_shared<std::optional<PreparedCopy>>(prepare(contents, now));
        loop.post([this, alive, prepared, front, cut, big] {
            if (alive.expired())
                return;
            if (*prepared)
                commit(std::move(**prepared), front, cut);
            // On the worker after this task is gone with the copy it held, and after the payload.
            if (big)
                m_files->post([] { base::releaseFreePages(); });
        });
    });
}

std::optional<ClipboardHistory::PreparedCopy> ClipboardHistory::prepare(const Pasteboard::Contents& contents,
                                                                        ClipItem::Date now) {
    std::optional<ClipItem> item = entryFrom(contents, now);
    if (!item)
        return std::nullopt;
    PreparedCopy prepared;
    switch (item->kind) {
    case ClipItem::Kind::text:
    case ClipItem::Kind::link:
    case ClipItem::Kind::color: {
        const QString text = QString::fromStdString(*item->text);
        const auto [count, cut] = graphemes(text, textLimit);
        if (count > textLimit) {
            prepared.longText = std::move(*item->text);
            item->text = text.left(cut).toStdString();
            item->longText = true;
        }
        if (item->kind == ClipItem::Kind::text) {
            if (const std::string* rtf = contents.find(Pasteboard::rtf); rtf && !rtf->empty()) {
                item->rich = "rtf";
                prepared.rich = *rtf;
            } else if (const std::string* html = contents.find(Pasteboard::html); html && !html->empty()) {
                item->rich = "html";
                prepared.rich = *html;
            }
        }
        break;
    }
    case ClipItem::Kind::image: {
        const std::string* png = contents.find(Pasteboard::png);
        const std::string* data = png ? png : contents.find(Pasteboard::tiff);
        if (!data || !prepared.picture.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<int>(data->size())) ||
            prepared.picture.isNull())
            return std::nullopt;
        item->width = prepared.picture.width();
        item->height = prepared.picture.height();
        if (png)
            prepared.png = *png;
        else
            prepared.pictureBytes = data->size();
        break;
    }
    case ClipItem::Kind::files:
        break;
    }
    prepared.item = std::move(*item);
    return prepared;
}

void ClipboardHistory::commit(PreparedCopy prepared, const std::optional<FrontApp>& front, bool cut) {
    ClipItem& item = prepared.item;
    if (front) {
        item.appID = front->id;
        item.appName = front->name;
    }
    insert(std::move(prepared));
    if (cut && m_hooks.notify) {
        IslandNotice notice("doc.on.clipboard", Palette::warning(), std::string(ClipPhrases::keptBeginning.text()));
        notice.detail = ClipPhrases::megabytes(static_cast<long long>(itemLimit >> 20));
        notice.style = IslandNotice::Style::info;
        notice.duration = 3.0;
        m_hooks.notify(std::move(notice));
    }
}

void ClipboardHistory::insert(PreparedCopy prepared) {
    ClipItem item = std::move(prepared.item);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].signature != item.signature)
            continue;
        if (item.appID)
            m_items[i].appID = item.appID;
        if (item.appName)
            m_items[i].appName = item.appName;
        moveToFront(i, item.date);
        return;
    }
    if (item.longText)
        writePayload(item.id, "txt", std::move(prepared.longText));
    if (item.rich)
        writePayload(item.id, *item.rich, std::move(prepared.rich));
    if (item.kind == ClipItem::Kind::image) {
        if (!prepared.png.empty()) {
            writePayload(item.id, "png", std::move(prepared.png));
        } else {
            std::filesystem::path path = file(item.id, "png");
            // Its size as PNG is known only once written; the picture's own bytes stand for it.
            m_payloadBytes[item.id] += prepared.pictureBytes;
            m_files->post([path, picture = prepared.picture] {
                const std::string bytes = pngBytes(picture);
                if (!bytes.empty())
                    (void)base::writeFileAtomically(path, bytes, kPrivateFile);
            });
        }
        m_images[item.id] = prepared.picture;
    }
    m_items.insert(m_items.begin(), std::move(item));
    trim();
    capFolder();
    scheduleSave();
    changed();
}

void ClipboardHistory::capFolder() {
    std::uintmax_t total = 0;
    for (const auto& [id, bytes] : m_payloadBytes)
        total += bytes;
    // The newest entry stays, whatever its size: it is what the person just copied.
    while (total > folderLimit && m_items.size() > 1) {
        auto oldest = std::find_if(m_items.rbegin(), m_items.rend() - 1, [this](const ClipItem& item) {
            return !item.pinned && m_payloadBytes.contains(item.id);
        });
        if (oldest == m_items.rend() - 1)
            return;
        total -= m_payloadBytes[oldest->id];
        const ClipItem gone = *oldest;
        m_items.erase(std::next(oldest).base());
        removeFiles(gone);
    }
}

void ClipboardHistory::trim() {
    std::vector<ClipItem> kept = ClipHistoryRules::trimmed(m_items, limit);
    if (kept.size() == m_items.size())
        return;
    std::set<std::string> keptIDs;
    for (const auto& item : kept)
        keptIDs.insert(item.id);
    std::vector<ClipItem> dropped;
    for (const auto& item : m_items)
        if (!keptIDs.contains(item.id))
            dropped.push_back(item);
    m_items = std::move(kept);
    for (const auto& item : dropped)
        removeFiles(item);
}

void ClipboardHistory::moveToFront(std::size_t index, ClipItem::Date date) {
    ClipItem item = std::move(m_items[index]);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    item.date = date;
    m_items.insert(m_items.begin(), std::move(item));
    scheduleSave();
    changed();
}

// --- putting back

void ClipboardHistory::write(const ClipItem& item, bool plain) {
    Pasteboard::Items out;
    switch (item.kind) {
    case ClipItem::Kind::image:
        if (auto picture = image(item)) {
            std::string bytes = pngBytes(*picture);
            if (!bytes.empty())
                out.emplace_back(Pasteboard::png, std::move(bytes));
        }
        break;
    case ClipItem::Kind::files: {
        std::string uris;
        for (const auto& path : item.files.value_or(std::vector<std::string>()))
            uris += QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString() + "\r\n";
        out.emplace_back(Pasteboard::uriList, std::move(uris));
        break;
    }
    default: {
        if (!plain && item.rich && (*item.rich == "rtf" || *item.rich == "html"))
            if (auto data = base::readRegularFile(file(item.id, *item.rich)))
                out.emplace_back(*item.rich == "rtf" ? Pasteboard::rtf : Pasteboard::html, std::move(*data));
        out.emplace_back(Pasteboard::text, fullText(item));
        break;
    }
    }
    out.emplace_back(marker, std::string());
    m_board.write(out);
    resync();
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == item.id) {
            if (i > 0)
                moveToFront(i, std::chrono::time_point_cast<ClipItem::Date::duration>(m_loop.now()));
            break;
        }
}

void ClipboardHistory::paste(const ClipItem& item, bool plain) {
    write(item, plain);
    m_hooks.paste(nullptr);
}

void ClipboardHistory::pastePlain() {
    std::weak_ptr<int> alive = m_alive;
    m_board.read(
        [](const std::vector<std::string>& types) {
            std::vector<std::string> chosen;
            if (std::find(types.begin(), types.end(), Pasteboard::text) != types.end())
                chosen.emplace_back(Pasteboard::text);
            return chosen;
        },
        [this, alive](std::optional<Pasteboard::Contents> contents) {
            if (alive.expired())
                return;
            const std::string* text = contents ? contents->find(Pasteboard::text) : nullptr;
            if (!text) {
                m_hooks.paste(nullptr);
                return;
            }
            std::function<void()> restore = m_hooks.keepClipboard ? m_hooks.keepClipboard() : nullptr;
            m_board.write({{std::string(Pasteboard::text), qText(*text).toStdString()}, {std::string(marker), {}}});
            resync();
            m_hooks.paste([this, alive, restore = std::move(restore)]() mutable {
                if (!alive.expired() && restore)
                    restoreSoon(std::move(restore));
            });
        });
}

void ClipboardHistory::restoreSoon(std::function<void()> restore) {
    std::weak_ptr<int> alive = m_alive;
    m_restore = Timer(m_loop, m_loop.after(restoreDelay, [this, alive, restore = std::move(restore)] {
                          if (alive.expired())
                              return;
                          restore();
                          // What comes back was the person's already; it is not a new copy.
                          resync();
                      }));
}

// --- pins and removal

void ClipboardHistory::togglePin(const std::string& id) {
    for (auto& item : m_items)
        if (item.id == id) {
            item.pinned = !item.pinned;
            scheduleSave();
            changed();
            return;
        }
}

void ClipboardHistory::remove(const std::string& id) {
    std::vector<ClipItem> gone;
    std::erase_if(m_items, [&](const ClipItem& item) {
        if (item.id != id)
            return false;
        gone.push_back(item);
        return true;
    });
    for (const auto& item : gone)
        removeFiles(item);
    scheduleSave();
    changed();
}

void ClipboardHistory::clear() {
    std::vector<ClipItem> gone;
    std::erase_if(m_items, [&](const ClipItem& item) {
        if (item.pinned)
            return false;
        gone.push_back(item);
        return true;
    });
    for (const auto& item : gone)
        removeFiles(item);
    // Also the payloads a crash left unnamed: "Clear" leaves nothing of what was copied.
    std::set<std::string> kept;
    for (const auto& item : m_items)
        kept.insert(item.id);
    // And what a mend set aside: it holds every text the damaged index held.
    sweep(std::move(kept), true);
    scheduleSave();
    changed();
}

// --- files

std::optional<QImage> ClipboardHistory::image(const ClipItem& item) {
    if (auto cached = m_images.find(item.id); cached != m_images.end())
        return cached->second;
    QImage picture;
    const QString path = QString::fromStdString(file(item.id, "png").string());
    if (!picture.load(path, "PNG") || picture.isNull())
        return std::nullopt;
    m_images[item.id] = picture;
    return picture;
}

std::string ClipboardHistory::fullText(const ClipItem& item) const {
    if (item.longText)
        if (auto whole = base::readRegularFile(file(item.id, "txt")))
            return qText(*whole).toStdString();
    return item.text.value_or(std::string());
}

void ClipboardHistory::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    base::makePrivateFolders(m_folder);
    // The history is the person's alone, also in a folder an older version made.
    ::chmod(m_folder.c_str(), 0700);
    std::error_code error;
    const bool stored = std::filesystem::exists(std::filesystem::symlink_status(indexPath(), error));
    const auto text = stored ? base::readRegularFile(indexPath()) : std::optional<std::string>(std::string("[]"));
    if (!text) {
        // Payloads may belong to entries of an index that did not read: only temporaries go.
        sweep(std::nullopt);
        return;
    }
    bool whole = false;
    std::optional<std::size_t> lost;
    std::vector<ClipItem> items = readIndex(*text, whole, lost);
    // The file as it was stays beside the one written now from what read; one that could not be
    // set aside is not written over.
    const bool setAside = !whole && base::setAside(indexPath(), base::SystemClock::shared()).ok();
    m_items = std::move(items);
    for (const ClipItem& item : m_items)
        for (const char* extension : {"png", "txt", "rtf", "html"}) {
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(file(item.id, extension), error);
            if (!error)
                m_payloadBytes[item.id] += bytes;
        }
    std::set<std::string> kept;
    for (const auto& item : m_items)
        kept.insert(item.id);
    sweep(whole ? std::optional(std::move(kept)) : std::nullopt);
    if (!whole) {
        // An index cut off shows nothing of the entries past the cut: the count of the last save
        // tells how many there were, and which pinned ones.
        const LastCount last = readCount(countPath());
        std::size_t gone = lost.value_or(0);
        std::size_t pinnedGone = 0;
        if (last.entries)
            gone = std::max(gone, *last.entries > m_items.size() ? *last.entries - m_items.size() : 0);
        for (const std::string& id : last.pinned)
            pinnedGone += std::none_of(m_items.begin(), m_items.end(), [&](const ClipItem& item) {
                return item.id == id;
            });
        // At once: with no index beside them, the next start would take every payload for a
        // leftover and the entries that did read would be gone too.
        if (setAside)
            saveNow();
        IslandNotice notice("doc.on.clipboard", Palette::warning(), std::string(ClipPhrases::mended.text()));
        if (!lost && !last.entries)
            notice.detail = std::string(ClipPhrases::nothingRead.text());
        else if (pinnedGone == 0)
            notice.detail = ClipPhrases::entriesLost(static_cast<long long>(gone));
        else
            notice.detail = ClipPhrases::entriesLostPinned(static_cast<long long>(gone),
                                                           static_cast<long long>(std::min(pinnedGone, gone)));
        notice.style = IslandNotice::Style::warning;
        notice.duration = 6.0;
        m_hooks.notify(std::move(notice));
    }
    changed();
}

void ClipboardHistory::scheduleSave() {
    const base::WallTime now = m_loop.now();
    if (!m_save.active() || !m_unsavedSince)
        m_unsavedSince = now;
    // Each change waits the short delay again, but never past the longest wait of the first.
    const auto longest = *m_unsavedSince + saveLongestWait;
    const auto delay = std::min<Duration>(
        saveDelay, std::max<Duration>(Duration::zero(),
                                               std::chrono::duration_cast<Duration>(longest - now)));
    std::weak_ptr<int> alive = m_alive;
    m_save = Timer(m_loop, m_loop.after(delay, [this, alive] {
                       if (alive.expired())
                           return;
                       m_save = Timer();
                       m_unsavedSince.reset();
                       saveNow();
                   }));
}

void ClipboardHistory::sweep(std::optional<std::set<std::string>> kept, bool allCopies) {
    m_lastSweep = m_loop.now();
    m_files->post([folder = m_folder, index = indexPath().filename().string(), kept = std::move(kept), allCopies] {
        base::SweepRules rules;
        rules.setAsideOf = base::temporariesOf({index});
        if (allCopies)
            rules.asideAge = std::chrono::seconds::zero();
        if (kept)
            rules.unlisted = [&kept](const std::string& name) {
                const auto id = payloadID(name);
                return id && !kept->contains(*id);
            };
        const base::SweepReport report = base::sweepFolder(folder, rules, base::SystemClock::shared());
        if (report.error)
            std::fprintf(stderr, "PELMORA: the clipboard history's folder was not swept: %s\n",
                         report.error->description.c_str());
    });
}

void ClipboardHistory::saveNow() {
    // A program left running for days still sweeps, with no timer waking it while nothing is copied.
    if (m_lastSweep && m_loop.now() - *m_lastSweep >= sweepInterval) {
        std::set<std::string> kept;
        for (const auto& item : m_items)
            kept.insert(item.id);
        sweep(std::move(kept));
    }
    m_files->post([items = m_items, path = indexPath(), count = countPath(), files = m_files.get()] {
        std::vector<std::string> entries;
        entries.reserve(items.size());
        for (const auto& item : items)
            entries.push_back(item.jsonText());
        if (!base::writeFileAtomically(path, ClipJSON::array(entries), kPrivateFile))
            return;
        ++files->saves;
        // Only after the index it counts, so it never tells of entries the index never held.
        (void)base::writeFileAtomically(count, countText(items), kPrivateFile);
    });
}

void ClipboardHistory::writePayload(const std::string& id, std::string_view extension, std::string bytes) {
    m_payloadBytes[id] += bytes.size();
    m_files->post([path = file(id, extension), bytes = std::move(bytes)] {
        (void)base::writeFileAtomically(path, bytes, kPrivateFile);
    });
}

void ClipboardHistory::removeFiles(const ClipItem& item) {
    m_images.erase(item.id);
    m_payloadBytes.erase(item.id);
    std::vector<std::filesystem::path> paths;
    for (const char* extension : {"png", "txt", "rtf", "html"})
        paths.push_back(file(item.id, extension));
    m_files->post([paths = std::move(paths)] {
        for (const auto& path : paths) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    });
}

void ClipboardHistory::flushFiles() {
    if (m_save.active()) {
        m_save = Timer();
        m_unsavedSince.reset();
        saveNow();
    }
    m_files->drain();
}

int ClipboardHistory::saves() const { return m_files->saves.load(); }

// --- observers and the feed

int ClipboardHistory::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers[id] = std::move(observer);
    return id;
}

void ClipboardHistory::unobserve(int id) { m_observers.erase(id); }

void ClipboardHistory::changed() {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (observer)
            observer();
}

std::vector<ClipboardFeed::Entry> ClipboardHistory::newest(std::size_t count) const {
    std::vector<Entry> out;
    for (const auto& item : m_items) {
        if (out.size() >= count)
            break;
        std::vector<std::string> files = item.files.value_or(std::vector<std::string>{});
        out.push_back({item.id, std::string(ClipItem::name(item.kind)), item.text, item.longText, item.appName,
                       std::chrono::time_point_cast<base::WallTime::duration>(item.date), item.pinned, item.title(),
                       std::move(files)});
    }
    return out;
}

void ClipboardHistory::pasteEntry(const std::string& id) {
    for (const auto& item : m_items)
        if (item.id == id) {
            const ClipItem chosen = item;
            paste(chosen, false);
            return;
        }
}

std::string ClipboardHistory::fullText(const std::string& id) const {
    for (const auto& item : m_items)
        if (item.id == id)
            return fullText(item);
    return {};
}

} // namespace pelmora
