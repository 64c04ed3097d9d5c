// SPDX-License-Identifier: MIT
#include "clipboard/FinderTweaks.h"

#include "clipboard/ClipPhrases.h"

#include "island/FeatureHub.h"
#include "platform/AX.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"
#include "spine/SuiteSettings.h"

#include <Base/Files.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> tweaksFrontApp() {
    const auto& workspace = platformHosts().workspace;
    if (!workspace)
        return std::nullopt;
    for (const auto& app : workspace->runningApplications())
        if (app.active)
            return app.bundleID;
    return std::nullopt;
}

bool tweaksTyping() {
    const auto& workspace = platformHosts().workspace;
    if (!workspace)
        return false;
    for (const auto& app : workspace->runningApplications()) {
        if (!app.active)
            continue;
        const AXElement focused = AX::element(AX::app(app.pid), "AXFocusedUIElement");
        if (!focused)
            return false;
        static constexpr std::array<std::string_view, 4> kTextRoles{"AXTextField", "AXTextArea",
                                                                    "AXComboBox", "AXSearchField"};
        const auto role = AX::role(focused);
        return role && std::find(kTextRoles.begin(), kTextRoles.end(), *role) != kTextRoles.end();
    }
    return false;
}

void tweaksReveal(const fs::path& file) {
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                  "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()}
            << QString();
    QDBusConnection::sessionBus().asyncCall(message);
}

// Writes the bytes to a file that must not exist yet; a partial file is removed.
bool tweaksWriteNewFile(const fs::path& file, const QByteArray& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written,
                                  static_cast<std::size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == bytes.size() && ::close(fd) == 0;
    if (!ok) {
        if (written != bytes.size())
            ::close(fd);
        ::unlink(file.c_str());
    }
    return ok;
}

} // namespace

FinderTweaks::FinderTweaks(RunLoop& loop, InputTap& tap, Pasteboard& board, FileManagerHost& files,
                           Beep& beep, Hooks hooks)
    : m_loop(loop), m_tap(tap), m_board(board), m_files(files), m_beep(beep),
      m_hooks(std::move(hooks)) {
    if (!m_hooks.frontApp)
        m_hooks.frontApp = &tweaksFrontApp;
    if (!m_hooks.typing)
        m_hooks.typing = &tweaksTyping;
    if (!m_hooks.tap)
        m_hooks.tap = [](std::uint16_t key, std::uint64_t flags) { Keys::tap(key, flags); };
    if (!m_hooks.notify)
        m_hooks.notify = [](IslandNotice notice) {
            if (FeatureHub* hub = FeatureHub::shared())
                hub->notify(std::move(notice));
        };
    if (!m_hooks.reveal)
        m_hooks.reveal = &tweaksReveal;
    if (!m_hooks.icon)
        m_hooks.icon = [](const fs::path& file) {
            return IconCache::shared().iconForPath(file.string()).pixmap(64, 64).toImage();
        };
}

FinderTweaks::~FinderTweaks() {
    if (m_tap.has(client))
        m_tap.remove(client);
}

void FinderTweaks::apply(const SuiteSettings& settings) {
    cutOn = settings.finderCut.get();
    renameOn = settings.finderRename.get();
    imagesOn = settings.finderImages.get();
    if (!cutOn && !renameOn && !imagesOn) {
        m_tap.remove(client);
        m_typesPoll.cancel();
        m_typesWatch.reset();
        m_cut.reset();
        return;
    }
    if (m_tap.has(client))
        return;
    std::weak_ptr<int> alive = m_alive;
    m_tap.add(client, priority, {InputEventType::keyDown},
              [this, alive](std::uint32_t, const InputEvent& event) -> std::optional<InputEvent> {
                  if (alive.expired())
                      return event;
                  return key(event);
              });
    // The clipboard answers reads later, so the types a Ctrl+V is judged by are read ahead.
    refreshTypes();
    m_typesWatch = m_board.watch([this, alive] {
        if (!alive.expired())
            refreshTypes();
    });
    if (!m_typesWatch)
        m_typesPoll = Timer(m_loop, m_loop.every(typesInterval, [this, alive] {
            if (!alive.expired())
                refreshTypes();
        }));
}

void FinderTweaks::refreshTypes() {
    const std::int64_t change = m_board.changeCount();
    if (m_reading || change == m_typesChange)
        return;
    m_reading = true;
    std::weak_ptr<int> alive = m_alive;
    m_board.read([](const std::vector<std::string>&) { return std::vector<std::string>{}; },
                 [this, alive, change](std::optional<Pasteboard::Contents> contents) {
                     if (alive.expired())
                         return;
                     m_reading = false;
                     m_types = contents ? contents->types : std::vector<std::string>{};
                     m_typesChange = change;
                     if (m_typesWatch && m_board.changeCount() != change)
                         refreshTypes();
                 });
}

bool FinderTweaks::commandOnly(std::uint64_t flags) {
    const std::uint64_t masked = flags & modifierMask;
    return masked == InputFlags::command || masked == (InputFlags::command | InputFlags::control);
}

std::optional<InputEvent> FinderTweaks::key(const InputEvent& event) {
    const auto front = m_hooks.frontApp();
    if (!front || !m_files.isFileManager(*front))
        return event;
    if (event.autoRepeat)
        return event;
    // Keys the file manager handles itself are left to it.
    const bool own = !m_files.cutsAndRenames();
    const std::uint64_t masked = event.flags & modifierMask;
    std::weak_ptr<int> alive = m_alive;
    if (event.keyCode == keyX && commandOnly(event.flags)) {
        if (!cutOn || !own || m_hooks.typing())
            return event;
        m_hooks.tap(keyC, InputFlags::command);
        m_loop.after(cutDelay, [this, alive] {
            if (!alive.expired())
                markCut();
        });
        return std::nullopt;
    }
    if (event.keyCode == keyV && commandOnly(event.flags)) {
        if (m_hooks.typing())
            return event;
        if (cutOn && own && m_cut && m_board.changeCount() == m_cut->change) {
            const int count = m_cut->count;
            m_cut.reset();
            m_hooks.tap(keyV, InputFlags::command | InputFlags::option);
            noticeCount("folder.fill", Palette::accent(), std::string(ClipPhrases::moved.text()),
                        count, IslandNotice::Style::success, 2.0);
            return std::nullopt;
        }
        // Types read for an older clipboard say nothing of this one: the paste goes through.
        if (imagesOn && m_typesChange == m_board.changeCount() && hasPastableContent(m_types)) {
            m_loop.post([this, alive] {
                if (!alive.expired())
                    pasteAsFile();
            });
            return std::nullopt;
        }
        return event;
    }
    if (event.keyCode == keyF2 && masked == 0) {
        if (!renameOn || !own || m_hooks.typing())
            return event;
        m_hooks.tap(keyReturn, 0);
        return std::nullopt;
    }
    return event;
}

void FinderTweaks::markCut() {
    const std::int64_t change = m_board.changeCount();
    std::weak_ptr<int> alive = m_alive;
    m_board.read(
        [](const std::vector<std::string>& types) {
            return std::find(types.begin(), types.end(), Pasteboard::uriList) != types.end()
                       ? std::vector<std::string>{std::string(Pasteboard::uriList)}
                       : std::vector<std::string>{};
        },
        [this, alive, change](std::optional<Pasteboard::Contents> contents) {
            if (alive.expired())
                return;
            const std::string* list = contents ? contents->find(Pasteboard::uriList) : nullptr;
            const auto files = list ? filesIn(*list) : std::vector<fs::path>{};
            if (files.empty()) {
                m_cut.reset();
                return;
            }
            m_cut = Cut{static_cast<int>(files.size()), change};
            noticeCount("scissors", Palette::accent(), std::string(ClipPhrases::cutReady.text()),
                        static_cast<int>(files.size()), IslandNotice::Style::info, 2.2);
        });
}

void FinderTweaks::pasteAsFile() {
    std::weak_ptr<int> alive = m_alive;
    m_board.read(
        [](const std::vector<std::string>& types) {
            std::vector<std::string> wanted;
            for (std::string_view type : {Pasteboard::png, Pasteboard::tiff})
                if (std::find(types.begin(), types.end(), type) != types.end())
                    wanted.emplace_back(type);
            return wanted;
        },
        [this, alive](std::optional<Pasteboard::Contents> contents) {
            if (alive.expired() || !contents)
                return;
            const std::string* png = contents->find(Pasteboard::png);
            const std::string* data = png ? png : contents->find(Pasteboard::tiff);
            if (!data)
                return;
            const auto folder = m_files.folder();
            if (!folder) {
                m_beep.beep();
                return;
            }
            QByteArray bytes;
            if (png) {
                bytes = QByteArray(png->data(), static_cast<qsizetype>(png->size()));
            } else {
                QImage image;
                if (image.loadFromData(QByteArray::fromRawData(
                        data->data(), static_cast<qsizetype>(data->size())))) {
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    if (!image.save(&buffer, "PNG"))
                        bytes.clear();
                }
            }
            const std::string name =
                std::string(ClipPhrases::pastedImage.text()) + " " + stamp(m_loop.now()) + ".png";
            const fs::path file = free(*folder / name);
            if (bytes.isEmpty() || !tweaksWriteNewFile(file, bytes)) {
                m_beep.beep();
                return;
            }
            m_hooks.reveal(file);
            IslandNotice notice("doc.badge.plus", Palette::positive(),
                                std::string(ClipPhrases::savedAsFile.text()));
            notice.detail = file.filename().string();
            notice.image = m_hooks.icon(file);
            notice.style = IslandNotice::Style::success;
            notice.duration = 2.4;
            m_hooks.notify(std::move(notice));
        });
}

void FinderTweaks::noticeCount(const char* symbol, const QColor& tint, std::string title, int count,
                               IslandNotice::Style style, double duration) {
    IslandNotice notice(symbol, tint, std::move(title));
    notice.detail = Phrases::items(count);
    notice.style = style;
    notice.duration = duration;
    m_hooks.notify(std::move(notice));
}

bool FinderTweaks::hasPastableContent(const std::vector<std::string>& types) {
    const auto offers = [&](std::string_view type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (offers(Pasteboard::uriList))
        return false;
    return offers(Pasteboard::png) || offers(Pasteboard::tiff);
}

std::string FinderTweaks::stamp(base::WallTime time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms)
        .toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))
        .toStdString();
}

fs::path FinderTweaks::free(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)))
        return file;
    return base::freeName(file.parent_path(), file.filename().string());
}

std::vector<fs::path> FinderTweaks::filesIn(std::string_view uriList) {
    std::vector<fs::path> files;
    while (!uriList.empty()) {
        const std::size_t end = uriList.find('\n');
        std::string_view line = uriList.substr(0, end);
        uriList = end == std::string_view::npos ? std::string_view() : uriList.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const QUrl url(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        if (url.isValid() && url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace pelmora
