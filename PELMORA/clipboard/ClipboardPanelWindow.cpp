// SPDX-License-Identifier: MIT
// The clipboard panel's window on the desktop and its picture for the panel dump.
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include "host/X11Windows.h"
#include "host/MemoryPasteboard.h"
#include "platform/AX.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/Thumbnails.h"
#include "spine/Language.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

#include <unistd.h>

namespace pelmora {

namespace {

// The window and the view, made on the first opening and kept for the next.
struct ClipPanelWindow {
    // The previews' one thumbnail service, so a file shown again comes from its cache; goes after
    // the window and the views that ask it.
    std::unique_ptr<Thumbnails> thumbnails;
    std::unique_ptr<OverlayPanel> window;
    ClipboardView* view = nullptr;
    // The application in front when the panel opened, which gets the paste.
    std::optional<std::int32_t> front;
};

// Pastes once the panel is hidden and the application in front, or after the last try; nothing
// once the panel object is gone.
void clipPasteWhenFront(RunLoop& loop, ClipboardHistory& history, std::weak_ptr<ClipPanelWindow> window,
                        std::int32_t front, ClipItem item, bool plain, int triesLeft) {
    const std::shared_ptr<ClipPanelWindow> panel = window.lock();
    if (!panel)
        return;
    // Keys sent while the fading panel is still up would reach the panel.
    const bool gone = !panel->window || !panel->window->isVisible();
    if (triesLeft <= 0 || (gone && AX::pid(AX::element(AX::systemWide(), "AXFocusedApplication")) == front)) {
        history.paste(item, plain);
        return;
    }
    loop.after(std::chrono::milliseconds(20), [&loop, &history, window, front, item = std::move(item), plain, triesLeft] {
        clipPasteWhenFront(loop, history, window, front, item, plain, triesLeft - 1);
    });
}

} // namespace

std::unique_ptr<ClipboardPanel> ClipboardPanel::onDesktop(RunLoop& loop, ClipboardHistory& history) {
    auto window = std::make_shared<ClipPanelWindow>();
    auto panel = std::make_unique<ClipboardPanel>(history, Hooks{});
    ClipboardPanel* self = panel.get();
    Hooks hooks;
    hooks.show = [window, self, &loop] {
        window->front = AX::pid(AX::element(AX::systemWide(), "AXFocusedApplication"));
        if (!window->window) {
            window->window = std::make_unique<OverlayPanel>(QSize(width, height), true, OverlayPanel::kFloatingLevel + 1);
            // Clicking into another window closes the panel.
            window->window->onResignKey = [self] { self->close(); };
            window->thumbnails = std::make_unique<Thumbnails>(loop);
            window->view = new ClipboardView(*self, loop, *window->thumbnails);
            Glass::host(window->view, window->view->size(), ClipboardView::cornerRadius)->setParent(window->window.get());
        }
        window->view->refresh();
        Glass::fadeIn(loop, *window->window, Glass::spotlightFrame(QSize(width, height)), Glass::kLift, true);
        window->view->searchField()->setFocus();
        // Qt asks for the keyboard with the time of its own last event, which the window manager
        // refuses once the application in front has had newer input; a pager's request is not
        // refused.
        if (auto* windows = dynamic_cast<X11Windows*>(platformHosts().accessibility))
            AX::set(windows->window(static_cast<X11Display::Window>(window->window->winId())), "AXFocused",
                    AXValue::boolean(true));
    };
    hooks.hide = [window, &loop] {
        if (window->window)
            Glass::fadeOut(loop, *window->window);
    };
    hooks.changed = [window] {
        if (window->view)
            window->view->refresh();
    };
    // The panel held the keyboard: the application it opened over takes it back before Ctrl+V.
    // The window manager activates a moment later and the panel fades out, so the keys wait for
    // both (at most 0.5 s).
    hooks.paste = [weak = std::weak_ptr<ClipPanelWindow>(window), &history, &loop](const ClipItem& item, bool plain) {
        auto window = weak.lock();
        if (!window)
            return;
        AccessibilityHost* host = platformHosts().accessibility;
        if (!window->front || *window->front == ::getpid() || !host || !host->activate(*window->front)) {
            history.paste(item, plain);
            return;
        }
        clipPasteWhenFront(loop, history, window, *window->front, item, plain, 25);
    };
    panel->m_hooks = std::move(hooks);
    return panel;
}

bool ClipboardPanel::dump(const std::filesystem::path& folder) {
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    ClipSamples::Set samples = ClipSamples::make();
    // A history that is never started, in the samples' own folder: nothing of the person's is read
    // or written.
    const std::filesystem::path historyFolder =
        samples.folder ? samples.folder->path() / "history" : std::filesystem::temp_directory_path() / "pelmora-none";
    ClipboardHistory history(loop, board, historyFolder);
    history.preview(samples.items);
    ClipboardPanel panel(history, Hooks{});
    panel.m_hooks.paste = [](const ClipItem&, bool) {};
    Thumbnails thumbnails(loop);
    ClipboardView view(panel, loop, thumbnails);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    const auto write = [&folder](const QImage& image, const std::string& name) {
        const auto file = folder / name;
        if (writePicture(image, file))
            return true;
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    };
    // In each language, its texts read for cuts; without a compositor in the first.
    const Language before = currentLanguage();
    bool ok = true;
    for (const auto& [language, suffix] : {std::pair{Language::en, ""}, std::pair{Language::ru, "-ru"},
                                           std::pair{Language::uk, "-uk"}, std::pair{Language::fr, "-fr"}}) {
        setCurrentLanguage(language);
        view.refresh();
        const std::string name = std::string("panels-clipboard") + suffix;
        QImage content;
        {
            TextFit::Reading reading(name);
            content = view.picture();
        }
        TextFit::check(&view, name);
        ok = write(Glass::picture(content, QSize(width, height), ClipboardView::cornerRadius), name + ".png") && ok;
        if (language == Language::en)
            ok = write(Glass::pictureWithoutCompositor(content, QSize(width, height), ClipboardView::cornerRadius),
                       "panels-clipboard-no-compositor.png") && ok;
    }
    setCurrentLanguage(before);
    view.hide();
    return ok;
}

} // namespace pelmora
