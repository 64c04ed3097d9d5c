// SPDX-License-Identifier: MIT
#include "panel/AppModel.h"

#include "browser/DownloadWatcher.h"
#include "spine/L10n.h"
#include "platform/HotKeyCenter.h"
#include "spine/SessionLimits.h"
#include "spine/LanguageLocale.h"
#include "spine/Phrase.h"

#include "platform/kit/Palette.h"

#include "host/DesktopEntries.h"
#include "host/MemoryAudioHost.h"
#include "host/Paths.h"
#include "host/MemoryPermissions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <unicode/numberformatter.h>

namespace pelmora {

namespace {

constexpr const char* kLanguageKey = "language";
constexpr const char* kPaneKey = "pane";
constexpr const char* kPinnedKey = "pinned";
constexpr const char* kShowInDockKey = "showInDock";
constexpr const char* kNoValue = "\u2014";
constexpr double kInt64End = 9223372036854775808.0; // 2^63

// The whole number nearest to the value, halves away from zero; none outside the 64-bit range.
std::optional<std::int64_t> rounded(double value) {
    const double whole = std::round(value);
    if (!std::isfinite(whole) || whole >= kInt64End || whole < -kInt64End)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::string printC(int digits, double value) {
    const CNumericScope numbers;
    char buffer[512];
    const int size = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof buffer)
        return kNoValue;
    return buffer;
}

} // namespace

// One number format per language and count of fraction digits; made on first use and kept,
// since making one costs far more than using it.
struct AppModel::NumberFormats {
    std::map<std::string, icu::number::LocalizedNumberFormatter> cache;

    const icu::number::LocalizedNumberFormatter& get(Language language, int digits) {
        const std::string key = std::string(rawValue(language)) + "-" + std::to_string(digits);
        auto found = cache.find(key);
        if (found != cache.end())
            return found->second;
        auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(language))
                             .precision(icu::number::Precision::fixedFraction(digits));
        return cache.emplace(key, std::move(formatter)).first->second;
    }
};

AppModel::AppModel(Hosts hosts, bool preview)
    : m_loop(hosts.loop), m_defaults(hosts.defaults), m_version(std::move(hosts.version)), m_preview(preview),
      m_formats(std::make_unique<NumberFormats>()) {
    m_session = hosts.session ? *hosts.session
                              : (preview ? DesktopSession{.kind = DesktopSession::Kind::x11, .compositor = {}, .desktop = {}, .display = {}}
                                       : DesktopSession::current());
    m_keysThroughDesktop = std::move(hosts.keysThroughDesktop);
    // The dashboard services are made here, in their order, before the stored keys are read.
    if (!hosts.system) {
        m_ownSystem = std::make_unique<MemorySystemHosts>(m_loop);
        hosts.system.emplace(m_ownSystem->hosts());
    }
    SystemHosts& system = *hosts.system;
    m_power = std::make_unique<PowerService>(m_loop, system.powerWorker, m_defaults, std::move(system.controls));
    AudioHost* audioHost = hosts.audio;
    if (!audioHost) {
        m_ownAudio = std::make_unique<MemoryAudioHost>(m_loop);
        audioHost = m_ownAudio.get();
    }
    m_audio = std::make_unique<AudioService>(m_loop, *audioHost);
    // The sound tab's line names the current output with its volume or mute.
    m_audio->observe([this](AudioService::Field field) {
        if (field == AudioService::Field::outputs || field == AudioService::Field::defaultOutput)
            changed(Field::subtitle);
    });
    m_capture = std::make_unique<CaptureService>(
        m_loop, hosts.capture ? std::move(*hosts.capture)
                              : (preview ? CaptureService::Hosts{} : CaptureService::Hosts::desktop(m_loop)));
    m_alerts = std::make_unique<AlertCenter>(m_defaults, system.banners);
    // Pictures never talk to the fan helper.
    m_fans = std::make_unique<FanControl>(m_loop, system.fanQueue, m_defaults, std::move(system.fans), !preview);
    PermissionHost* permissionHost = hosts.permissions;
    if (!permissionHost) {
        m_ownPermissionHost = std::make_unique<MemoryPermissions>();
        permissionHost = m_ownPermissionHost.get();
    }
    m_permissions = std::make_unique<PermissionCenter>(m_loop, m_defaults, *permissionHost);
    m_permissions->assumeGranted = preview;
    m_browserLink = std::make_unique<browser::BrowserLink>(m_loop, m_defaults);
    m_sampler = std::make_unique<SystemSampler>(m_loop, system.samplerQueue, system.sources);
    // Pictures never read or write what the person did.
    m_activity = std::make_unique<ActivityTracker>(m_loop, system.activity, !preview);
    m_activity->observe([this](ActivityTracker::Field field) {
        if (field == ActivityTracker::Field::today || field == ActivityTracker::Field::week)
            changed(Field::subtitle);
    });
    m_alerts->onChange = [this] { changed(Field::alerts); };
    // The person's utilities; pictures read and write no file.
    std::optional<std::filesystem::path> utilitiesFolder = hosts.utilitiesFolder;
    if (!utilitiesFolder && !preview)
        utilitiesFolder = Paths::fromEnvironment().applicationSupport;
    m_utilities = std::make_unique<UtilityStore>(UtilityStore::Hosts{
        .loop = m_loop,
        .folder = preview ? std::nullopt : utilitiesFolder,
        .desktop = hosts.utilityDesktop,
        .displayOff = [power = m_power.get()] { power->displayOff(); },
        .dataDirs = DesktopEntries::dataDirsFromEnvironment(),
        .programDirs = UtilityStore::pathDirs()});

    if (auto stored = m_defaults.text(kLanguageKey))
        m_language = languageFromRaw(*stored).value_or(Language::en);
    if (auto stored = m_defaults.text(kPaneKey))
        m_pane = paneFromRaw(*stored).value_or(kFallbackPane);
    m_pinned = m_defaults.boolean(kPinnedKey).value_or(false);
    m_showInDock = m_defaults.boolean(kShowInDockKey).value_or(true);

    // The hub and every feature object come into being here, in the panel's language.
    m_hub = std::make_unique<Suite>(Suite::Hosts{.loop = m_loop,
                                                 .bus = hosts.bus,
                                                 .arguments = std::move(hosts.arguments),
                                                 .sounds = hosts.sounds,
                                                 .clips = std::move(hosts.clips),
                                                 .defaults = &m_defaults,
                                                 .syncClaudeHooks = std::move(hosts.syncClaudeHooks),
                                                 .powerSources = system.powerSources,
                                                 .presence = &system.activity.presence,
                                                 .agentReaders = std::move(hosts.agentReaders),
                                                 .launchDesktop = hosts.launchDesktop,
                                                 .keychain = std::move(hosts.keychain),
                                                 .launcherOptions = std::move(hosts.launcherOptions),
                                                 .bluetooth = std::move(hosts.bluetooth)});
    m_hub->setLanguage(m_language);
    if (!m_preview)
        m_defaults.keepingChanged = [alive = std::weak_ptr<int>(m_alive), this] {
            if (!alive.expired())
                keepingChanged();
        };
}

AppModel::~AppModel() {
    if (!m_preview)
        m_defaults.keepingChanged = nullptr;
}

// --- tracked state

void AppModel::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

int AppModel::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AppModel::unobserve(int id) { m_observers.erase(id); }

void AppModel::setWorkRange(WorkRange range) {
    if (range == m_workRange)
        return;
    m_workRange = range;
    changed(Field::workRange);
    changed(Field::subtitle);
}

void AppModel::requestScrollToEnd() {
    ++m_scrollToEnd;
    changed(Field::scrollToEnd);
}

void AppModel::subtitleChanged() { changed(Field::subtitle); }

void AppModel::setStatusVisible(bool visible) {
    if (visible == m_statusVisible)
        return;
    m_statusVisible = visible;
    changed(Field::statusVisible);
}

void AppModel::setHotKeyReady(bool ready) {
    if (ready == m_hotKeyReady)
        return;
    m_hotKeyReady = ready;
    changed(Field::hotKeyReady);
}

// --- life

void AppModel::start() {
    if (m_started)
        return;
    m_started = true;
    const std::weak_ptr<int> alive = m_alive;
    m_power->onStateChange = [alive, this] {
        if (!alive.expired() && onChromeChange)
            onChromeChange();
    };
    m_capture->onChange = [alive, this] {
        if (!alive.expired() && onChromeChange)
            onChromeChange();
    };
    // The island's recording activity reads the hub, which hears of each change here.
    m_capture->observe([alive, this] {
        if (!alive.expired())
            m_hub->setRecordingSince(m_capture->recordingStart());
    });
    m_power->onChange = [alive, this] {
        if (!alive.expired())
            changed(Field::power);
    };
    m_sampler->onSnapshot = [alive, this](const SystemSnapshot& sample) {
        if (!alive.expired())
            takeSnapshot(sample);
    };
    m_sampler->onProcesses = [alive, this](const std::vector<BusyApp>& apps) {
        if (!alive.expired())
            takeBusiest(apps);
    };
    // Services are wired (their callbacks holding the model weakly) and started here.
    m_permissions->onAccessibilityChange = [alive = std::weak_ptr<int>(m_alive), this](bool granted) {
        if (alive.expired() || !granted)
            return;
        m_hub->accessibilityGranted();
        if (m_preview)
            return;
        const bool counting = m_activity->typingActive();
        m_activity->enableTyping();
        if (!counting && m_activity->typingActive() && m_permissionsRead)
            showToast(Toast("keyboard", std::string(text(Copy::typingOn)), Toast::Tone::success));
    };
    m_power->start();
    m_audio->start();
    m_permissions->refresh();
    m_alerts->start();
    m_sampler->start();
    if (m_preview) {
        m_activity->seedPreview();
    } else {
        m_activity->start();
        if (m_permissions->accessibilityGranted())
            m_activity->enableTyping();
    }
    m_permissionsRead = true;
    m_timer = Timer(m_loop, m_loop.every(kTickInterval, [alive = std::weak_ptr<int>(m_alive), this] {
                        if (!alive.expired())
                            tick();
                    }));
    if (!m_preview) {
        // The suite's own capture actions (command bar, radial menu, automations) go the way the
        // panel's buttons do: screen access, the panel out of the way, the toasts.
        m_hub->captureShot = [alive, this](const std::string& mode) {
            if (alive.expired())
                return;
            if (mode == "selection")
                shoot(CaptureMode::selection);
            else if (mode == "window")
                shoot(CaptureMode::window);
            else if (mode == "screen")
                shoot(CaptureMode::screen);
        };
        m_hub->toggleRecording = [alive, this] {
            if (!alive.expired())
                toggleRecording();
        };
        m_hub->toggleLid = [alive, this] {
            if (!alive.expired())
                m_power->toggleLid(awakePrompt(), std::string(text(Copy::adminPromptOff)));
        };
        m_hub->start(*this);
        m_hub->cloud().start(this);
        // Settings that will not outlast the run are told at once; later changes as they come.
        if (m_defaults.keeping() != DefaultsStore::Keeping::kept)
            keepingChanged();
    }
}

namespace {

const Phrase kSettingsUnreadable{
    "The settings file can’t be read, so it is left as it is: changes are kept only until PELMORA quits.",
    "Файл настроек не читается, поэтому он не тронут: изменения хранятся, только пока PELMORA работает.",
    "Файл налаштувань не читається, тому його не змінено: зміни діють, лише поки PELMORA працює.",
    "Le fichier des réglages est illisible, il est donc laissé tel quel : les changements ne sont gardés que jusqu’à la "
    "fermeture de PELMORA."};
const Phrase kSettingsUnsaved{
    "Settings can’t be saved: changes are kept only until PELMORA quits.",
    "Настройки не сохраняются: изменения хранятся, только пока PELMORA работает.",
    "Налаштування не вдається записати: зміни діють, лише поки PELMORA працює.",
    "Les réglages ne peuvent pas être enregistrés : les changements ne sont gardés que jusqu’à la fermeture de PELMORA."};
const Phrase kSettingsSavedAgain{"Settings are saved again.", "Настройки снова сохраняются.",
                                 "Налаштування знову зберігаються.", "Les réglages sont de nouveau enregistrés."};
constexpr const char* kKeepingNotice = "settings.keeping";

} // namespace

std::optional<std::string> AppModel::settingsNotKept() const {
    switch (m_defaults.keeping()) {
    case DefaultsStore::Keeping::kept:
        return std::nullopt;
    case DefaultsStore::Keeping::memoryOnly:
        return std::string(kSettingsUnreadable.text());
    case DefaultsStore::Keeping::failing:
        return std::string(kSettingsUnsaved.text());
    }
    return std::nullopt;
}

void AppModel::keepingChanged() {
    changed(Field::settingsKeeping);
    const auto problem = settingsNotKept();
    IslandNotice notice(problem ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                        problem ? Palette::warning() : Palette::positive(),
                        problem ? *problem : std::string(kSettingsSavedAgain.text()));
    if (problem && !m_defaults.place().empty())
        notice.detail = m_defaults.place();
    notice.style = problem ? IslandNotice::Style::warning : IslandNotice::Style::success;
    if (problem)
        notice.duration = 10;
    notice.key = kKeepingNotice;
    m_hub->notify(std::move(notice));
}

void AppModel::tick() {
    // Each second: what the services on screen need refreshed.
    if (m_panelVisible && m_pane == Pane::sound)
        m_audio->reload(false);
    if (!m_preview)
        m_activity->tick(m_panelVisible && m_pane == Pane::work);
}

void AppModel::takeSnapshot(const SystemSnapshot& sample) {
    m_latest = sample;
    if (sample.cpuReady) {
        m_history.push_back(sample.cpu);
        if (m_history.size() > kHistoryLength)
            m_history.erase(m_history.begin(), m_history.end() - static_cast<std::ptrdiff_t>(kHistoryLength));
    }
    // Power and alerts follow every sample, on screen or not.
    m_power->update(sample);
    m_alerts->evaluate(sample, m_power->lidAwake(), m_language);
    if (!m_preview)
        m_fans->update(sample.fans, sample.temperature);
    if (m_panelVisible)
        publish();
}

void AppModel::takeBusiest(const std::vector<BusyApp>& apps) {
    if (apps == m_busiest)
        return;
    m_busiest = apps;
    changed(Field::busiest);
}

void AppModel::publish() {
    if (m_snapshot != m_latest) {
        m_snapshot = m_latest;
        changed(Field::snapshot);
    }
    if (m_cpuHistory != m_history) {
        m_cpuHistory = m_history;
        changed(Field::cpuHistory);
    }
}

void AppModel::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Services that must end cleanly stop here, before the hub; the phone link first.
    m_hub->cloud().shutdown();
    // The fans go back to the system before anything else stops.
    m_fans->shutdown();
    m_activity->save(true);
    if (m_capture->isRecording())
        m_capture->stopRecording();
    m_hub->shutdown();
    // After the hub, whose sound feature gives the microphones back through it.
    m_audio->stop();
}

void AppModel::panelWillShow() {
    if (!m_panelVisible) {
        m_panelVisible = true;
        changed(Field::panelVisible);
    }
    m_permissions->refresh();
    m_permissions->startPolling();
    publish();
    m_sampler->refreshPower();
    m_sampler->setWantsProcesses(m_pane == Pane::system);
    m_audio->reload(true);
    m_activity->publish();
    // Hidden files may have been switched elsewhere meanwhile.
    if (!m_preview)
        m_utilities->refreshHiddenFiles();
}

void AppModel::panelDidHide() {
    if (m_panelVisible) {
        m_panelVisible = false;
        changed(Field::panelVisible);
    }
    closeMenu();
    m_permissions->stopPolling();
    m_sampler->setWantsProcesses(false);
}

// --- actions

void AppModel::select(Pane pane) {
    closeMenu();
    if (pane == m_pane)
        return;
    m_pane = pane;
    m_defaults.set(kPaneKey, std::string(rawValue(pane)));
    changed(Field::pane);
    m_permissions->refresh();
    if (pane == Pane::sound)
        m_audio->reload(true);
    if (pane == Pane::work)
        m_activity->publish();
    // Per-process sampling costs the most: only while its figures are on screen.
    m_sampler->setWantsProcesses(m_panelVisible && pane == Pane::system);
}

void AppModel::revealSettings(std::string card) {
    select(Pane::settings);
    m_revealedCard = std::move(card);
    changed(Field::revealCard);
}

void AppModel::toggleMenu() {
    m_menuOpen = !m_menuOpen;
    changed(Field::menuOpen);
}

void AppModel::closeMenu() {
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    changed(Field::menuOpen);
}

void AppModel::togglePinned() {
    m_pinned = !m_pinned;
    m_defaults.set(kPinnedKey, m_pinned);
    changed(Field::pinned);
}

void AppModel::setShowInDock(bool value) {
    const bool differs = value != m_showInDock;
    m_showInDock = value;
    m_defaults.set(kShowInDockKey, value);
    if (differs)
        changed(Field::showInDock);
    if (onDockPreferenceChange)
        onDockPreferenceChange();
}

void AppModel::setLanguage(Language language) {
    if (language == m_language)
        return;
    m_language = language;
    // Phrases read the hub's language: set it before anyone redraws.
    m_hub->setLanguage(language);
    changed(Field::language);
    m_defaults.set(kLanguageKey, std::string(rawValue(language)));
    if (onLanguageChange)
        onLanguageChange();
}

void AppModel::requestTyping() { m_permissions->requestAccessibility(); }

void AppModel::showToast(Toast toast) {
    m_toast = std::move(toast);
    changed(Field::toast);
    // A newer toast never goes early because of an older one's timer.
    m_toastTask = Timer(m_loop, m_loop.after(kToastTime, [alive = std::weak_ptr<int>(m_alive), this] {
                            if (alive.expired())
                                return;
                            m_toast.reset();
                            changed(Field::toast);
                        }));
}

void AppModel::refuseCapture() {
    select(Pane::tools);
    m_permissions->requestScreenRecording();
    showToast(Toast("lock.fill", std::string(text(Copy::screenBody)), Toast::Tone::warning));
}

// In a Wayland session the desktop's portal asks the person itself; the X server's answer
// (nothing may be read) does not apply.
void AppModel::confirmCapture(std::function<void(bool)> completion) {
    if (m_session.wayland()) {
        completion(true);
        return;
    }
    m_permissions->confirmScreen(std::move(completion));
}

void AppModel::shoot(CaptureMode mode) {
    closeMenu();
    confirmCapture([alive = std::weak_ptr<int>(m_alive), this, mode](bool granted) {
        if (alive.expired())
            return;
        if (!granted) {
            refuseCapture();
            return;
        }
        const bool pinned = m_pinned;
        if (onHide)
            onHide();
        m_captureDelay = Timer(m_loop, m_loop.after(kShotDelay, [alive, this, mode, pinned] {
                                   if (alive.expired())
                                       return;
                                   m_capture->shoot(mode, [alive, this, pinned](CaptureOutcome outcome) {
                                       if (alive.expired())
                                           return;
                                       if (outcome == CaptureOutcome::saved)
                                           showToast(Toast("checkmark.circle.fill", std::string(text(Copy::capSaved)),
                                                           Toast::Tone::success));
                                       else if (outcome == CaptureOutcome::failed)
                                           showToast(Toast("exclamationmark.triangle.fill",
                                                           std::string(text(Copy::captureFailed)),
                                                           Toast::Tone::warning));
                                       else if (outcome == CaptureOutcome::refused)
                                           showToast(Toast("hand.raised.fill",
                                                           std::string(SessionLimits::screenshotRefused.text()),
                                                           Toast::Tone::warning));
                                       else if (outcome == CaptureOutcome::unavailable)
                                           showToast(Toast("exclamationmark.triangle.fill",
                                                           std::string(SessionLimits::noScreenshotPortal.text()),
                                                           Toast::Tone::warning));
                                       if (pinned && onShow)
                                           onShow();
                                   });
                               }));
    });
}

bool AppModel::keysThroughDesktop() const {
    return m_keysThroughDesktop ? m_keysThroughDesktop() : HotKeyCenter::shared().throughDesktop();
}

void AppModel::toggleRecording() {
    closeMenu();
    if (m_capture->isRecording()) {
        m_capture->stopRecording();
        return;
    }
    confirmCapture([alive = std::weak_ptr<int>(m_alive), this](bool granted) {
        if (alive.expired())
            return;
        if (!granted) {
            refuseCapture();
            return;
        }
        if (onHide)
            onHide();
        m_captureDelay = Timer(m_loop, m_loop.after(kRecordDelay, [alive, this] {
                                   if (alive.expired())
                                       return;
                                   m_capture->startRecording([alive, this](CaptureOutcome outcome) {
                                       if (alive.expired() || outcome == CaptureOutcome::cancelled)
                                           return;
                                       if (outcome == CaptureOutcome::saved)
                                           showToast(Toast("checkmark.circle.fill", std::string(text(Copy::videoSaved)),
                                                           Toast::Tone::success));
                                       else if (outcome == CaptureOutcome::refused)
                                           showToast(Toast("hand.raised.fill",
                                                           std::string(SessionLimits::recordingRefused.text()),
                                                           Toast::Tone::warning));
                                       else if (outcome == CaptureOutcome::unavailable)
                                           showToast(Toast("exclamationmark.triangle.fill",
                                                           std::string(SessionLimits::noScreenCast.text()),
                                                           Toast::Tone::warning));
                                       else
                                           showToast(Toast("exclamationmark.triangle.fill",
                                                           std::string(text(Copy::recordFailed)),
                                                           Toast::Tone::warning));
                                       if (onShow)
                                           onShow();
                                   });
                               }));
    });
}

void AppModel::openCaptureToolbar() {
    closeMenu();
    if (onHide)
        onHide();
    m_capture->openToolbar();
}

// --- the tools tab

void AppModel::run(BuiltinUtility utility) {
    if (Utilities::opensProgram(utility) && onHide)
        onHide();
    m_utilities->run(utility, [alive = std::weak_ptr<int>(m_alive), this](UtilityOutcome outcome) {
        if (!alive.expired())
            report(outcome);
    });
}

void AppModel::launch(const UtilityItem& item) {
    if (!item.isCommand && onHide)
        onHide();
    m_utilities->launch(item, [alive = std::weak_ptr<int>(m_alive), this](UtilityOutcome outcome) {
        if (!alive.expired())
            report(outcome);
    });
}

void AppModel::chooseUtilityApp() {
    ++m_holdOpen;
    m_utilities->chooseApp();
    --m_holdOpen;
}

void AppModel::toggleAlerts() {
    if (m_alerts->enabled()) {
        m_alerts->setEnabled(false);
        return;
    }
    m_permissions->requestNotifications([alive = std::weak_ptr<int>(m_alive), this](bool granted) {
        if (alive.expired())
            return;
        m_alerts->setEnabled(granted);
        if (!granted)
            showToast(Toast("bell.slash.fill", std::string(text(Copy::notifOff)), Toast::Tone::warning));
    });
}

void AppModel::sendTestAlert() {
    if (m_permissions->notificationsGranted()) {
        m_alerts->sendTest(std::string(text(Copy::nTest)));
        return;
    }
    m_permissions->requestNotifications([alive = std::weak_ptr<int>(m_alive), this](bool granted) {
        if (!alive.expired() && granted)
            m_alerts->sendTest(std::string(text(Copy::nTest)));
    });
}

std::optional<Toast> AppModel::toastFor(const UtilityOutcome& outcome, Language language) {
    using Kind = UtilityOutcome::Kind;
    switch (outcome.kind) {
    case Kind::done:
        return Toast("checkmark.circle.fill", L10n::format(Copy::runDone, language, {outcome.name}),
                     Toast::Tone::success);
    case Kind::failed:
        return Toast("xmark.octagon.fill", L10n::format(Copy::runFailed, language, {outcome.name, outcome.detail}),
                     Toast::Tone::danger);
    case Kind::couldNotOpen:
        return Toast("exclamationmark.triangle.fill", L10n::format(Copy::openFailed, language, {outcome.name}),
                     Toast::Tone::warning);
    case Kind::ipCopied:
        return Toast("network", L10n::format(Copy::ipCopied, language, {outcome.detail}), Toast::Tone::success);
    case Kind::hiddenFiles:
        return outcome.visible
                   ? Toast("eye", std::string(L10n::text(Copy::hiddenShown, language)), Toast::Tone::info)
                   : Toast("eye.slash", std::string(L10n::text(Copy::hiddenHidden, language)), Toast::Tone::info);
    case Kind::noAddress:
        return Toast("wifi.slash", std::string(L10n::text(Copy::ipNone, language)), Toast::Tone::warning);
    case Kind::silent: return std::nullopt;
    }
    return std::nullopt;
}

void AppModel::report(const UtilityOutcome& outcome) {
    if (auto toast = toastFor(outcome, m_language))
        showToast(std::move(*toast));
}

// --- texts and numbers

std::string_view AppModel::text(Copy key) const { return L10n::text(key, m_language); }

std::string AppModel::format(Copy key, std::initializer_list<std::string_view> arguments) const {
    return L10n::format(key, m_language, arguments);
}

std::string AppModel::duration(double seconds) const { return L10n::duration(seconds, m_language); }

namespace {

std::map<Pane, std::function<std::string()>>& paneLines() {
    static std::map<Pane, std::function<std::string()>> lines;
    return lines;
}

} // namespace

void AppModel::setLine(Pane pane, std::function<std::string()> line) { paneLines()[pane] = std::move(line); }

std::string AppModel::subtitle(Pane pane) const {
    if (paneLine) {
        std::string line = paneLine(pane);
        if (!line.empty())
            return line;
    }
    if (auto found = paneLines().find(pane); found != paneLines().end() && found->second)
        return found->second();
    switch (pane) {
    case Pane::tools:
        return std::string(text(Copy::toolsSubtitle));
    case Pane::settings:
        return format(Copy::settingsSubtitle, {m_version.empty() ? std::string_view("1.0") : m_version});
    case Pane::features:
        if (featureTally) {
            const auto [on, total] = featureTally();
            return format(Copy::featuresSubtitle, {integer(on), integer(total)});
        }
        break;
    case Pane::automations:
        // The automations area's line, above; none without that area.
        break;
    case Pane::energy:
        // Without a lid there is no lid to close: the line says what the switch does there.
        if (!m_power->battery().lid)
            return std::string(text(m_power->lidAwake() ? Copy::energyNoLidOn : Copy::energyNoLidOff));
        return std::string(text(m_power->lidAwake() ? Copy::energyOn : Copy::energyOff));
    case Pane::system:
        return systemLine(m_snapshot);
    case Pane::sound: {
        const auto output = m_audio->currentOutput();
        if (!output)
            return std::string(text(Copy::noDevices));
        if (output->muted.value_or(false))
            return output->name + " · " + std::string(text(Copy::muted));
        if (output->volume)
            return output->name + " · " + percent(*output->volume * 100);
        return output->name;
    }
    case Pane::work:
        return format(m_workRange == WorkRange::week ? Copy::workSubtitleWeek : Copy::workSubtitleToday,
                      {duration(m_activity->seconds(m_workRange, AppCategory::editor))});
    }
    return {};
}

std::string AppModel::systemLine(const SystemSnapshot& snapshot) const {
    return format(Copy::systemSubtitle, {snapshot.cpuReady ? percent(snapshot.cpu) : std::string(kNoValue),
                                         percent(snapshot.memoryFraction() * 100)});
}

std::string AppModel::integer(std::int64_t value) const {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = m_formats->get(m_language, 0).formatInt(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::to_string(value);
    return toUtf8(text);
}

std::string AppModel::percentSign() const { return m_language == Language::fr ? "\u202F%" : "%"; }

std::string AppModel::percent(double value) const {
    const auto whole = rounded(value);
    if (!whole)
        return kNoValue;
    return integer(*whole) + percentSign();
}

std::string AppModel::finePercent(double value) const {
    if (!std::isfinite(value))
        return kNoValue;
    const auto tenths = rounded(value * 10);
    if (!tenths)
        return kNoValue;
    if (*tenths % 10 == 0)
        return percent(value);
    return decimal(static_cast<double>(*tenths) / 10, 1) + percentSign();
}

std::string AppModel::decimal(double value, int digits) const {
    digits = std::clamp(digits, 0, 15);
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = m_formats->get(m_language, digits).formatDouble(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status) || text.isEmpty())
        return printC(digits, value);
    return toUtf8(text);
}

std::string AppModel::gigabytes(double bytes) const {
    const char* unit = "GB";
    if (m_language == Language::ru || m_language == Language::uk)
        unit = "\u0413\u0411";
    else if (m_language == Language::fr)
        unit = "Go";
    if (!std::isfinite(bytes))
        return kNoValue;
    return decimal(bytes / 1073741824.0, 1) + " " + unit;
}

std::string AppModel::celsius(double degrees) const {
    const auto whole = rounded(degrees);
    if (!whole)
        return kNoValue;
    return std::to_string(*whole) + "\u00B0C";
}

std::vector<std::string> AppModel::formatterKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, formatter] : m_formats->cache)
        keys.push_back(key);
    return keys;
}

void AppModel::toggleLid() { m_power->toggleLid(awakePrompt(), std::string(text(Copy::adminPromptOff))); }

void AppModel::confirmLidOnBattery() { m_power->confirmOnBattery(awakePrompt()); }

std::string AppModel::awakePrompt() const {
    return std::string(text(m_power->battery().lid ? Copy::adminPromptOn : Copy::adminPromptOnNoLid));
}

browser::BridgeServer::Model AppModel::bridgeModel(AppBus& bus) {
    return browser::BridgeServer::Model{
        .loop = m_loop,
        .bus = bus,
        .power = *m_power,
        .audio = *m_audio,
        .link = *m_browserLink,
        .language = [this] { return m_language; },
        .snapshot = [this] { return m_latest; },
        .toggleLid = [this] { toggleLid(); },
        .confirmLid = [this] { confirmLidOnBattery(); },
        .shelf = [this]() -> ShelfStore* { return m_hub ? m_hub->shelf() : nullptr; },
        .downloads = [this]() -> browser::DownloadWatcher* {
            return m_hub ? dynamic_cast<browser::DownloadWatcher*>(m_hub->downloads()) : nullptr;
        },
        .adopt = [this](const std::filesystem::path& file) { m_capture->adopt(file); },
        .picturesFolder = m_capture->picturesFolder(),
        .shelfFolder = Paths::fromEnvironment().applicationSupport / "Shelf",
        .version = version(),
    };
}

} // namespace pelmora
