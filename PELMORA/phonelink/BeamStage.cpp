// SPDX-License-Identifier: MIT
#include "phonelink/BeamStage.h"
#include "host/UserFolders.h"

#include "phonelink/BeamLandingView.h"
#include "phonelink/BeamSaving.h"
#include "phonelink/BeamWindow.h"

#include "platform/PlatformHosts.h"
#include "platform/kit/Environment.h"

#include "host/LinkOpener.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <QByteArray>
#include <QImageReader>

#include <libheif/heif.h>


#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace pelmora {

using Curve = KeyframeTrack::Curve;
using Transition = BeamLandingView::Transition;

namespace {

Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

double between(base::WallTime from, base::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// A picture's size in points is half its size in pixels.
QImage halfSize(QImage image) {
    if (!image.isNull())
        image.setDevicePixelRatio(2);
    return image;
}

bool hasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void desktopCopyText(const std::string& text) {
    if (hasGui())
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void desktopCopyPicture(const Bytes& bytes, const std::string& mime) {
    if (!hasGui())
        return;
    auto* data = new QMimeData;
    data->setData(QString::fromStdString(mime), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

// The file manager shows the file selected; without one on the bus, its folder opens.
void desktopShowFile(const std::filesystem::path& file) {
    const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{url} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        LinkOpener::openFolder(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())).toString().toStdString());
}

// The folder xdg-user-dir names DOWNLOAD (user-dirs.dirs), when it exists.
std::optional<std::filesystem::path> desktopDownloads() {
    std::filesystem::path folder = UserFolders::downloads();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

} // namespace

// One landing in progress: its model, its panel and where its timeline stands.
struct BeamStage::Landing {
    Entry entry;
    ScreenInfo screen;
    bool opens = false;
    bool reduce = false;
    std::optional<Bytes> data;
    QImage picture;
    QImage thumb;
    std::unique_ptr<BeamLandingModel> model;
    std::unique_ptr<BeamLandingView> panel;
    int step = 0;
    Timer wait;
    Timer saveLimit;
    bool saveDone = false;
    bool waitingForSave = false;
    std::optional<std::filesystem::path> saved;
};

BeamStage::BeamStage(RunLoop& loop, Hosts hosts) : m_loop(loop), m_hosts(std::move(hosts)) {
    if (!m_hosts.background)
        m_hosts.background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    if (!m_hosts.reduceMotion)
        m_hosts.reduceMotion = &Environment::reduceMotion;
    if (!m_hosts.downloads)
        m_hosts.downloads = desktopDownloads;
    BeamSettling::Hosts& settling = m_hosts.settling;
    if (!settling.copyText)
        settling.copyText = desktopCopyText;
    if (!settling.copyPicture)
        settling.copyPicture = desktopCopyPicture;
    if (!settling.openAddress)
        settling.openAddress = LinkOpener::open;
    if (!settling.showFile)
        settling.showFile = desktopShowFile;
    if (!settling.notify)
        settling.notify = [](IslandNotice) {};
    BeamDock::Hosts dock;
    dock.reduceMotion = m_hosts.reduceMotion;
    m_dock = std::make_unique<BeamDock>(m_loop, std::move(dock));
}

BeamStage::~BeamStage() {
    if (m_hosts.beacon)
        m_hosts.beacon(false, nullptr);
}

ScreenHost* BeamStage::screens() const {
    return m_hosts.screens ? m_hosts.screens : platformHosts().screens;
}

const BeamLandingModel* BeamStage::landingModel() const {
    return m_landing ? m_landing->model.get() : nullptr;
}

QWidget* BeamStage::landingPanel() const {
    return m_landing ? m_landing->panel.get() : nullptr;
}

// MARK: pictures

namespace {

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// A phone's own format, which Qt's readers do not know: the primary image through libheif, its
// rotation and mirroring applied. Pictures beyond 100 million pixels are refused before decoding.
QImage decodedHeif(const Bytes& bytes) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context || heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
                            .code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    const long long w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0 || w * h > 100'000'000)
        return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    QImage out(width, height, QImage::Format_RGBA8888);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), pixels + std::ptrdiff_t(y) * stride, std::size_t(width) * 4);
    return out;
}

} // namespace

QImage BeamStage::decoded(const Bytes& bytes, int side) {
    if (side <= 0)
        return {};
    if (const auto format = BeamSaving::sniff(bytes); format && format->extension == ".heic") {
        QImage image = decodedHeif(bytes);
        if (!image.isNull() && (image.width() > side || image.height() > side))
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // Orientation swaps the sides after reading; the bound holds either way.
    if (size.width() > side || size.height() > side) {
        size.scale(side, side, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

BeamStage::Pictures BeamStage::pictures(const BeamItem& item) {
    Pictures out;
    if (item.image) {
        out.data = BeamItem::pictureBytes(item.image);
        if (out.data)
            out.shown = decoded(*out.data, 1100);
    }
    if (item.thumb)
        if (auto bytes = BeamItem::pictureBytes(item.thumb))
            out.thumb = decoded(*bytes, 900);
    return out;
}

std::shared_ptr<BeamStage::PendingPictures> BeamStage::decodeLater(const BeamItem& item) {
    auto pending = std::make_shared<PendingPictures>();
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_loop;
    m_hosts.background([item, pending, alive, loop] {
        Pictures result = pictures(item);
        loop->post([pending, alive, result = std::move(result)]() mutable {
            if (alive.expired())
                return;
            pending->result = std::move(result);
            auto waiters = std::move(pending->waiters);
            pending->waiters.clear();
            for (auto& waiter : waiters)
                waiter(*pending->result);
        });
    });
    return pending;
}

void BeamStage::whenDecoded(std::shared_ptr<PendingPictures> pending, std::function<void(const Pictures&)> then) {
    if (pending->result)
        then(*pending->result);
    else
        pending->waiters.push_back(std::move(then));
}

// MARK: screens and panels

std::optional<ScreenInfo> BeamStage::chooseScreen(ScreenHost* host) {
    if (!host)
        return std::nullopt;
    const auto screens = host->screens();
    if (screens.empty())
        return std::nullopt;
    for (const ScreenInfo& screen : screens)
        if (screen.safeAreaTop > 0)
            return screen;
    if (const auto main = host->mainScreen(); main && *main < screens.size())
        return screens[*main];
    return screens.front();
}

Rect BeamStage::panelRect(const ScreenInfo& screen) const {
    // Screens are given y up from the primary screen's bottom; windows are placed y down.
    double primaryHeight = screen.frame.maxY();
    if (ScreenHost* host = screens())
        if (const auto all = host->screens(); !all.empty())
            primaryHeight = all.front().frame.height();
    return {screen.frame.minX(), primaryHeight - screen.frame.maxY(), screen.frame.width(), screen.frame.height()};
}

void BeamStage::setupPanel(QWidget& panel, const ScreenInfo& screen) const {
    // Above everything, never focused, never taking a click, nothing drawn but the effect.
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setAttribute(Qt::WA_TransparentForMouseEvents);
    const Rect rect = panelRect(screen);
    panel.setGeometry(int(rect.minX()), int(rect.minY()), int(rect.width()), int(rect.height()));
    if (m_hosts.showPanels) {
        // Bypassing the window manager, it is on every workspace already.
        BeamWindow::shapeToDrawing(panel);
        panel.show();
        panel.raise();
    }
}

// MARK: the queue

void BeamStage::land(const BeamItem& item, const std::string& from) {
    m_queue.push_back({item, from, nullptr});
    if (!m_playing)
        next();
}

void BeamStage::next() {
    if (m_queue.empty()) {
        m_playing = false;
        return;
    }
    m_playing = true;
    Entry entry = std::move(m_queue.front());
    m_queue.pop_front();
    auto pending = entry.pictures ? entry.pictures : decodeLater(entry.item);
    whenDecoded(pending, [this, entry = std::move(entry)](const Pictures& pictures) mutable {
        play(std::move(entry), pictures);
    });
}

// MARK: arming

void BeamStage::arm(const BeamItem& item, const std::string& from) {
    const base::WallTime now = m_loop.now();
    Armed armed{item, from, now, now + seconds(BeamItem::armedFor), decodeLater(item)};
    m_armed.insert_or_assign(item.id, std::move(armed));
    while (m_armed.size() > std::size_t(mostArmed)) {
        auto earliest = m_armed.begin();
        for (auto it = m_armed.begin(); it != m_armed.end(); ++it)
            if (it->second.until < earliest->second.until)
                earliest = it;
        m_armed.erase(earliest);
    }
    listen();
    std::weak_ptr<int> alive = m_alive;
    m_loop.after(seconds(0.4), [this, alive] {
        if (!alive.expired())
            warmUp();
    });
}

void BeamStage::disarm(const std::string& id) {
    if (m_armed.erase(id))
        listen();
}

void BeamStage::touched(const BeamTouch& touch) {
    const auto found = m_armed.find(touch.id);
    if (found == m_armed.end())
        return;
    Armed armed = std::move(found->second);
    m_armed.erase(found);
    BeamItem item = armed.item;
    item.armed.reset();
    item.near = touch.near;
    if (touch.side)
        item.side = touch.side;
    listen();
    m_queue.push_back({std::move(item), armed.from, armed.pictures});
    if (!m_playing)
        next();
}

void BeamStage::quietly(const BeamItem& item) {
    std::weak_ptr<int> alive = m_alive;
    whenDecoded(decodeLater(item), [this, alive, item](const Pictures& pictures) {
        if (alive.expired())
            return;
        const QImage picture = halfSize(pictures.shown);
        std::optional<std::filesystem::path> saved;
        if (pictures.data)
            saved = save(*pictures.data);
        BeamSettling::settle(m_hosts.settling, item, picture, pictures.data, saved, false);
    });
}

std::optional<std::filesystem::path> BeamStage::save(const Bytes& data) const {
    const auto folder = m_hosts.downloads ? m_hosts.downloads() : std::nullopt;
    if (!folder)
        return std::nullopt;
    return BeamSaving::save(data, *folder, m_loop.now());
}

void BeamStage::listen() {
    const base::WallTime now = m_loop.now();
    std::erase_if(m_armed, [now](const auto& entry) { return entry.second.until <= now; });
    const bool any = !m_armed.empty();
    if (m_hosts.beacon) {
        std::weak_ptr<int> alive = m_alive;
        std::function<void(double)> heard;
        if (any)
            heard = [this, alive](double x) {
                if (alive.expired())
                    return;
                m_heard = x;
                if (x > 0.05)
                    m_lastHeard = m_loop.now();
                near(x);
            };
        m_hosts.beacon(any, std::move(heard));
    }
    m_expiry.cancel();
    if (any) {
        base::WallTime earliest = m_armed.begin()->second.until;
        for (const auto& [id, armed] : m_armed)
            earliest = std::min(earliest, armed.until);
        std::weak_ptr<int> alive = m_alive;
        m_expiry = Timer(m_loop, m_loop.after(earliest - now + seconds(0.5), [this, alive] {
                             if (!alive.expired()) {
                                 m_expiry = Timer();
                                 listen();
                             }
                         }));
    } else {
        m_heard = 0;
    }
    m_glowCheck.cancel();
    if (any) {
        std::weak_ptr<int> alive = m_alive;
        m_glowCheck = Timer(m_loop, m_loop.every(seconds(2.0), [this, alive] {
                                if (!alive.expired())
                                    near(m_heard);
                            }));
    }
    near(m_heard);
}

void BeamStage::near(double x) {
    const base::WallTime now = m_loop.now();
    bool recent = false;
    const Armed* last = nullptr;
    for (const auto& [id, armed] : m_armed) {
        if (between(armed.since, now) < 30)
            recent = true;
        if (!last || armed.until > last->until)
            last = &armed;
    }
    const double floor = recent || between(m_lastHeard, now) < 15 ? 0.26 : 0;
    const double level = m_armed.empty() ? 0 : std::max(x, floor);
    const BeamItem::Side side = last && last->item.side ? *last->item.side : BeamItem::Side::bottom;
    const auto screen = chooseScreen(screens());
    if (level > 0.04 && !m_armed.empty() && screen) {
        m_readyHide.cancel();
        if (!m_ready) {
            Ready ready;
            ready.model = std::make_unique<BeamReadyModel>(screen->frame.size, side);
            ready.panel = std::make_unique<BeamReadyView>(m_loop, *ready.model);
            ready.panel->setStill(reduced());
            setupPanel(*ready.panel, *screen);
            m_ready = std::move(ready);
        }
        m_ready->model->setSide(side);
        m_ready->model->setCloseness(level, now, 0.3);
        return;
    }
    if (!m_ready)
        return;
    m_ready->model->setCloseness(0, now, 0.5);
    m_readyHide.cancel();
    std::weak_ptr<int> alive = m_alive;
    m_readyHide = Timer(m_loop, m_loop.after(seconds(0.65), [this, alive] {
                            if (alive.expired())
                                return;
                            m_readyHide = Timer();
                            if (m_ready && m_ready->model->closeness() == 0) {
                                m_ready->panel->hide();
                                m_ready.reset();
                            }
                        }));
}

void BeamStage::warmUp() {
    if (m_warmed)
        return;
    const auto screen = chooseScreen(screens());
    if (!screen)
        return;
    m_warmed = true;
    BeamItem placeholder;
    placeholder.id = "warm";
    placeholder.kind = BeamItem::Kind::image;
    placeholder.side = BeamItem::Side::bottom;
    placeholder.near = true;
    placeholder.date = m_loop.now();
    m_warmModel = std::make_unique<BeamLandingModel>(placeholder, "", QImage(), QImage(), screen->frame.size, false);
    auto* view = new BeamLandingView(m_loop, *m_warmModel);
    m_warmPanel.reset(view);
    setupPanel(*view, *screen);
    view->repaint();
    std::weak_ptr<int> alive = m_alive;
    m_loop.after(seconds(0.3), [this, alive] {
        if (alive.expired() || !m_warmPanel)
            return;
        m_warmPanel->hide();
        m_warmPanel.reset();
        m_warmModel.reset();
    });
}

// MARK: the landing sequence

void BeamStage::play(Entry entry, const Pictures& pictures) {
    const auto screen = chooseScreen(screens());
    if (!screen) {
        // Nothing is shown and nothing settled.
        next();
        return;
    }
    auto landing = std::make_unique<Landing>();
    landing->entry = std::move(entry);
    landing->screen = *screen;
    const BeamItem& item = landing->entry.item;
    landing->opens = item.near && item.openableURL().has_value();
    landing->data = pictures.data;
    landing->picture = halfSize(pictures.shown);
    landing->thumb = halfSize(pictures.thumb);
    landing->model = std::make_unique<BeamLandingModel>(item, landing->entry.from, landing->picture, landing->thumb,
                                                        screen->frame.size, landing->opens);
    landing->panel = std::make_unique<BeamLandingView>(m_loop, *landing->model);
    landing->reduce = reduced();
    landing->panel->setStill(landing->reduce);
    setupPanel(*landing->panel, *screen);
    m_landing = std::move(landing);
    Landing& now = *m_landing;

    // The file is written while the landing plays, and waited for at most saveLimit.
    if (now.data) {
        const auto folder = m_hosts.downloads ? m_hosts.downloads() : std::nullopt;
        const base::WallTime at = m_loop.now();
        std::weak_ptr<int> alive = m_alive;
        Landing* which = &now;
        RunLoop* loop = &m_loop;
        // An empty path: not saved.
        auto done = [this, alive, which](const std::filesystem::path& saved) {
            if (alive.expired() || m_landing.get() != which || which->saveDone)
                return;
            which->saveDone = true;
            if (!saved.empty())
                which->saved = saved;
            which->saveLimit.cancel();
            if (which->waitingForSave) {
                which->waitingForSave = false;
                step(*which);
            }
        };
        now.saveLimit = Timer(m_loop, m_loop.after(seconds(saveLimit), [done] { done({}); }));
        if (folder) {
            m_hosts.background([data = *now.data, folder = *folder, at, loop, done] {
                const auto saved = BeamSaving::save(data, folder, at);
                loop->post([done, saved = saved.value_or(std::filesystem::path())] { done(saved); });
            });
        } else {
            done({});
        }
    } else {
        now.saveDone = true;
    }

    now.panel->setTransition({});
    now.model->setStage(BeamLandingModel::Stage::flash);
    now.model->setBurst();
    if (m_ready)
        near(0);
    now.step = 1;
    const double first = now.reduce ? 0 : (item.near ? 0.17 : 0.14);
    now.wait = Timer(m_loop, m_loop.after(seconds(first), [this] { step(*m_landing); }));
}

void BeamStage::step(Landing& landing) {
    BeamLandingModel& model = *landing.model;
    const BeamItem& item = landing.entry.item;
    auto after = [this](double s) {
        m_landing->wait = Timer(m_loop, m_loop.after(seconds(s), [this] { step(*m_landing); }));
    };
    switch (landing.step) {
    case 1: {
        Transition arrive = landing.reduce ? Transition{0.2, Curve::easeOut, std::nullopt}
                            : item.near    ? Transition{0, Curve::linear, Spring{0.72, 0.8, 0}}
                                           : Transition{0, Curve::linear, Spring{0.62, 0.74, 0}};
        landing.panel->setTransition(arrive);
        model.setStage(BeamLandingModel::Stage::arrived);
        landing.step = 2;
        after(landing.reduce ? 0.25 : 0.68);
        return;
    }
    case 2:
        landing.panel->setTransition({0.9, Curve::easeInOut, std::nullopt});
        model.setGlint();
        landing.step = 3;
        after(landing.opens ? 1.1 : 1.5);
        return;
    case 3:
        landing.step = 4;
        if (!landing.saveDone) {
            landing.waitingForSave = true;
            return;
        }
        [[fallthrough]];
    case 4: {
        if (item.kind == BeamItem::Kind::image && !landing.picture.isNull() && landing.saved) {
            const Rect panel = panelRect(landing.screen);
            const Rect frame = BeamDock::frame(model.cardSize(), panel);
            const Point centre{frame.minX() + frame.width() / 2 - panel.minX(),
                               frame.minY() + frame.height() / 2 - panel.minY()};
            model.setDock(centre, frame.width() / model.cardSize().width);
            landing.panel->setTransition(landing.reduce ? Transition{0.2, Curve::easeOut, std::nullopt}
                                                        : Transition{0, Curve::linear, Spring{0.55, 0.86, 0}});
            model.setStage(BeamLandingModel::Stage::docked);
            landing.step = 5;
            after(landing.reduce ? 0.22 : 0.52);
            return;
        }
        if (landing.opens)
            if (const auto address = item.openableURL(); address && m_hosts.settling.openAddress)
                m_hosts.settling.openAddress(*address);
        landing.panel->setTransition(
            {landing.reduce ? 0.2 : (landing.opens ? 0.38 : 0.55), Curve::easeIn, std::nullopt});
        model.setStage(BeamLandingModel::Stage::gone);
        landing.step = 6;
        after(landing.reduce ? 0.22 : 0.6);
        return;
    }
    case 5: {
        const Rect panel = panelRect(landing.screen);
        const Rect frame = BeamDock::frame(model.cardSize(), panel);
        m_dock->show(*landing.saved, landing.picture, frame, model.dockScale() * 26);
        if (landing.data && m_hosts.settling.copyPicture)
            if (const auto format = BeamSaving::sniff(*landing.data))
                m_hosts.settling.copyPicture(*landing.data, format->mime);
        finish();
        return;
    }
    case 6: {
        const BeamItem settled = item;
        const QImage picture = landing.picture;
        const auto data = landing.data;
        const auto saved = landing.saved;
        const bool opened = landing.opens;
        finish();
        BeamSettling::settle(m_hosts.settling, settled, picture, data, saved, opened);
        return;
    }
    default:
        return;
    }
}

void BeamStage::finish() {
    // The landing may be the caller's own frame: it goes on the loop's next turn.
    if (m_landing) {
        m_landing->panel->hide();
        std::shared_ptr<Landing> old(m_landing.release());
        old->wait.cancel();
        old->saveLimit.cancel();
        m_loop.post([old] {});
    }
    std::weak_ptr<int> alive = m_alive;
    m_loop.post([this, alive] {
        if (!alive.expired())
            next();
    });
}

} // namespace pelmora
