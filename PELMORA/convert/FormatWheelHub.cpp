// SPDX-License-Identifier: MIT
#include "convert/FormatWheelHub.h"

#include "actions/ContextCatalog.h"
#include "host/AppBus.h"
#include "actions/SelectionReader.h"
#include "convert/FormatWheelView.h"
#include "host/Paths.h"
#include "host/X11Display.h"
#include "host/X11Shape.h"
#include "island/LiveActivityCenter.h"
#include "platform/InputTap.h"
#include "platform/kit/Overlay.h"
#include "island/ClipboardFeed.h"
#include "island/FeatureHub.h"
#include "island/ShelfStore.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <sstream>

namespace pelmora {

namespace {

constexpr int kSide = static_cast<int>(FormatWheelGeometry::size);

// The wheel's input: the view draws, this takes the pointer and the keys to the controller.
class WheelInput : public QWidget {
public:
    WheelInput(FormatWheel& wheel) : m_wheel(wheel) {
        setFixedSize(kSide, kSide);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        new WheelView(wheel.model(), wheel.loop(), this);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override { m_wheel.track(event->position()); }
    // Leaving the panel lights nothing.
    void leaveEvent(QEvent*) override { m_wheel.track(QPointF(mapFromGlobal(QCursor::pos()))); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_wheel.press(event->position());
        else
            m_wheel.close();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_wheel.release(event->position());
    }
    void keyPressEvent(QKeyEvent* event) override {
        FormatWheel::Key key = FormatWheel::Key::other;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = FormatWheel::Key::enter;
            break;
        case Qt::Key_Escape:
            key = FormatWheel::Key::escape;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Right:
        case Qt::Key_Down:
            key = FormatWheel::Key::next;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            key = FormatWheel::Key::previous;
            break;
        default:
            break;
        }
        if (!m_wheel.key(key, event->text().toStdString()))
            QWidget::keyPressEvent(event);
    }
    bool focusNextPrevChild(bool) override { return false; } // Tab steps the wheel

private:
    FormatWheel& m_wheel;
};

// The panel's origin: centred on the point, pushed inside the screen's available area.
QPoint origin(QPointF point) {
    QScreen* screen = QGuiApplication::screenAt(point.toPoint());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const double h = kSide / 2.0;
    if (!screen)
        return (point - QPointF(h, h)).toPoint();
    const QRectF v = screen->availableGeometry();
    const double x = std::min(std::max(point.x(), v.left() + h), v.right() + 1 - h) - h;
    const double y = std::min(std::max(point.y(), v.top() + h), v.bottom() + 1 - h) - h;
    return QPointF(x, y).toPoint();
}

// Calls back when the watched window is put on the screen.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QObject* parent, std::function<void()> exposed) : QObject(parent), m_exposed(std::move(exposed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose)
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
                m_exposed();
        return false;
    }

private:
    std::function<void()> m_exposed;
};

} // namespace

FormatWheelHub::FormatWheelHub(FeatureHub& hub, RunLoop& loop) : m_hub(hub) {
    FormatWheel::Hooks hooks;
    hooks.notify = [&hub](IslandNotice notice) { hub.notify(std::move(notice)); };
    hooks.activities = &hub.live();
    hooks.showPanel = [this](std::optional<QPointF> at) {
        if (!m_window) {
            m_window = std::make_unique<OverlayPanel>(QSize(kSide, kSide), true, OverlayPanel::kFloatingLevel + 2);
            m_window->setWindowTitle(QStringLiteral("PELMORA Format Wheel"));
            auto* input = new WheelInput(*m_wheel);
            m_input = input;
            Glass::clear(input, input->size())->setParent(m_window.get());
            m_window->onResignKey = [this] { m_wheel->close(); };
            m_window->winId();
            if (QWindow* handle = m_window->windowHandle())
                handle->installEventFilter(new ExposeWatch(m_window.get(), [this] {
                    if (m_takeKeys)
                        takeKeys();
                }));
        }
        const bool onScreen = m_window->isVisible() && m_window->windowHandle() && m_window->windowHandle()->isExposed();
        m_window->move(origin(at.value_or(QPointF(QCursor::pos()))));
        // Without a compositor the translucent corners would show black: only the disc is drawn.
        if (m_display && !X11Shape::compositing(*m_display)) {
            const double r = FormatWheelGeometry::formatOuter + 16;
            const int c = kSide / 2;
            m_window->setMask(QRegion(static_cast<int>(c - r), static_cast<int>(c - r), static_cast<int>(2 * r),
                                      static_cast<int>(2 * r), QRegion::Ellipse));
        } else {
            m_window->clearMask();
        }
        m_window->setWindowOpacity(1);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_input->setFocus();
        // Keys go to the wheel at once, without a click first, however it was opened.
        if (onScreen)
            takeKeys();
        else
            m_takeKeys = true;
    };
    hooks.hidePanel = [this] {
        m_takeKeys = false;
        if (m_window)
            m_window->hide();
    };
    hooks.pointer = [this]() -> std::optional<QPointF> {
        if (!m_window)
            return std::nullopt;
        return QPointF(QCursor::pos() - m_window->pos());
    };
    hooks.reveal = [](const std::vector<std::filesystem::path>& files) {
        if (ContextCatalog::services().reveal)
            ContextCatalog::services().reveal(files);
    };
    // Presses anywhere outside the panel close the wheel; drags follow the pointer. The session's
    // input comes from the shared tap (raw X input events), so other programs still get them.
    m_display = X11Display::open();
    hooks.watch = [this](bool on) {
        using namespace InputEventType;
        if (!on) {
            InputTap::shared().remove("format.wheel");
            return;
        }
        InputTap::shared().add("format.wheel", 80, {leftMouseDown, rightMouseDown, otherMouseDown, leftMouseDragged},
                               [this](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                                   if (type == leftMouseDragged) {
                                       if (m_window)
                                           m_wheel->track(QPointF(QCursor::pos() - m_window->pos()));
                                   } else if (!m_window || !m_window->frameGeometry().contains(QCursor::pos())) {
                                       m_wheel->close();
                                   }
                                   return event;
                               });
    };
    // Pictures from the clipboard or a selection become files in the shelf's folder.
    hooks.shelfFolder = Paths::fromEnvironment().applicationSupport / "Shelf";
    // Conversions of files in the shelf's folder go on the shelf, while the hub holds one.
    hooks.shelfAdd = [&hub](const std::vector<std::filesystem::path>& files) {
        ShelfStore* shelf = hub.shelf();
        if (!shelf)
            return;
        std::vector<QUrl> urls;
        for (const auto& file : files)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        shelf->add(urls);
    };
    m_reader = std::make_unique<SelectionReader>(loop, SelectionReader::desktop([&hub](bool paused) {
                                                     if (ClipboardFeed* history = hub.clipboard())
                                                         history->pauseRecording(paused);
                                                 }));
    hooks.readSelection = [this](std::function<void(ActionContext)> then) { m_reader->read(std::move(then)); };
    m_wheel = std::make_unique<FormatWheel>(loop, std::move(hooks));

    ContextServices services = ContextCatalog::services();
    services.openFormatWheel = [this](const ActionContext& context) { m_wheel->openContext(context); };
    ContextCatalog::setServices(std::move(services));

    if (AppBus* bus = hub.bus())
        m_answer = bus->answer("convertFiles", [this](const AppBus::Fields& fields, AppBus::Reply reply) {
            std::vector<std::filesystem::path> files;
            const auto found = fields.find("files");
            if (found != fields.end()) {
                std::istringstream lines(found->second);
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty() && line.front() == '/' && !AppBus::controlCharacterIn(line))
                        files.emplace_back(line);
            }
            // A call without files is ignored.
            if (!files.empty())
                m_wheel->open(files, QPointF(QCursor::pos()), false);
            reply.answer({});
        });
}

void FormatWheelHub::takeKeys() {
    m_takeKeys = false;
    // The application's own activation request may be refused as focus stealing, since the
    // hot key reached another connection and the toolkit's last event time is older: a request
    // on the person's behalf (source 2, as a pager sends) is honoured.
    if (m_window && !m_window->isActiveWindow() && m_display && m_display->connected())
        m_display->requestActivate(m_window->winId());
}

FormatWheelHub::~FormatWheelHub() {
    if (m_answer)
        if (AppBus* bus = m_hub.bus())
            bus->unanswer(m_answer);
    ContextServices services = ContextCatalog::services();
    services.openFormatWheel = nullptr;
    ContextCatalog::setServices(std::move(services));
    m_window.reset();
    m_wheel.reset();
}

} // namespace pelmora
