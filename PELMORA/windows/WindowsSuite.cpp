// SPDX-License-Identifier: MIT
#include "windows/WindowsSuite.h"
#include "platform/kit/PictureFile.h"

#include "host/ManualRunLoop.h"
#include "host/SessionAccess.h"
#include "host/MemoryWindowCapture.h"
#include "island/FeatureHub.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/TextFit.h"
#include "spine/FeatureRows.h"
#include "spine/Language.h"
#include "spine/Phrases.h"
#include "spine/SuiteSettings.h"
#include "platform/kit/Palette.h"
#include "windows/DesktopWindowSource.h"
#include "windows/DockPreviewView.h"
#include "windows/QuitHudView.h"
#include "windows/SwitcherPanel.h"
#include "windows/SwitcherPhrases.h"
#include "windows/SwitcherView.h"
#include "windows/WindowPhrases.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace pelmora {

namespace {

WindowsSuite* g_sharedSuite = nullptr;

const Phrase kNoTaskbarIcons{
    "Unavailable: the taskbar doesn’t tell other programs which of its icons is under the pointer",
    "Недоступно: панель задач не сообщает другим программам, над каким её значком указатель",
    "Недоступно: панель завдань не повідомляє іншим програмам, над яким її значком вказівник",
    "Indisponible : la barre des tâches n’indique pas aux autres programmes l’icône sous le pointeur"};

// Says which of the switcher's keys the window manager holds, and nothing while it holds none.
class RefusedKeysRow final : public QWidget {
public:
    RefusedKeysRow(WindowsSuite& suite, std::weak_ptr<int> suiteLife, QWidget* parent)
        : QWidget(parent), m_suite(&suite), m_suiteLife(std::move(suiteLife)) {
        setObjectName(QStringLiteral("refusedKeys"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 8, 0, 4);
        m_observer = suite.observeRefused([this] { refresh(); });
        // Keys freed since the last try are taken as the card shows.
        suite.retryRefused();
        refresh();
    }
    ~RefusedKeysRow() override {
        // The suite may have gone first, at quit.
        if (!m_suiteLife.expired())
            m_suite->unobserveRefused(m_observer);
    }

private:
    void refresh() {
        delete m_notice;
        m_notice = nullptr;
        delete m_snapNotice;
        m_snapNotice = nullptr;
        std::string keys;
        for (const std::string& name : m_suite->switcher().refused())
            keys += (keys.empty() ? "" : ", ") + Switcher::keys(name);
        if (!keys.empty()) {
            m_notice = new InlineNotice("exclamationmark.triangle.fill", SwitcherPhrases::keysTaken(keys));
            m_column->addWidget(m_notice);
        }
        std::string snapKeys;
        for (const std::string& label : m_suite->refusedSnapKeys())
            snapKeys += (snapKeys.empty() ? "" : ", ") + label;
        if (!snapKeys.empty()) {
            m_snapNotice = new InlineNotice("exclamationmark.triangle.fill", SwitcherPhrases::snapKeysTaken(snapKeys));
            m_snapNotice->setObjectName(QStringLiteral("refusedSnapKeys"));
            m_column->addWidget(m_snapNotice);
        }
        setVisible(m_notice || m_snapNotice);
    }

    WindowsSuite* m_suite;
    std::weak_ptr<int> m_suiteLife;
    QVBoxLayout* m_column = nullptr;
    InlineNotice* m_notice = nullptr;
    InlineNotice* m_snapNotice = nullptr;
    int m_observer = 0;
};

// Snapping on this desktop, and the command bar's window layouts through the hub.
void installSnapping(FeatureHub& hub, WindowsSuite& suite) {
    WindowCatalog* catalog = &suite.catalog();
    const std::int32_t own = std::int32_t(::getpid());
    auto snapping = WindowSnapping::desktop(
        hub.loop(),
        [catalog, own]() -> std::optional<std::int32_t> {
            const auto front = catalog->frontApp();
            if (!front)
                return std::nullopt;
            // After this program's own command bar ran a layout, the app active before it.
            return front->pid == own ? catalog->previousApp() : std::optional<std::int32_t>(front->pid);
        },
        [&hub] {
            IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(),
                                std::string(Phrases::needsAccessibility.text()));
            notice.style = IslandNotice::Style::warning;
            notice.key = "accessibility";
            hub.notify(std::move(notice));
        });
    suite.setSnapping(std::move(snapping));
    hub.snapWindow = [](const std::string& layout) {
        WindowsSuite* current = WindowsSuite::shared();
        const auto action = SnapActions::fromRawValue(layout);
        if (action && current && current->snapping())
            current->snapping()->snapper().perform(*action);
    };
}

} // namespace

WindowsSuite::WindowsSuite(RunLoop& loop, std::unique_ptr<WindowSource> source, WindowCaptureHost& capture,
                           SurfaceMaker surface)
    : WindowsSuite(loop, std::move(source), capture, std::move(surface), Switcher::Effects::desktop(), InputTap::shared(),
                   HotKeyCenter::shared(), *platformHosts().keyboard) {}

WindowsSuite::WindowsSuite(RunLoop& loop, std::unique_ptr<WindowSource> source, WindowCaptureHost& capture,
                           SurfaceMaker surface, Switcher::Effects effects, InputTap& tap, HotKeyCenter& keys,
                           KeyboardGrabHost& keyboard)
    : m_loop(loop), m_source(std::move(source)), m_catalog(loop, *m_source, capture) {
    // The model lives in the switcher and the surface draws it: the surface is made from it.
    struct Late final : SwitcherSurface {
        std::unique_ptr<SwitcherSurface> inner;
        void present(const Rect& frame, bool animated) override { inner->present(frame, animated); }
        void fadeOut() override { inner->fadeOut(); }
        Rect screenFrame() override { return inner->screenFrame(); }
        Point pointer() override { return inner->pointer(); }
    };
    auto late = std::make_unique<Late>();
    Late* holder = late.get();
    m_switcher = std::make_unique<Switcher>(loop, m_catalog, tap, keys, keyboard, std::move(late), std::move(effects));
    holder->inner = surface(m_switcher->model());
    if (auto* panel = dynamic_cast<SwitcherPanel*>(holder->inner.get())) {
        Switcher* s = m_switcher.get();
        panel->onPick = [s](int i) { s->pick(i); };
        panel->onHover = [s](int i) { s->hover(i); };
    }
    m_switcher->previewsWanted = [this] { return m_previews; };
    m_dock = DockPreviewPanel::controller(loop, m_dockSource, m_catalog, *m_source, tap);
    m_tweaks = std::make_unique<WindowTweaks>(
        loop, tap, m_catalog,
        [&loop](const QuitHud::State& state) { return std::make_unique<QuitHudPanel>(loop, state); },
        WindowTweaks::Effects::desktop(*m_source, nullptr));
    WindowCatalog::setShared(&m_catalog);
    g_sharedSuite = this;
}

WindowsSuite::~WindowsSuite() {
    m_snapping.reset();
    m_tweaks.reset();
    m_dock.reset();
    m_switcher.reset();
    if (g_sharedSuite == this)
        g_sharedSuite = nullptr;
}

WindowsSuite* WindowsSuite::shared() { return g_sharedSuite; }

void WindowsSuite::install() {
    // Previews need the taskbar's icon under the pointer; without a taskbar that tells it, the
    // option says so rather than waiting for one.
    FeatureRows::setUnavailable("dockPreview", [] {
        WindowsSuite* suite = WindowsSuite::shared();
        return suite && suite->m_dockSource.dockPid() ? std::string() : std::string(kNoTaskbarIcons.text());
    });
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        RunLoop& loop = hub.loop();
        auto suite = std::make_shared<WindowsSuite>(
            loop, std::make_unique<DesktopWindowSource>(), *platformHosts().windowShots,
            [&loop](SwitcherModel& model) { return std::make_unique<SwitcherPanel>(loop, model); });
        WindowsSuite* s = suite.get();
        s->sessionAllows = !SessionAccess::waylandSession();
        s->tweaks().effects().notify = [&hub](IslandNotice notice) { hub.notify(std::move(notice)); };
        hub.addApplyStep({"windows", [s](const SuiteSettings& settings) { s->apply(settings); }});
        hub.addShutdownStep({"windows", [s] { s->shutdown(); }});
        installSnapping(hub, *s);
        return suite;
    });
    // The maximise button is another program's: without input that can keep its click from it
    // (X11's raw input only listens), the option could never act. The session's input is the
    // shared tap's.
    FeatureRows::setUnavailable("greenButton", [] {
        return platformHosts().events->dropsClicks() ? std::string() : std::string(WindowPhrases::greenButtonUnavailable.text());
    });
    FeatureRows::add("windows", [](const FeatureRows::Place& place) -> QWidget* {
        WindowsSuite* suite = WindowsSuite::shared();
        return suite ? suite->keysRow(place.parent) : nullptr;
    });
}

void WindowsSuite::setSnapping(std::unique_ptr<WindowSnapping> snapping) {
    m_snapping = std::move(snapping);
    if (m_snapping)
        m_snapping->sessionAllows = sessionAllows;
}

void WindowsSuite::apply(const SuiteSettings& settings) {
    m_catalog.start();
    m_previews = settings.switcherPreviews.get();
    const Refused before = refusedNow();
    if (settings.switcher.get() && sessionAllows)
        m_switcher->enable(settings.switcherCommandTab.get());
    else
        m_switcher->disable();
    // Snapping and drag snapping come between the switcher and the dock previews.
    if (m_snapping) {
        m_snapping->sessionAllows = sessionAllows;
        m_snapping->apply(settings.snapping.get(), settings.modifierDrag.get(), settings.edgeSnap.get());
    }
    m_dock->enable(settings.dockPreview.get() && sessionAllows);
    m_tweaks->apply(sessionAllows ? WindowTweaks::Switches::of(settings) : WindowTweaks::Switches{});
    InputTap::shared().start();
    refusedMayHaveChanged(before);
}

void WindowsSuite::shutdown() {
    const Refused before = refusedNow();
    if (m_snapping)
        m_snapping->shutdown();
    m_switcher->disable();
    refusedMayHaveChanged(before);
}

WindowsSuite::Refused WindowsSuite::refusedNow() {
    Refused now{m_switcher->refused(), {}};
    if (m_snapping)
        now.second = m_snapping->snapper().refused();
    return now;
}

std::vector<std::string> WindowsSuite::refusedSnapKeys() {
    std::vector<std::string> labels;
    if (!m_snapping)
        return labels;
    const std::vector<std::string>& names = m_snapping->snapper().refused();
    for (SnapAction action : SnapActions::all())
        if (SnapActions::hasHotKey(action) &&
            std::find(names.begin(), names.end(), SnapActions::hotKeyName(action)) != names.end())
            labels.push_back(SnapActions::combo(action).label());
    return labels;
}

void WindowsSuite::retryRefused() {
    const Refused before = refusedNow();
    m_switcher->retry();
    if (m_snapping)
        m_snapping->snapper().retry();
    refusedMayHaveChanged(before);
}

void WindowsSuite::scheduleRetry() {
    const Refused now = refusedNow();
    if (now.first.empty() && now.second.empty()) {
        m_retry.cancel();
        return;
    }
    if (m_retry.active())
        return;
    // Window managers say nothing when their bindings change (openbox reloads its file, a desktop
    // its settings): the keys are asked for again now and then.
    std::weak_ptr<int> life = m_life;
    m_retry = Timer(m_loop, m_loop.every(kRetry, [life, this] {
                        if (!life.expired())
                            retryRefused();
                    }));
}

int WindowsSuite::observeRefused(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_refusedObservers.emplace(id, std::move(observer));
    return id;
}

void WindowsSuite::unobserveRefused(int id) { m_refusedObservers.erase(id); }

void WindowsSuite::refusedMayHaveChanged(const Refused& before) {
    scheduleRetry();
    if (refusedNow() == before)
        return;
    // An observer may go away while it is told.
    std::vector<int> ids;
    for (const auto& [id, observer] : m_refusedObservers)
        ids.push_back(id);
    for (int id : ids)
        if (auto it = m_refusedObservers.find(id); it != m_refusedObservers.end())
            it->second();
}

QWidget* WindowsSuite::keysRow(QWidget* parent) { return new RefusedKeysRow(*this, m_life, parent); }

namespace {

// A made-up window picture: a title bar and a few lines of content in the window's colour.
QImage samplePicture(QSize size, QColor tint) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, tint.lighter(130));
    fill.setColorAt(1, tint.darker(140));
    p.fillRect(image.rect(), fill);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 12), QColor(30, 30, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    for (int i = 0; i < 6; ++i)
        p.drawRoundedRect(QRectF(size.width() * 0.08, size.height() * (0.18 + i * 0.11),
                                 size.width() * (0.84 - (i % 3) * 0.18), size.height() * 0.05),
                          4, 4);
    return image;
}

} // namespace

bool WindowsSuite::dump(const std::filesystem::path& folder) {
    ManualRunLoop loop;
    SwitcherModel model;
    const auto window = [](std::uint32_t id, std::int32_t pid, std::string app, std::string title) {
        WindowEntry e;
        e.id = "w" + std::to_string(id);
        e.pid = pid;
        e.windowID = id;
        e.appName = std::move(app);
        e.title = std::move(title);
        e.element = std::make_shared<AXElementData>();
        return e;
    };
    model.entries = {window(101, 10, "Terminal", "~/projects/pelmora"), window(102, 11, "Text Editor", "notes.md"),
                     window(103, 12, "Image Viewer", ""), window(104, 13, "Document Viewer", "Quarterly report.pdf"),
                     window(105, 14, "Music", "Now playing")};
    const char* ids[] = {"org.gnome.Terminal", "org.gnome.TextEditor", "org.gnome.Loupe", "org.gnome.Evince", "org.gnome.Music"};
    for (std::size_t i = 0; i < std::size(ids); ++i)
        model.entries[i].bundleID = ids[i];
    model.entries[3].minimized = true;
    model.entries[4].hidden = true;
    WindowEntry calculator;
    calculator.id = "a15";
    calculator.pid = 15;
    calculator.appName = "Calculator";
    calculator.bundleID = "org.gnome.Calculator";
    model.entries.push_back(calculator);
    model.thumbnails[101] = samplePicture(QSize(400, 260), QColor(48, 52, 64));
    model.thumbnails[102] = samplePicture(QSize(360, 300), QColor(70, 96, 140));
    model.thumbnails[103] = samplePicture(QSize(420, 240), QColor(120, 84, 60));
    model.previews = true;
    model.loading = false;
    model.selection = 1;
    const auto l = SwitcherGeometry::layout(Size{1440, 900}, int(model.entries.size()), true);
    model.tile = l.tile;
    model.columns = l.columns;
    const Size size = SwitcherGeometry::panelSize(true, int(model.entries.size()), model.tile, model.columns, false);
    SwitcherView view(loop, model, nullptr, nullptr);
    view.resize(int(size.width), int(size.height));
    // Its painted texts read in every language, and in a switcher of one window too; the
    // picture is the English one.
    const Language before = currentLanguage();
    for (const Language language : {Language::ru, Language::uk, Language::fr, Language::en}) {
        setCurrentLanguage(language);
        const std::string name = std::string("panels-switcher-") + std::string(rawValue(language));
        TextFit::Reading reading(name);
        view.resize(300, int(size.height));
        view.picture();
        view.resize(int(size.width), int(size.height));
        view.picture();
    }
    setCurrentLanguage(before);
    QImage content;
    {
        TextFit::Reading reading("panels-switcher");
        content = view.picture();
    }
    const QImage image = Glass::picture(content, view.size(), SwitcherView::kCornerRadius);
    view.hide();
    const auto file = folder / "panels-switcher.png";
    if (!writePicture(image, file)) {
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace pelmora

namespace pelmora {

bool WindowsSuite::dumpTweaks(const std::filesystem::path& folder) {
    ManualRunLoop loop;
    struct NoHud final : QuitHudSurface {
        void present(const Rect&, bool) override {}
        void fadeOut(double) override {}
        Rect screenFrame() override { return Rect(0, 0, 1440, 900); }
    };
    QuitHud hud(loop, [](const QuitHud::State&) { return std::make_unique<NoHud>(); });
    QImage icon = samplePicture(QSize(60, 60), QColor(70, 96, 140));
    hud.show("Text Editor", icon, QuitHud::Mode::holding(0.65));
    loop.advance(std::chrono::milliseconds(220));
    QuitHudView hudView(loop, hud.state());
    const QSize hudSize(int(QuitHud::kSize.width), int(QuitHud::kSize.height));
    hudView.resize(hudSize);
    const QImage hudImage = Glass::picture(hudView.picture(), hudSize, QuitHudView::kCornerRadius);
    hudView.hide();

    DockPreviewModel model;
    model.appName = "Text Editor";
    const auto window = [](std::uint32_t id, std::string title, bool minimized) {
        WindowEntry e;
        e.id = "w" + std::to_string(id);
        e.pid = 11;
        e.windowID = id;
        e.appName = "Text Editor";
        e.title = std::move(title);
        e.minimized = minimized;
        e.element = std::make_shared<AXElementData>();
        return e;
    };
    model.entries = {window(201, "notes.md", false), window(202, "", false), window(203, "draft.txt", true)};
    model.thumbnails[201] = samplePicture(QSize(400, 260), QColor(70, 96, 140));
    model.thumbnails[203] = samplePicture(QSize(360, 300), QColor(48, 52, 64));
    struct NoPanel final : DockPreviewSurface {
        void show(const Rect&, double) override {}
        void move(const Rect&) override {}
        void fadeOut() override {}
        std::optional<Rect> frame() override { return std::nullopt; }
        Point pointer() override { return {}; }
        Screen screen(const Rect&) override { return {Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)}; }
        double primaryHeight() override { return 900; }
    };
    NoPanel panel;
    const auto placed = DockPreview::place(Rect(700, 846, 48, 48), panel.screen({}), 3, true, 900);
    model.tile = placed.tile;
    model.horizontal = placed.horizontal;
    DockPreviewView dockView(model, nullptr, nullptr);
    const QSize dockSize(int(placed.frame.size.width), int(placed.frame.size.height));
    dockView.resize(dockSize);
    dockView.setHovered(0);
    const QImage dockImage = Glass::picture(dockView.picture(), dockSize, DockPreviewView::kCornerRadius);
    dockView.hide();

    for (const auto& [name, image] : {std::pair{"panels-quit-hud.png", hudImage}, std::pair{"panels-dock-preview.png", dockImage}}) {
        const auto file = folder / name;
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

} // namespace pelmora
