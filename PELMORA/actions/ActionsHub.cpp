// SPDX-License-Identifier: MIT
#include "actions/ActionsHub.h"

#include "actions/ActionEngine.h"
#include "actions/FrontWindow.h"
#include "actions/ContextCatalog.h"
#include "actions/PinWindow.h"
#include "actions/ShareMenu.h"

#include "actions/Clipboard.h"
#include "actions/ContextView.h"

#include "host/X11ActiveWindowWatch.h"
#include "host/X11Display.h"

#include "platform/InputTap.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QUrl>

#include <unistd.h>
#include "spine/Phrases.h"

#include "island/ClipboardFeed.h"
#include "island/FeatureHub.h"
#include "island/ShelfStore.h"

namespace pelmora {

namespace {

// What the actions hand the shelf: absolute paths of files, or addresses.
std::vector<QUrl> actionShelfURLs(const std::vector<std::string>& items) {
    std::vector<QUrl> urls;
    for (const std::string& item : items)
        urls.push_back(!item.empty() && item.front() == '/' ? QUrl::fromLocalFile(QString::fromStdString(item))
                                                            : QUrl(QString::fromStdString(item), QUrl::StrictMode));
    return urls;
}

} // namespace

ActionsHub::ActionsHub(FeatureHub& hub, RunLoop& loop, DefaultsStore& defaults, std::shared_ptr<KeychainHost> keychain)
    : m_loop(&loop), m_ai(std::make_unique<AIService>(AIService::Hosts{loop, defaults, std::move(keychain)})) {
    AIService::setShared(m_ai.get());
    ActionEngine::setEnvironment({&loop, &hub.live()});
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextServices services = ContextCatalog::desktopServices();
    services.share = [this](const ActionContext& items) {
        if (m_contextActions)
            m_contextActions->share(items);
    };
    // The shelf is looked up at each use: the hub's slot holds it while the shelf feature runs.
    services.shelfAddURLs = [&hub](const std::vector<std::string>& items) {
        if (ShelfStore* shelf = hub.shelf())
            shelf->add(actionShelfURLs(items));
    };
    services.shelfAddText = [&hub](const std::string& text) {
        if (ShelfStore* shelf = hub.shelf())
            shelf->add(text);
    };
    services.shelfAddImage = [&hub](const QImage& image) {
        if (ShelfStore* shelf = hub.shelf())
            shelf->add(image);
    };
    // Over the panel it was asked from; a click in the dialog is outside the panel, which stays
    // open under it meanwhile, as under its share menu.
    services.chooseFolder = [this]() -> std::optional<std::filesystem::path> {
        if (!m_contextActions || !m_window || !m_window->isVisible())
            return ContextCatalog::chooseFolder(nullptr);
        const bool held = m_contextActions->sharing();
        m_contextActions->setSharing(true);
        auto folder = ContextCatalog::chooseFolder(m_window.get());
        m_contextActions->setSharing(held);
        return folder;
    };
    ContextCatalog::setServices(std::move(services));
    PinWindow::onCopied() = [&hub] {
        IslandNotice notice("doc.on.doc.fill", Palette::accent(), std::string(Phrases::copy.text()));
        notice.duration = 1.4;
        hub.notify(std::move(notice));
    };

    ContextActionsPanel::Hooks hooks;
    hooks.show = [this, &loop] {
        // The window the panel opens over, where a result is pasted.
        const auto front = FrontWindow::shared().active();
        if (!m_window || !front || *front != static_cast<FrontWindow::Window>(m_window->winId()))
            m_over = front;
        if (!m_window) {
            m_window = std::make_unique<OverlayPanel>(
                QSize(static_cast<int>(ContextActionsPanel::width), static_cast<int>(ContextActionsPanel::height)), true);
            auto* view = new ContextView(*m_contextActions, loop);
            // Masked to the panel's rounded corners, so nothing shows outside them.
            Glass::host(view, view->size(), ContextView::cornerRadius)->setParent(m_window.get());
            view->setFocus();
        }
        Glass::fadeIn(loop, *m_window,
                      Glass::spotlightFrame(QSize(static_cast<int>(ContextActionsPanel::width),
                                                  static_cast<int>(ContextActionsPanel::height))),
                      Glass::kLift, true);
        watchOutside(true);
    };
    hooks.hide = [this, &loop] {
        watchOutside(false);
        if (m_window)
            Glass::fadeOut(loop, *m_window);
    };
    m_reader = std::make_unique<SelectionReader>(loop, SelectionReader::desktop([&hub](bool paused) {
                                                     if (ClipboardFeed* history = hub.clipboard())
                                                         history->pauseRecording(paused);
                                                 }));
    hooks.readSelection = [this](std::function<void(ActionContext)> then) { m_reader->read(std::move(then)); };
    hooks.notify = [&hub](IslandNotice notice) { hub.notify(std::move(notice)); };
    hooks.copy = [](const std::string& text) { Clipboard::copy(text); };
    // The panel has the keyboard: the window it opened over gets it back before the paste goes
    // out. A terminal pastes with Shift+Insert, which some take from the PRIMARY selection.
    hooks.paste = [this](const std::string& text) {
        Clipboard::copy(text);
        const std::optional<FrontWindow::Window> target = std::exchange(m_over, std::nullopt);
        FrontWindow& front = FrontWindow::shared();
        const bool terminal = target && front.terminal(*target);
        if (terminal)
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
        auto send = [terminal] {
            Keys::whenModifiersReleased([terminal] {
                if (terminal)
                    Keys::tap(114, InputFlags::shift);
                else
                    Keys::paste();
            });
        };
        if (!target) {
            send();
            return;
        }
        front.bringBack(*target, [send](bool) { send(); });
    };
    hooks.reveal = [&hub](const std::vector<std::filesystem::path>& files) {
        if (!ContextCatalog::services().reveal)
            return;
        if (auto why = ContextCatalog::services().reveal(files)) {
            IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), std::string(Phrases::reveal.text()));
            notice.detail = *why;
            notice.style = IslandNotice::Style::warning;
            notice.duration = 4.5;
            hub.notify(std::move(notice));
        }
    };
    hooks.openAISettings = [&hub] {
        if (hub.openAISettings)
            hub.openAISettings();
        else
            hub.openSettings();
    };
    hooks.shelfAddURLs = ContextCatalog::services().shelfAddURLs;
    hooks.shelfAddText = ContextCatalog::services().shelfAddText;
    // Just below the middle of the panel, 40 points above its bottom edge.
    hooks.share = [this](const ActionContext& items, std::function<void()> closed) {
        const QRect frame = m_window ? m_window->geometry() : QRect();
        ShareMenu::popup(items, QPoint(frame.center().x() - 1, frame.bottom() - 40), std::move(closed));
    };
    hooks.live = &hub.live();
    m_contextActions = std::make_unique<ContextActionsPanel>(std::move(hooks));

    m_hub = &hub;
    hub.contextQa = [this](const std::vector<std::string>& words) { qa(words); };
}

void ActionsHub::qa(const std::vector<std::string>& words) {
    auto rest = [&words] {
        std::string joined;
        for (std::size_t i = 2; i < words.size(); ++i)
            joined += (i > 2 ? "." : "") + words[i];
        return joined;
    };
    ContextActionsPanel& panel = *m_contextActions;
    if (words[1] == "text") {
        panel.open(ActionContext(std::string("PELMORA turns the notch into a living island: music, timers, files and AI agents, "
                                             "with one shortcut for everything you select.")));
    } else if (words[1] == "url") {
        const std::string link = "https://example.com/article?utm_source=newsletter&utm_campaign=spring&fbclid=IwAR0sample";
        panel.open(ActionContext(link, link));
    } else if (words[1] == "file") {
        panel.open(ActionContext(std::nullopt, std::nullopt, std::nullopt, {std::filesystem::path(rest())}));
    } else if (words[1] == "run") {
        const std::string id = rest();
        for (const auto& action : panel.model().actions())
            if (action.id == id) {
                panel.choose(action);
                break;
            }
    } else if (words[1] == "close") {
        panel.close();
    }
}

namespace {

constexpr const char* kClicks = "context.actions";

} // namespace

void ActionsHub::watchOutside(bool on) {
    m_watching = on;
    if (!on) {
        InputTap::shared().remove(kClicks);
        return;
    }
    if (!m_x11) {
        // A connection of its own: root property events on the shared one would reach every
        // backend's sinks.
        m_x11 = X11Display::open();
        if (m_x11->connected()) {
            m_front = std::make_unique<X11ActiveWindowWatch>(m_x11);
            m_front->onChange = [this](std::optional<std::int32_t> pid) { frontChanged(pid); };
            m_notifier = std::make_unique<QSocketNotifier>(m_x11->fd(), QSocketNotifier::Read);
            X11Display* display = m_x11.get();
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [display] { display->dispatchPending(); });
        }
    }
    m_openedOver = m_front ? m_front->frontPid() : std::nullopt;
    // Raw button events come for every window, this one's too: only those outside it count.
    InputTap::shared().add(kClicks, 0, {InputEventType::leftMouseDown, InputEventType::rightMouseDown},
                           [this, alive = std::weak_ptr<int>(m_alive)](std::uint32_t,
                                                                         const InputEvent& event) -> std::optional<InputEvent> {
                               const Point at = event.location;
                               m_loop->post([this, alive, at] {
                                   if (!alive.expired())
                                       outsideClick(at);
                               });
                               return event;
                           });
    InputTap::shared().start();
}

void ActionsHub::outsideClick(Point topLeft) {
    if (!m_watching || !m_contextActions->isOpen())
        return;
    if (m_window && m_window->isVisible() &&
        m_window->frameGeometry().contains(QPoint(static_cast<int>(topLeft.x), static_cast<int>(topLeft.y))))
        return;
    m_contextActions->outsideClick();
}

void ActionsHub::frontChanged(std::optional<std::int32_t> pid) {
    if (!m_watching || !m_contextActions->isOpen() || pid == m_openedOver)
        return;
    if (pid && *pid == static_cast<std::int32_t>(::getpid()))
        return;
    m_contextActions->otherApplication();
}

ActionsHub::~ActionsHub() {
    if (m_watching)
        InputTap::shared().remove(kClicks);
    m_notifier.reset();
    m_front.reset();
    if (m_hub)
        m_hub->contextQa = nullptr;
    // The view in the window watches the panel's model: the window goes first.
    m_window.reset();
    m_contextActions.reset();
    m_reader.reset();
    PinWindow::onCopied() = nullptr;
    ContextCatalog::setServices({});
    ActionRegistry::setCatalog(nullptr);
    ActionEngine::setEnvironment({});
    if (AIService::shared() == m_ai.get())
        AIService::setShared(nullptr);
}

} // namespace pelmora
