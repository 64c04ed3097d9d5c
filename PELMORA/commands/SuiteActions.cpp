// SPDX-License-Identifier: MIT
#include "commands/SuiteActions.h"

#include "actions/ActionEngine.h"
#include "agents/AgentKind.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "platform/Shell.h"
#include "platform/kit/Palette.h"
#include "spine/Language.h"
#include "spine/TextFormat.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <thread>
#include <utility>

namespace pelmora::SuiteActions {

namespace {

std::function<void()> g_suiteCommandBarOpener;
std::function<void()> g_suiteQuickPanelToggle;

PhraseValue suitePhrase(const char* en, const char* ru, const char* uk, const char* fr) { return {en, ru, uk, fr}; }

// The minutes of "timer.N": N as a whole decimal number (a sign allowed), else none.
std::optional<std::int64_t> suiteTimerMinutes(const std::string& id) {
    if (!id.starts_with("timer.") || id.size() == 6)
        return std::nullopt;
    const char* first = id.data() + 6;
    const char* last = id.data() + id.size();
    if (*first == '+')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

const PhraseValue& suiteTimerTitle() {
    static const PhraseValue title = suitePhrase("Timer %d min", "Таймер %d мин", "Таймер %d хв", "Minuteur %d min");
    return title;
}

std::string suiteTimerText(std::int64_t minutes) {
    const std::array<FormatArgument, 1> arguments{FormatArgument(minutes)};
    return formatText(suiteTimerTitle().text(), arguments, currentLanguage());
}

// A program by its name in the usual folders: child processes never go through a shell or PATH.
std::optional<std::string> suiteProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin"}) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        if (std::filesystem::is_regular_file(path, error))
            return path.string();
    }
    return std::nullopt;
}

// The desktop's colour scheme through gsettings: dark becomes the default, anything else dark.
void suiteToggleDarkMode() {
    std::thread([] {
        const auto gsettings = suiteProgram("gsettings");
        if (!gsettings)
            return;
        const auto now = Shell::run(*gsettings, {"get", "org.gnome.desktop.interface", "color-scheme"}, 5);
        if (!now || now->status != 0)
            return;
        const bool dark = now->text.find("prefer-dark") != std::string::npos;
        Shell::run(*gsettings, {"set", "org.gnome.desktop.interface", "color-scheme", dark ? "default" : "prefer-dark"}, 5);
    }).detach();
}

void suiteRunPrograms(std::vector<std::vector<std::string>> tries) {
    std::thread([tries = std::move(tries)] {
        for (const std::vector<std::string>& command : tries) {
            if (command.empty())
                continue;
            const auto program = suiteProgram(command.front());
            if (!program)
                continue;
            const auto result = Shell::run(*program, {command.begin() + 1, command.end()}, 5);
            if (result && result->status == 0)
                return;
        }
    }).detach();
}

// A hook that reaches the hub when it runs, doing nothing without one.
template <typename Body> auto suiteOnHub(Body body) {
    return [body](auto&&... arguments) {
        if (FeatureHub* hub = FeatureHub::shared())
            body(*hub, std::forward<decltype(arguments)>(arguments)...);
    };
}

QColor suiteAgentsTint() {
    const AgentTint tint = agentTint(AgentKind::codex);
    return QColor::fromRgbF(static_cast<float>(tint.red), static_cast<float>(tint.green), static_cast<float>(tint.blue));
}

// Runs a hook when the feature behind it is there.
template <typename Hook, typename... Arguments> void suiteCall(const Hook& hook, Arguments&&... arguments) {
    if (hook)
        hook(std::forward<Arguments>(arguments)...);
}

} // namespace

void setCommandBarOpener(std::function<void()> open) { g_suiteCommandBarOpener = std::move(open); }
void setQuickPanelToggle(std::function<void()> toggle) { g_suiteQuickPanelToggle = std::move(toggle); }

Effects programEffects() {
    Effects effects;
    effects.notify = suiteOnHub([](FeatureHub& hub, IslandNotice notice) { hub.notify(std::move(notice)); });
    effects.addTimer = suiteOnHub([](FeatureHub& hub, double minutes) { hub.timers().add(minutes); });
    effects.openIsland = suiteOnHub([](FeatureHub& hub, IslandTab tab) { hub.openIsland(tab); });
    effects.openSettings = suiteOnHub([](FeatureHub& hub) { hub.openSettings(); });
    effects.openAutomations = suiteOnHub([](FeatureHub& hub) { hub.openAutomations(); });
    effects.openClipboard = suiteOnHub([](FeatureHub& hub) {
        if (hub.openClipboard)
            hub.openClipboard();
    });
    effects.toggleShelf = suiteOnHub([](FeatureHub& hub) {
        if (hub.toggleShelf)
            hub.toggleShelf();
    });
    effects.capture = suiteOnHub([](FeatureHub& hub, const std::string& mode) {
        if (hub.captureShot)
            hub.captureShot(mode);
    });
    effects.toggleRecording = suiteOnHub([](FeatureHub& hub) {
        if (hub.toggleRecording)
            hub.toggleRecording();
    });
    // The sound feature's outputs and microphones, while it runs.
    effects.currentOutput = [] {
        std::optional<OutputDevice> device;
        if (FeatureHub* hub = FeatureHub::shared(); hub && hub->soundOutputs && hub->soundOutputs->current)
            if (const auto name = hub->soundOutputs->current())
                device = OutputDevice{*name, hub->soundOutputs->muted ? hub->soundOutputs->muted() : std::nullopt};
        return device;
    };
    effects.setOutputMuted = suiteOnHub([](FeatureHub& hub, bool muted) {
        if (hub.soundOutputs && hub.soundOutputs->setMuted)
            hub.soundOutputs->setMuted(muted);
    });
    effects.cycleOutput = suiteOnHub([](FeatureHub& hub) {
        if (hub.cycleOutput)
            hub.cycleOutput();
    });
    effects.toggleMics = suiteOnHub([](FeatureHub& hub) {
        if (hub.toggleMics)
            hub.toggleMics();
    });
    effects.openContext = suiteOnHub([](FeatureHub& hub) {
        if (hub.openContextActions)
            hub.openContextActions();
    });
    effects.toggleLid = suiteOnHub([](FeatureHub& hub) {
        if (hub.toggleLid)
            hub.toggleLid();
    });
    effects.openCommandBar = [] {
        if (g_suiteCommandBarOpener)
            g_suiteCommandBarOpener();
    };
    effects.toggleQuickPanel = [] {
        if (g_suiteQuickPanelToggle)
            g_suiteQuickPanelToggle();
    };
    effects.toggleIsland = suiteOnHub([](FeatureHub& hub) { hub.settings.island.set(!hub.settings.island.get()); });
    effects.musicToggle = suiteOnHub([](FeatureHub& hub) {
        if (NowPlaying* player = hub.nowPlaying())
            player->toggle();
    });
    effects.musicNext = suiteOnHub([](FeatureHub& hub) {
        if (NowPlaying* player = hub.nowPlaying())
            player->next();
    });
    effects.snap = suiteOnHub([](FeatureHub& hub, const std::string& layout) {
        if (hub.snapWindow)
            hub.snapWindow(layout);
    });
    effects.runPrograms = suiteRunPrograms;
    effects.toggleDarkMode = suiteToggleDarkMode;
    return effects;
}

std::vector<ActionDefinition> all() { return all(programEffects()); }

std::vector<ActionDefinition> all(const Effects& e) {
    std::vector<ActionDefinition> list;
    const auto add = [&list](std::string id, PhraseValue title, std::string symbol, QColor tint,
                             std::vector<std::string> keywords, std::function<void()> run) {
        list.push_back(ActionDefinition::instant(std::move(id), std::move(title), std::move(symbol), std::move(run),
                                                 std::move(tint), std::move(keywords)));
    };
    const QColor accent = Palette::accent();
    add("capture.area", suitePhrase("Capture area", "Снимок области", "Знімок області", "Capturer une zone"),
        "rectangle.dashed", accent, {"screenshot", "скриншот", "снимок"}, [e] { suiteCall(e.capture, "selection"); });
    add("capture.window", suitePhrase("Capture window", "Снимок окна", "Знімок вікна", "Capturer une fenêtre"),
        "macwindow", accent, {"screenshot", "скриншот"}, [e] { suiteCall(e.capture, "window"); });
    add("capture.screen", suitePhrase("Capture screen", "Снимок экрана", "Знімок екрана", "Capturer l’écran"), "display",
        accent, {"screenshot", "скриншот"}, [e] { suiteCall(e.capture, "screen"); });
    add("capture.record", suitePhrase("Record screen", "Запись экрана", "Запис екрана", "Enregistrer l’écran"),
        "record.circle", Palette::danger(), {"video", "видео", "запись"}, [e] { suiteCall(e.toggleRecording); });
    add("clipboard.open",
        suitePhrase("Clipboard history", "История буфера", "Історія буфера", "Historique du presse-papiers"),
        "doc.on.clipboard", accent, {"clipboard", "буфер", "paste"}, [e] { suiteCall(e.openClipboard); });
    add("shelf.open", suitePhrase("Shelf", "Полка", "Полиця", "Étagère"), "tray.full", accent,
        {"shelf", "полка", "drop"}, [e] { suiteCall(e.toggleShelf); });
    add("sound.mute", suitePhrase("Mute sound", "Выключить звук", "Вимкнути звук", "Couper le son"),
        "speaker.slash.fill", Palette::ink(), {"mute", "звук", "тишина"}, [e] {
            if (!e.currentOutput || !e.setOutputMuted)
                return;
            const std::optional<OutputDevice> device = e.currentOutput();
            if (!device)
                return;
            const bool wasMuted = device->muted.value_or(false);
            e.setOutputMuted(!wasMuted);
            static const PhraseValue off = suitePhrase("Off", "Выкл", "Вимк", "Coupé");
            IslandNotice notice(wasMuted ? "speaker.wave.2.fill" : "speaker.slash.fill", Palette::ink(),
                                wasMuted ? device->name : off.text());
            notice.style = IslandNotice::Style::info;
            notice.duration = 1.6;
            suiteCall(e.notify, std::move(notice));
        });
    add("sound.output", suitePhrase("Next output", "Следующий выход", "Наступний вихід", "Sortie suivante"),
        "arrow.triangle.swap", accent, {"output", "speakers", "headphones", "выход", "колонки", "наушники"},
        [e] { suiteCall(e.cycleOutput); });
    add("mic.mute", suitePhrase("Mute all mics", "Заглушить микрофоны", "Заглушити мікрофони", "Couper les micros"),
        "mic.slash.fill", Palette::danger(), {"microphone", "mic", "микрофон"}, [e] { suiteCall(e.toggleMics); });
    add("display.off", suitePhrase("Turn display off", "Погасить экран", "Вимкнути екран", "Éteindre l’écran"),
        "moon.fill", accent, {"sleep", "display", "экран", "сон"},
        [e] { suiteCall(e.runPrograms, std::vector<std::vector<std::string>>{{"xset", "dpms", "force", "off"}}); });
    add("screen.lock", suitePhrase("Lock screen", "Заблокировать", "Заблокувати", "Verrouiller"), "lock.fill",
        Palette::ink(), {"lock", "блок", "замок"}, [e] {
            suiteCall(e.runPrograms,
                      std::vector<std::vector<std::string>>{{"loginctl", "lock-session"}, {"xdg-screensaver", "lock"}});
        });
    add("command.open", suitePhrase("Command bar", "Командная строка", "Командний рядок", "Barre de commande"),
        "magnifyingglass", accent, {"search", "поиск"}, [e] { suiteCall(e.openCommandBar); });
    add("context.open",
        suitePhrase("Actions on the selection", "Действия с выделенным", "Дії з виділеним", "Actions sur la sélection"),
        "wand.and.rays", accent, {"context", "selection", "ocr", "выделение", "действия"},
        [e] { suiteCall(e.openContext); });
    add("automations.open", suitePhrase("Automations", "Автоматизации", "Автоматизації", "Automatisations"),
        "point.3.filled.connected.trianglepath.dotted", accent, {"automation", "workflow", "автоматизация", "сценарий"},
        [e] { suiteCall(e.openAutomations); });
    add("quick.panel", suitePhrase("Favorites panel", "Панель избранного", "Панель вибраного", "Panneau des favoris"),
        "square.grid.2x2", accent, {"favorites", "избранное"}, [e] { suiteCall(e.toggleQuickPanel); });
    add("music.toggle", suitePhrase("Play / pause", "Пауза / играть", "Пауза / грати", "Lecture / pause"),
        "playpause.fill", Palette::positive(), {"music", "музыка", "pause", "пауза"}, [e] { suiteCall(e.musicToggle); });
    add("music.next", suitePhrase("Next track", "Следующий трек", "Наступний трек", "Piste suivante"), "forward.fill",
        Palette::positive(), {"music", "музыка", "next"}, [e] { suiteCall(e.musicNext); });
    add("island.toggle", suitePhrase("Dynamic Island on/off", "Остров вкл/выкл", "Острів увімк/вимк", "Île on/off"),
        "capsule.fill", accent, {"island", "остров", "notch", "челка"}, [e] { suiteCall(e.toggleIsland); });
    add("island.agents", suitePhrase("AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"), "sparkles", suiteAgentsTint(),
        {"codex", "claude", "cursor", "агенты", "лимиты"}, [e] { suiteCall(e.openIsland, IslandTab::agents); });
    add("camera.mirror", suitePhrase("Camera mirror", "Зеркало камеры", "Дзеркало камери", "Miroir caméra"),
        "camera.fill", accent, {"camera", "камера", "зеркало"}, [e] { suiteCall(e.openIsland, IslandTab::camera); });
    add("dark.mode", suitePhrase("Toggle dark mode", "Тёмная тема", "Темна тема", "Mode sombre"),
        "circle.lefthalf.filled", Palette::ink(), {"dark", "light", "тема", "тёмная"}, [e] { suiteCall(e.toggleDarkMode); });
    add("lid.awake",
        suitePhrase("Stay awake with lid closed", "Не спать с закрытой крышкой", "Не спати із закритою кришкою",
                    "Rester éveillé capot fermé"),
        "laptopcomputer", accent, {"lid", "крышка", "сон", "awake"}, [e] { suiteCall(e.toggleLid); });
    add("settings.open", suitePhrase("PELMORA settings", "Настройки PELMORA", "Налаштування PELMORA", "Réglages PELMORA"),
        "gearshape.fill", Palette::secondary(), {"settings", "настройки", "preferences"}, [e] { suiteCall(e.openSettings); });
    for (const int minutes : {1, 5, 10, 25}) {
        add("timer." + std::to_string(minutes), suiteTimerTitle(), "timer", Palette::warning(),
            {"timer", "таймер", std::to_string(minutes)}, [e, minutes] {
                if (!e.addTimer)
                    return;
                e.addTimer(minutes);
                IslandNotice notice("timer", Palette::warning(), suiteTimerText(minutes));
                notice.style = IslandNotice::Style::success;
                notice.duration = 1.8;
                suiteCall(e.notify, std::move(notice));
            });
    }
    const std::array<std::pair<const char*, PhraseValue>, 6> layouts{{
        {"left", suitePhrase("Left half", "Левая половина", "Ліва половина", "Moitié gauche")},
        {"right", suitePhrase("Right half", "Правая половина", "Права половина", "Moitié droite")},
        {"maximize", suitePhrase("Fill screen", "Во весь экран", "На весь екран", "Plein écran")},
        {"center", suitePhrase("Center", "По центру", "По центру", "Centrer")},
        {"nextDisplay", suitePhrase("Next display", "На следующий монитор", "На наступний монітор", "Écran suivant")},
        {"restore", suitePhrase("Restore", "Вернуть как было", "Повернути як було", "Restaurer")},
    }};
    for (const auto& [layout, title] : layouts)
        add(std::string("window.") + layout, title, "rectangle.split.2x1", accent, {"window", "окно"},
            [e, layout = std::string(layout)] { suiteCall(e.snap, layout); });
    return list;
}

std::optional<ActionDefinition> action(const std::string& id) {
    for (ActionDefinition& definition : all())
        if (definition.id == id)
            return std::move(definition);
    return std::nullopt;
}

void run(const std::string& id) { ActionEngine::perform(id, all()); }

std::string title(const ActionDefinition& action) {
    if (const auto minutes = suiteTimerMinutes(action.id)) {
        const std::array<FormatArgument, 1> arguments{FormatArgument(*minutes)};
        return formatText(action.title.text(), arguments, currentLanguage());
    }
    return action.title.text();
}

} // namespace pelmora::SuiteActions
