// SPDX-License-Identifier: MIT
#include "WidgetHost.h"

#include "WidgetViews.h"
#include "platform/kit/Palette.h"
#include "Words.h"

#include <Base/Clock.h>
#include <Base/Files.h>
#include <Base/FolderSweep.h>
#include <OstrelCore/JSONValue.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelmora::widgets {

namespace {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

constexpr std::size_t kPlacementsLimit = 256 * 1024;
// Qt's timers take whole milliseconds in an int; a reload further away than this is asked again
// then, which only reads the files once more.
constexpr double kLongestWait = 24 * 3600;

std::string sys(const std::string& en, const std::string& ru, const std::string& uk, const std::string& fr) {
    return Words(Words::systemLanguage()).t(en, ru, uk, fr);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The picture of one widget drawn onto a small card of the gallery.
class Preview final : public QWidget {
public:
    Preview(std::string kind, Family family, SnapshotEntry entry, WidgetDate now, QWidget* parent)
        : QWidget(parent), m_kind(std::move(kind)), m_family(family), m_entry(std::move(entry)), m_now(now) {
        setFixedSize(familySize(family) / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(0.5, 0.5);
        WidgetViews::paint(painter, m_kind, m_family, m_entry, m_now);
    }

private:
    std::string m_kind;
    Family m_family;
    SnapshotEntry m_entry;
    WidgetDate m_now;
};

// The gallery in the design kit's look: its dark ground, glass cards and capsule buttons. The
// program takes the kit's palette in, as it does the symbols, and nothing else of it.
QColor galleryGround() { return QColor::fromRgbF(0.11f, 0.105f, 0.1f); }

// The kit sizes its type in pixels; Qt in points at the screen's logical density.
QFont galleryFont(double pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    double dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96;
    font.setPointSizeF(pixels * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

QLabel* galleryLabel(const std::string& text, const QFont& font, const QColor& colour, bool wrap, QWidget* parent) {
    auto* label = new QLabel(qs(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

QString galleryButtonStyle() {
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    // The style sheet sets the title's type too: a style sheet on a button takes over its font.
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 14px;"
                          " padding: 0 16px; min-height: 28px; max-height: 28px; font-size: %6pt; font-weight: 600; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:pressed { background: %5; }")
        .arg(rgba(Palette::ink()), rgba(Palette::white(0.1)), rgba(Palette::white(0.16)), rgba(Palette::white(0.16)),
             rgba(Palette::white(0.22)), QString::number(galleryFont(12.5, QFont::DemiBold).pointSizeF(), 'f', 2));
}

class GalleryWindow final : public QWidget {
public:
    GalleryWindow() : QWidget(nullptr, Qt::Window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), galleryGround());
    }
};

// One kind's card: its name and description over its sizes, each with its Add button.
class GalleryCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3), 18, 18);
        painter.fillPath(shape, Palette::white(0.05));
        painter.setPen(QPen(Palette::white(0.08), 0.6));
        painter.drawPath(shape);
    }
};

} // namespace

// --- placements

namespace Placements {

std::filesystem::path defaultFile() {
    if (const char* root = std::getenv("PELMORA_HOME"); root && *root)
        return std::filesystem::absolute(root) / "config" / "widgets.json";
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "PELMORA" / "widgets.json";
    return std::filesystem::path(base::homeFolder()) / ".config" / "PELMORA" / "widgets.json";
}

std::filesystem::path defaultAutostart() {
    // A rooted home is a test's or a trial's: it leaves the person's login alone.
    if (const char* root = std::getenv("PELMORA_HOME"); root && *root)
        return {};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path folder = config && config[0] == '/' ? std::filesystem::path(config)
                                                                    : std::filesystem::path(base::homeFolder()) / ".config";
    return folder / "autostart" / "com.pelmora.menu.widgets.desktop";
}

std::string autostartEntry(const std::filesystem::path& executable) {
    // Exec's quoting: the path in double quotes, the four reserved characters escaped for the
    // quoting and again for the file's own string rule, a percent sign doubled.
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\nType=Application\nName=PELMORA Widgets\nExec=" + quoted +
           "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

std::vector<Placement> load(const std::filesystem::path& file) {
    std::vector<Placement> placements;
    // What a writer killed mid-save left beside the file.
    if (const auto swept = base::sweepTemporariesOf(file); swept.error)
        std::fprintf(stderr, "PELMORA: the widgets' folder was not swept: %s\n", swept.error->description.c_str());
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return placements;
    // The person's own file: a linked configuration folder is followed.
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return placements;
    const auto bytes = size <= kPlacementsLimit ? base::readRegularFile(file) : std::optional<std::string>("");
    if (!bytes)
        return placements;
    std::optional<JSONValue> parsed;
    if (auto read = JSONValue::parse(*bytes); read.ok() && read->isArray())
        parsed = std::move(read.value());
    if (!parsed) {
        // Kept for the person to look at; the desktop starts without widgets.
        (void)base::setAside(file, base::SystemClock::shared());
        return placements;
    }
    for (const JSONValue& item : *parsed->asArray()) {
        const std::string* kind = item["kind"].asString();
        const std::string* family = item["family"].asString();
        const auto x = item["x"].asInt();
        const auto y = item["y"].asInt();
        if (!kind || !family || !x || !y || std::abs(*x) > 100'000 || std::abs(*y) > 100'000)
            continue;
        const auto info = widgetKind(*kind, "en");
        const auto chosen = familyFromName(*family);
        if (!info || !chosen || std::find(info->families.begin(), info->families.end(), *chosen) == info->families.end())
            continue;
        placements.push_back({*kind, *chosen, QPoint(int(*x), int(*y))});
    }
    return placements;
}

bool save(const std::filesystem::path& file, const std::vector<Placement>& placements) {
    JSONArray list;
    for (const Placement& placement : placements)
        list.emplace_back(JSONObject{{"kind", placement.kind},
                                     {"family", std::string(familyName(placement.family))},
                                     {"x", placement.position.x()},
                                     {"y", placement.position.y()}});
    base::makePrivateFolders(file.parent_path());
    return bool(base::writeFileAtomically(file, JSONValue(std::move(list)).serialized(true), 0600));
}

} // namespace Placements

// --- one widget's window

WidgetWindow::WidgetWindow(WidgetHost& host, Placement placement)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool),
      m_host(host), m_placement(std::move(placement)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(familySize(m_placement.family));
    move(m_placement.position);
    const auto info = widgetKind(m_placement.kind, Words::systemLanguage());
    setWindowTitle(info ? qs(info->name) : qs(m_placement.kind));
}

void WidgetWindow::setEntry(SnapshotEntry entry) {
    m_entry = std::move(entry);
    update();
}

QImage WidgetWindow::picture(double dpr) const {
    const QSize size = familySize(m_placement.family);
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    WidgetViews::paint(painter, m_placement.kind, m_placement.family, m_entry, m_host.now());
    return image;
}

void WidgetWindow::clickAt(QPointF point) {
    m_host.open(WidgetViews::link(m_placement.kind, m_placement.family, m_entry, point, m_host.now()));
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    WidgetViews::paint(painter, m_placement.kind, m_placement.family, m_entry, m_host.now());
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->globalPosition().toPoint();
    m_startPosition = pos();
    m_dragging = false;
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint delta = event->globalPosition().toPoint() - m_pressAt;
    if (!m_dragging && delta.manhattanLength() < 6)
        return;
    m_dragging = true;
    move(m_startPosition + delta);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging) {
        m_dragging = false;
        m_placement.position = pos();
        m_host.moved(this);
        return;
    }
    clickAt(event->position());
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* gallery = menu.addAction(qs(sys("Add widgets…", "Добавить виджеты…", "Додати віджети…", "Ajouter des widgets…")));
    QAction* remove = menu.addAction(qs(sys("Remove widget", "Удалить виджет", "Видалити віджет", "Supprimer le widget")));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == gallery) {
        if (QWidget* window = m_host.gallery()) {
            window->show();
            window->raise();
        }
    } else if (chosen == remove) {
        m_host.remove(this);
    }
}

// --- the host

WidgetHost::WidgetHost(Options options) : m_options(std::move(options)) {
    for (const std::string_view kind : {WidgetShared::Kind::music, WidgetShared::Kind::mac, WidgetShared::Kind::agents})
        m_providers.emplace(std::string(kind), SnapshotProvider(std::string(kind), m_options.folder, m_options.clock));
    m_live = new QTimer(this);
    m_live->setInterval(1000);
    connect(m_live, &QTimer::timeout, this, [this] { tick(); });
    // A rename into the folder comes as several changes: one read after they settle.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(150);
    connect(m_settle, &QTimer::timeout, this, [this] {
        watch();
        reloadAll();
    });
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    QDBusConnection bus = m_options.busAddress.isEmpty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(m_options.busAddress, QStringLiteral("pelmora-widgets"));
    if (bus.isConnected())
        m_listening = bus.connect(QString(), QString::fromUtf8(WidgetShared::reloadPath.data()),
                                  QString::fromUtf8(WidgetShared::reloadInterface.data()),
                                  QString::fromUtf8(WidgetShared::reloadMember.data()), this, SLOT(onReload(QString)));
}

WidgetHost::~WidgetHost() {
    delete m_gallery.data();
    m_windows.clear();
    if (!m_options.busAddress.isEmpty())
        QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-widgets"));
}

void WidgetHost::start() {
    for (Placement& placement : Placements::load(m_options.placements)) {
        m_windows.push_back(std::make_unique<WidgetWindow>(*this, std::move(placement)));
        if (m_options.showWindows)
            m_windows.back()->show();
    }
    watch();
    reloadAll();
    m_live->start();
}

WidgetWindow* WidgetHost::add(const std::string& kind, Family family, QPoint position) {
    const auto info = widgetKind(kind, "en");
    if (!info || std::find(info->families.begin(), info->families.end(), family) == info->families.end())
        return nullptr;
    m_windows.push_back(std::make_unique<WidgetWindow>(*this, Placement{kind, family, position}));
    WidgetWindow* window = m_windows.back().get();
    if (m_options.showWindows)
        window->show();
    save();
    reload(kind);
    return window;
}

void WidgetHost::remove(WidgetWindow* window) {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(), [window](const auto& w) { return w.get() == window; });
    if (found == m_windows.end())
        return;
    // The menu that asked is still on the stack: the window goes once it has returned.
    std::unique_ptr<WidgetWindow> going = std::move(*found);
    m_windows.erase(found);
    going->hide();
    going.release()->deleteLater();
    save();
}

void WidgetHost::moved(WidgetWindow*) { save(); }

std::vector<WidgetWindow*> WidgetHost::windows() const {
    std::vector<WidgetWindow*> out;
    for (const auto& window : m_windows)
        out.push_back(window.get());
    return out;
}

const SnapshotProvider& WidgetHost::provider(const std::string& kind) const { return m_providers.at(kind); }

void WidgetHost::reload(const std::string& kind) {
    const auto found = m_providers.find(kind);
    if (found == m_providers.end())
        return;
    bool shown = false;
    std::optional<SnapshotProvider::Timeline> timeline;
    for (const auto& window : m_windows) {
        if (window->placement().kind != kind)
            continue;
        if (!timeline)
            timeline = found->second.timeline();
        window->setEntry(timeline->entry);
        shown = true;
    }
    if (shown)
        schedule(kind, timeline->reloadAt);
    else if (auto timer = m_timers.find(kind); timer != m_timers.end())
        timer->second.first->stop();
}

void WidgetHost::reloadAll() {
    for (const auto& [kind, provider] : m_providers)
        reload(kind);
}

void WidgetHost::onReload(const QString& kind) {
    const std::string name = kind.toStdString();
    if (m_providers.contains(name))
        reload(name);
}

std::optional<WidgetDate> WidgetHost::nextReload(const std::string& kind) const {
    const auto found = m_timers.find(kind);
    if (found == m_timers.end() || !found->second.first->isActive())
        return std::nullopt;
    return found->second.second;
}

void WidgetHost::schedule(const std::string& kind, WidgetDate at) {
    auto& [timer, when] = m_timers[kind];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, kind] { reload(kind); });
    }
    when = at;
    const double wait = std::clamp((at - now()).count(), 0.0, kLongestWait);
    timer->start(int(wait * 1000));
}

void WidgetHost::watch() {
    // The file watch stands in for the application's signal where the bus cannot carry it.
    if (m_listening)
        return;
    const auto folder = m_options.folder ? m_options.folder() : std::nullopt;
    if (!folder)
        return;
    QStringList paths;
    std::error_code error;
    // Before the application first writes, the folder's parent tells when it comes.
    if (std::filesystem::is_directory(*folder, error)) {
        paths << QString::fromStdString(folder->string());
        if (std::filesystem::exists(*folder / WidgetShared::snapshotName, error))
            paths << QString::fromStdString((*folder / WidgetShared::snapshotName).string());
    } else if (std::filesystem::is_directory(folder->parent_path(), error)) {
        paths << QString::fromStdString(folder->parent_path().string());
    }
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString& path : paths)
        if (!watched.contains(path))
            m_watcher->addPath(path);
}

void WidgetHost::save() {
    std::vector<Placement> placements;
    for (const auto& window : m_windows)
        placements.push_back(window->placement());
    Placements::save(m_options.placements, placements);
    if (m_options.autostart.empty())
        return;
    std::error_code error;
    if (placements.empty()) {
        std::filesystem::remove(m_options.autostart, error);
        return;
    }
    const std::filesystem::path executable = m_options.executable.empty()
                                                 ? std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
                                                 : m_options.executable;
    std::filesystem::create_directories(m_options.autostart.parent_path(), error);
    (void)base::writeFileAtomically(m_options.autostart, Placements::autostartEntry(executable), 0644);
}

void WidgetHost::tick() {
    const WidgetDate moment = now();
    for (const auto& window : m_windows)
        if (WidgetViews::live(window->placement().kind, window->placement().family, window->entry(), moment))
            window->update();
}

void WidgetHost::open(const std::string& link) {
    if (link.empty())
        return;
    if (m_options.open) {
        m_options.open(link);
        return;
    }
    // Only the application's own links come here; the opener gets one argument, no shell.
    if (WidgetShared::command(link))
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(link)});
}

QWidget* WidgetHost::gallery() {
    if (m_gallery)
        return m_gallery;
    auto* window = new GalleryWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(qs(sys("Widgets", "Виджеты", "Віджети", "Widgets")));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(14);
    column->addWidget(galleryLabel(sys("Widgets", "Виджеты", "Віджети", "Widgets"), galleryFont(22, QFont::Bold),
                                   Palette::ink(), false, window));
    const std::string language = Words::systemLanguage();
    const QString buttonStyle = galleryButtonStyle();
    for (const WidgetKindInfo& info : widgetKinds(language)) {
        auto* card = new GalleryCard(window);
        card->setObjectName(qs(info.kind));
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(18, 16, 18, 18);
        inside->setSpacing(4);
        auto* name = galleryLabel(info.name, galleryFont(15, QFont::DemiBold), Palette::ink(), false, card);
        name->setObjectName(qs(info.kind + ".name"));
        auto* description = galleryLabel(info.description, galleryFont(12.5, QFont::Normal), Palette::secondary(), true, card);
        description->setObjectName(qs(info.kind + ".description"));
        inside->addWidget(name);
        inside->addWidget(description);
        inside->addSpacing(10);
        auto* row = new QHBoxLayout();
        row->setSpacing(18);
        const SnapshotEntry entry = m_providers.at(info.kind).snapshot(true);
        for (Family family : info.families) {
            auto* cell = new QVBoxLayout();
            cell->setSpacing(10);
            cell->addWidget(new Preview(info.kind, family, entry, now(), card), 0, Qt::AlignLeft | Qt::AlignBottom);
            auto* button = new QPushButton(qs(sys("Add", "Добавить", "Додати", "Ajouter")), card);
            button->setObjectName(qs(info.kind + "." + std::string(familyName(family))));
            button->setStyleSheet(buttonStyle);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, kind = info.kind, family] {
                const QScreen* screen = QGuiApplication::primaryScreen();
                const QPoint corner = screen ? screen->availableGeometry().topLeft() : QPoint();
                const int placed = int(m_windows.size());
                add(kind, family, corner + QPoint(24 + 24 * (placed % 8), 24 + 24 * (placed % 8)));
            });
            cell->addWidget(button, 0, Qt::AlignLeft);
            row->addLayout(cell);
        }
        row->addStretch(1);
        inside->addLayout(row);
        column->addWidget(card);
    }
    column->addStretch(1);
    m_gallery = window;
    return window;
}

bool WidgetHost::drawGallery(const std::filesystem::path& file) {
    QWidget* window = gallery();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    window->adjustSize();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(galleryGround());
    window->render(&image);
    window->hide();
    return image.save(QString::fromStdString(file.string()), "PNG");
}

} // namespace pelmora::widgets
