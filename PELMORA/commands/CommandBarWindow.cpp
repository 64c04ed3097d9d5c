// SPDX-License-Identifier: MIT
// The command bar on the desktop: its window and keys, the desktop's applications, menus, files
// and clipboard behind its rows, the suite's installing in the hub, and its picture for the dump.
#include "commands/Calculator.h"
#include "commands/CommandBar.h"
#include "commands/CommandPhrases.h"
#include "commands/CommandView.h"
#include "commands/CommandsSuite.h"
#include "commands/CurrencyRates.h"
#include "commands/SuiteActions.h"

#include "actions/ActionEngine.h"
#include "actions/Clipboard.h"
#include "actions/ContextCatalog.h"
#include "host/AtSpiAccessibility.h"
#include "host/DesktopEntries.h"
#include "host/LinkOpener.h"
#include "host/ManualRunLoop.h"
#include "host/X11ActiveWindowWatch.h"
#include "host/X11Display.h"
#include "host/X11Windows.h"
#include "island/FeatureHub.h"
#include "platform/AX.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "platform/RunningApps.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"
#include "spine/Language.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include <Base/ChildProcess.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace pelmora {

namespace {

// The bar's window and view, made on the first opening and kept for the next.
struct BarWindow {
    CommandBar* bar = nullptr;
    std::unique_ptr<OverlayPanel> window;
    CommandView* view = nullptr;
    std::unique_ptr<QObject> keys;
    // The application the bar opened over, which the rows that act on it bring forward again.
    std::int32_t front = 0;
    // The menus' thread hands its records over through it while the bar lives.
    std::shared_ptr<CommandPoster> poster;
    // The rows' icons drawn aside while the bar waits for keys; those of the sources last taken.
    std::unique_ptr<CommandIconWarmer> icons;
    std::vector<CommandIcon> warmIcons;
    ~BarWindow() {
        if (poster)
            poster->close();
    }
};

// Keys pressed in the search field go to the controller first.
class BarKeys : public QObject {
public:
    explicit BarKeys(CommandBar& bar) : m_bar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* press = static_cast<QKeyEvent*>(event);
        CommandBar::Key key;
        switch (press->key()) {
        case Qt::Key_Up: key.name = CommandBar::Key::Name::up; break;
        case Qt::Key_Down: key.name = CommandBar::Key::Name::down; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key.name = CommandBar::Key::Name::enter; break;
        case Qt::Key_Escape: key.name = CommandBar::Key::Name::escape; break;
        default: break;
        }
        const Qt::KeyboardModifiers modifiers =
            press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        key.commandAlone = modifiers == Qt::ControlModifier;
        key.commandHeld = modifiers.testFlag(Qt::ControlModifier);
        if (press->key() >= Qt::Key_0 && press->key() <= Qt::Key_9)
            key.characters = std::string(1, static_cast<char>('0' + (press->key() - Qt::Key_0)));
        else if (press->key() >= Qt::Key_A && press->key() <= Qt::Key_Z)
            key.characters = std::string(1, static_cast<char>('a' + (press->key() - Qt::Key_A)));
        return m_bar.key(key);
    }

private:
    CommandBar& m_bar;
};

// Applications' menus come from the accessibility bus; its calls wait, so they run off the main
// thread. Made once and kept for the process.
AtSpiAccessibility& barMenus() {
    static AtSpiAccessibility* menus = new AtSpiAccessibility();
    return *menus;
}

// Brings the application the bar opened over to the front, for rows that act on it.
void barActivate(const std::shared_ptr<BarWindow>& window) {
    AccessibilityHost* host = platformHosts().accessibility;
    if (window && window->front > 0 && window->front != ::getpid() && host)
        host->activate(window->front);
}

void barLaunch(std::vector<std::string> arguments) {
    base::ChildProcess child(std::move(arguments));
    (void)child.startDetached();
}

std::string barHome() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

CommandEffects barEffects(const std::shared_ptr<BarWindow>& window) {
    std::weak_ptr<BarWindow> weak = window;
    CommandEffects effects;
    effects.openApp = [](const std::string& path) { barLaunch({"gio", "launch", path}); };
    effects.activateApp = [](std::int32_t pid) {
        if (AccessibilityHost* host = platformHosts().accessibility)
            host->activate(pid);
    };
    effects.reveal = [](const std::string& path) {
        if (ContextCatalog::services().reveal)
            ContextCatalog::services().reveal({std::filesystem::path(path)});
        else
            ContextCatalog::desktopServices().reveal({std::filesystem::path(path)});
    };
    effects.openFile = [](const std::string& path) { barLaunch({"xdg-open", path}); };
    effects.openURL = [](const std::string& url) { LinkOpener::open(url); };
    effects.pressMenu = [weak](const AXElement& element) {
        barActivate(weak.lock());
        if (element)
            std::thread([element] { barMenus().perform(element, "AXPress"); }).detach();
    };
    effects.pasteClip = [weak](const std::string& id) {
        barActivate(weak.lock());
        if (FeatureHub* hub = FeatureHub::shared(); hub && hub->clipboard())
            hub->clipboard()->pasteEntry(id);
    };
    effects.insert = [weak](const std::string& emoji) {
        barActivate(weak.lock());
        Clipboard::copy(emoji);
        Keys::whenModifiersReleased([] { Keys::paste(); });
    };
    return effects;
}

// The application in front before this program came there, followed through the window
// manager's active window on a connection of its own.
class BarPreviousApp {
public:
    BarPreviousApp() : m_display(X11Display::open()) {
        if (!m_display->connected())
            return;
        m_watch = std::make_unique<X11ActiveWindowWatch>(m_display);
        m_watch->onChange = [this](std::optional<std::int32_t> pid) { seen(pid); };
        m_notifier = std::make_unique<QSocketNotifier>(m_display->fd(), QSocketNotifier::Read);
        X11Display* display = m_display.get();
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [display] { display->dispatchPending(); });
        seen(m_watch->frontPid());
    }
    std::int32_t previous() const { return m_previous; }

private:
    void seen(std::optional<std::int32_t> pid) {
        if (pid && *pid > 0 && *pid != ::getpid())
            m_previous = *pid;
    }
    std::shared_ptr<X11Display> m_display;
    std::unique_ptr<X11ActiveWindowWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::int32_t m_previous = 0;
};

CommandBar::Front barFront(const BarPreviousApp& previous) {
    auto pid = AX::pid(AX::element(AX::systemWide(), "AXFocusedApplication"));
    if (!pid || *pid <= 0)
        return {};
    // This program in front (its own panel): the bar works over the application before it.
    if (*pid == ::getpid())
        pid = previous.previous();
    if (*pid <= 0)
        return {};
    for (const RunningApp& app : RunningApps::regular())
        if (app.pid == *pid)
            return {app.pid, app.name};
    return {*pid, ""};
}

} // namespace

std::unique_ptr<CommandBar> CommandBar::onDesktop(RunLoop& loop, std::function<CommandSources()> sources,
                                                  std::function<void()> refreshApps) {
    auto window = std::make_shared<BarWindow>();
    window->poster = std::make_shared<CommandPoster>(loop);
    auto previous = std::make_shared<BarPreviousApp>();
    CommandBar::Hooks hooks;
    hooks.front = [window, previous] {
        CommandBar::Front front = barFront(*previous);
        window->front = front.pid;
        return front;
    };
    hooks.trusted = [] { return !barMenus().knownUnavailable(); };
    // Applications on Linux have no desktop menu of their own in front of theirs.
    hooks.readMenus = [poster = window->poster](std::int32_t pid, CommandBar::MenusDone done) {
        std::thread([poster, pid, done = std::move(done)]() mutable {
            std::vector<MenuRecord> records = MenuIndex::collect(barMenus(), pid, 0);
            poster->post([done = std::move(done), records = std::move(records)]() mutable { done(std::move(records)); });
        }).detach();
    };
    hooks.sources = [window, sources = std::move(sources)] {
        CommandSources taken = sources ? sources() : CommandSources{};
        window->warmIcons = CommandIconWarmer::iconsOf(taken);
        if (window->icons)
            window->icons->warm(window->warmIcons);
        return taken;
    };
    hooks.refreshApps = std::move(refreshApps);
    hooks.show = [window, &loop] {
        if (!window->window) {
            window->window = std::make_unique<OverlayPanel>(QSize(CommandBar::width, CommandBar::height), true,
                                                            OverlayPanel::kFloatingLevel + 1);
            CommandBar* bar = window->bar;
            // Clicking into another window closes the bar.
            window->window->onResignKey = [bar] { bar->close(); };
            window->view = new CommandView(
                bar->model(), [bar] { bar->queryChanged(); }, [bar](const CommandResult& row) { bar->execute(row); },
                [] { return !barMenus().knownUnavailable(); });
            window->keys = std::make_unique<BarKeys>(*bar);
            window->view->searchField()->installEventFilter(window->keys.get());
            Glass::host(window->view, window->view->size(), CommandView::cornerRadius)->setParent(window->window.get());
        }
        window->view->refresh();
        if (!window->icons) {
            window->icons = std::make_unique<CommandIconWarmer>(
                loop, [view = QPointer<CommandView>(window->view)](const CommandIcon& icon, bool between) {
                    if (view)
                        view->drawAside(icon, between);
                });
            window->icons->warm(window->warmIcons);
        }
        Glass::fadeIn(loop, *window->window, Glass::spotlightFrame(QSize(CommandBar::width, CommandBar::height)),
                      Glass::kLift, true);
        window->view->searchField()->setFocus();
        // Qt asks for the keyboard with the time of its own last event, which the window manager
        // refuses once the application in front has had newer input; a pager's request is not.
        if (auto* windows = dynamic_cast<X11Windows*>(platformHosts().accessibility))
            AX::set(windows->window(static_cast<X11Display::Window>(window->window->winId())), "AXFocused",
                    AXValue::boolean(true));
    };
    hooks.hide = [window, &loop] {
        if (window->icons)
            window->icons->stop();
        if (window->window)
            Glass::fadeOut(loop, *window->window);
    };
    hooks.changed = [window] {
        if (window->view)
            window->view->refresh();
    };
    hooks.copy = [](const std::string& text) { Clipboard::copy(text); };
    hooks.notify = [](IslandNotice notice) {
        if (FeatureHub* hub = FeatureHub::shared())
            hub->notify(std::move(notice));
    };
    auto files = std::make_unique<FileSearch>(loop, barHome(), commandThreads());
    auto bar = std::make_unique<CommandBar>(loop, std::move(files), std::move(hooks), barEffects(window));
    window->bar = bar.get();
    return bar;
}

namespace {

// The data of one search in the running program.
struct BarData {
    std::unique_ptr<CurrencyRates> rates;
    std::unique_ptr<AppIndex> apps;
};

std::string barRatesAddress() {
    const auto stored = SettingsDefaults::store().text(CommandsSuite::kRatesAddressKey);
    if (stored && (stored->starts_with("https://") || stored->starts_with("http://")))
        return *stored;
    return CurrencyRatesOptions{}.baseAddress;
}

CommandSources barSources(BarData& data) {
    CommandSources sources;
    sources.apps = data.apps->apps();
    sources.running = RunningApps::regular();
    sources.actions = SuiteActions::all();
    sources.actionTitle = [](const ActionDefinition& action) { return SuiteActions::title(action); };
    sources.home = barHome();
    sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
    sources.formatNumber = [](double value) { return Calculator::format(value); };
    CurrencyRates* rates = data.rates.get();
    sources.convert = [rates](const std::string& q) { return Converter::convert(q, *rates); };
    sources.emoji = [](const std::string& term, std::size_t limit) { return EmojiIndex::search(term, limit); };
    if (FeatureHub* hub = FeatureHub::shared()) {
        sources.favorites = hub->settings.favorites.get();
        if (ClipboardFeed* clipboard = hub->clipboard())
            sources.clipboard = clipboard->newest(1000);
    }
    sources.now = std::chrono::system_clock::now();
    return sources;
}

} // namespace

std::unique_ptr<AppIndex> CommandsSuite::desktopApps(RunLoop& loop) {
    auto apps = std::make_unique<AppIndex>(
        loop,
        [] { return AppIndex::scanDesktop(DesktopEntries::dataDirsFromEnvironment(), DesktopEntries::languageFromEnvironment()); },
        commandThreads());
    // Indexed at start, so the first opening already lists them, and again when an application
    // is installed or removed.
    apps->watch(AppIndex::folders(DesktopEntries::dataDirsFromEnvironment()),
                [](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
                    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
                    QObject::connect(notifier, &QSocketNotifier::activated, [readable] { readable(); });
                    return std::shared_ptr<void>(notifier, [](void* object) { delete static_cast<QSocketNotifier*>(object); });
                });
    apps->refresh();
    return apps;
}

void CommandsSuite::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        struct Installed {
            std::shared_ptr<BarData> data;
            std::unique_ptr<CommandsSuite> suite;
            ~Installed() {
                SuiteActions::setCommandBarOpener(nullptr);
                SuiteActions::setQuickPanelToggle(nullptr);
                suite.reset();
            }
        };
        auto installed = std::make_shared<Installed>();
        auto data = std::make_shared<BarData>();
        CurrencyRatesOptions options;
        options.baseAddress = barRatesAddress();
        data->rates = std::make_unique<CurrencyRates>(hub.loop(), options);
        data->rates->ratesArrived = [] {
            if (CommandsSuite* suite = shared())
                suite->bar().ratesArrived();
        };
        data->apps = desktopApps(hub.loop());
        data->apps->onScanned = [] {
            if (CommandsSuite* suite = shared())
                suite->bar().appsArrived();
        };
        installed->data = data;
        std::weak_ptr<BarData> weak = data;
        auto bar = CommandBar::onDesktop(
            hub.loop(),
            [weak] {
                const auto data = weak.lock();
                return data ? barSources(*data) : CommandSources{};
            },
            [weak] {
                if (const auto data = weak.lock())
                    data->apps->refresh();
            });
        installed->suite =
            std::make_unique<CommandsSuite>(HotKeyCenter::shared(), std::move(bar), desktopOverlays(hub.loop()));
        ActionRegistry::setSuiteActions([] { return SuiteActions::all(); });
        SuiteActions::setCommandBarOpener([] {
            if (CommandsSuite* current = shared())
                current->bar().open();
        });
        SuiteActions::setQuickPanelToggle([] {
            if (CommandsSuite* current = shared(); current && current->quick())
                current->quick()->toggle();
        });
        hub.addApplyStep({"commands", [](const SuiteSettings& settings) {
                              if (CommandsSuite* current = shared())
                                  current->apply(settings);
                          }});
        return installed;
    });
}

bool CommandsSuite::dump(const std::filesystem::path& folder) {
    ManualRunLoop loop;
    CommandModel model;
    model.frontApp = "Text Editor";
    model.menuReady = true;
    model.query = "te";
    CommandSources sources;
    sources.home = "/home/ann";
    sources.apps = {AppRecord{"Text Editor", "org.gnome.TextEditor", "/usr/share/applications/org.gnome.TextEditor.desktop",
                              "org.gnome.TextEditor", {"gnome-text-editor"}, "Text Editor", {}},
                    AppRecord{"Terminal", "org.gnome.Terminal", "/usr/share/applications/org.gnome.Terminal.desktop",
                              "org.gnome.Terminal", {"gnome-terminal"}, "Terminal Emulator", {}}};
    sources.running = {{1, "Text Editor", "/usr/bin/gnome-text-editor", true, false}};
    for (const auto& path : std::vector<std::vector<std::string>>{{"File", "New Tab"}, {"View", "Text Size", "Reset"}}) {
        MenuRecord record;
        record.path = path;
        record.shortcut = path.size() == 2 ? std::optional<std::string>("Ctrl+T") : std::nullopt;
        sources.menu.push_back(record);
    }
    sources.actions = SuiteActions::all(SuiteActions::Effects{});
    sources.actionTitle = [](const ActionDefinition& action) { return SuiteActions::title(action); };
    sources.files = {"/home/ann/Documents/test plan.odt", "/home/ann/notes/tea.txt"};
    model.selection = 1;

    CommandView view(model, [] {}, [](const CommandResult&) {}, [] { return true; });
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
    const QSize size(CommandBar::width, CommandBar::height);
    const Language before = currentLanguage();
    bool ok = true;
    for (const auto& [language, suffix] : {std::pair{Language::en, ""}, std::pair{Language::ru, "-ru"},
                                           std::pair{Language::uk, "-uk"}, std::pair{Language::fr, "-fr"}}) {
        setCurrentLanguage(language);
        model.results = CommandSearch::search(model.query, sources, std::make_shared<CommandEffects>());
        view.refresh();
        const std::string name = std::string("panels-command-bar") + suffix;
        QImage content;
        {
            TextFit::Reading reading(name);
            content = view.picture();
        }
        TextFit::check(&view, name);
        ok = write(Glass::picture(content, size, CommandView::cornerRadius), name + ".png") && ok;
        if (language == Language::en)
            ok = write(Glass::pictureWithoutCompositor(content, size, CommandView::cornerRadius),
                       "panels-command-bar-no-compositor.png") && ok;
    }
    setCurrentLanguage(before);
    view.hide();
    return ok;
}

} // namespace pelmora
