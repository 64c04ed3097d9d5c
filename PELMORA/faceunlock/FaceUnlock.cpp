// SPDX-License-Identifier: MIT
#include "faceunlock/FaceUnlock.h"

#include "faceunlock/FaceLearning.h"
#include "faceunlock/FacePhrases.h"
#include "faceunlock/LockIslandWindow.h"
#include "faceunlock/LockScan.h"

#include "island/FeatureHub.h"
#include "platform/kit/Palette.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include "host/PamPasswordCheck.h"
#include "host/Paths.h"
#include "host/SecretServiceKeychain.h"
#include "host/SessionAccess.h"
#include "host/X11LockKeyboard.h"
#include "host/XdgPermissions.h"

#include <Base/Files.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pelmora {

namespace {

FaceUnlock* g_shared = nullptr;

std::function<void(bool)>& setupOpener() {
    static std::function<void(bool)> opener;
    return opener;
}

double secondsSince1970(base::WallTime when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

base::WallTime fromSeconds(double seconds) {
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::duration<double>(seconds)));
}

std::string text(const Phrase& phrase) {
    return std::string(phrase.text());
}

IslandNotice notice(const char* symbol, const QColor& tint, const Phrase& title,
                    const Phrase* detail, IslandNotice::Style style, double seconds) {
    IslandNotice made(symbol, tint, text(title));
    if (detail)
        made.detail = text(*detail);
    made.style = style;
    made.duration = seconds;
    return made;
}

} // namespace

std::optional<double> systemUptime(const std::filesystem::path& root) {
    const auto content = base::readRegularFile(root / "proc" / "uptime");
    if (!content)
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(content->c_str(), &end);
    if (end == content->c_str() || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

struct FaceUnlock::LoopGate {
    std::mutex mutex;
    RunLoop* loop = nullptr;
    void post(RunLoop::Callback work) {
        std::lock_guard lock(mutex);
        if (loop)
            loop->post(std::move(work));
    }
    void close() {
        std::lock_guard lock(mutex);
        loop = nullptr;
    }
};

FaceUnlock::FaceUnlock(Hosts hosts)
    : m_hosts(std::move(hosts)), m_gate(std::make_shared<LoopGate>()) {
    m_gate->loop = &m_hosts.loop;
    if (!m_hosts.background)
        m_hosts.background = [](std::function<void()> work) {
            std::thread(std::move(work)).detach();
        };
    m_ready = m_hosts.vault && m_hosts.vault->isSetUp();
    g_shared = this;
}

FaceUnlock::~FaceUnlock() {
    stop();
    m_alive.reset();
    m_gate->close();
    if (g_shared == this)
        g_shared = nullptr;
}

void FaceUnlock::setSetupOpener(std::function<void(bool)> opener) {
    setupOpener() = std::move(opener);
}

void FaceUnlock::openSetup(bool passwordOnly) {
    if (setupOpener())
        setupOpener()(passwordOnly);
}

FaceUnlock* FaceUnlock::shared() {
    return g_shared;
}

int FaceUnlock::observe(std::function<void()> changed) {
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(changed));
    return id;
}

void FaceUnlock::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void FaceUnlock::setBlocker(Blocker blocker) {
    if (blocker == m_blocker)
        return;
    m_blocker = blocker;
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

void FaceUnlock::setReady(bool ready) {
    const bool changed = ready != m_ready;
    m_ready = ready;
    if (!changed)
        return;
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

void FaceUnlock::log(std::string message) const {
    if (m_hosts.log)
        m_hosts.log->write(std::move(message));
}

void FaceUnlock::post(IslandNotice made) const {
    if (m_hosts.notify)
        m_hosts.notify(std::move(made));
}

void FaceUnlock::inBackground(std::function<void()> work) {
    m_hosts.background(std::move(work));
}

void FaceUnlock::turnOff() {
    m_hosts.settings.faceUnlock.set(false);
}

void FaceUnlock::apply(bool enabled) {
    setReady(m_hosts.vault && m_hosts.vault->isSetUp());
    if (enabled) {
        // Asked only when switched on: it reads the landmark model, a second's work.
        const bool available = m_hosts.engine && m_hosts.engine->available();
        if (!available && m_hosts.engine && !m_hosts.engine->moduleError().empty())
            log(m_hosts.engine->moduleError() + "; Face Unlock turned off");
        // Without a network or a camera nothing could ever be scanned: the switch goes back
        // off and the row says why.
        const bool camera = cameraAllowed();
        setBlocker(!available ? Blocker::noNetwork : !camera && !m_ready ? Blocker::noCamera : Blocker::none);
        if (m_ready && available)
            start();
        else if (m_firstApply || m_blocker != Blocker::none)
            turnOff();
        else
            openSetup(false);
    } else {
        stop();
    }
    m_firstApply = false;
}

void FaceUnlock::retryAccess() {
    stop();
    if (m_hosts.settings.faceUnlock.get())
        start();
}

void FaceUnlock::start() {
    if (m_running)
        return;
    m_running = true;
    m_loading = true;
    const int generation = ++m_generation;
    m_lastPasswordUnlock.reset();
    if (const auto used = m_hosts.defaults.real(passwordUsedKey); used && std::isfinite(*used))
        m_lastPasswordUnlock = fromSeconds(*used);
    std::weak_ptr<int> alive = m_alive;
    inBackground([this, alive, generation, vault = m_hosts.vault, gate = m_gate] {
        auto result = std::make_shared<FaceVault::Loaded>(vault->load(true));
        gate->post([this, alive, generation, result] {
            if (!alive.expired() && m_generation == generation)
                loaded(std::move(*result));
        });
    });
    m_waitingTimer =
        Timer(m_hosts.loop, m_hosts.loop.after(waitingNoticeDelay, [this, alive, generation] {
            if (!alive.expired() && m_running && m_loading && m_generation == generation) {
                log("waiting for keyring access");
                askForAccess(true);
            }
        }));
    m_readinessTimer = Timer(m_hosts.loop, m_hosts.loop.after(readinessDelay, [this, alive] {
        if (!alive.expired())
            checkReadiness();
    }));
}

void FaceUnlock::loaded(FaceVault::Loaded result) {
    m_loading = false;
    if (!m_running)
        return;
    if (!result) {
        if (result.error() == FaceVault::Failure::denied) {
            log("keyring access not given to this build");
            stop();
            askForAccess(false);
        } else {
            log("nothing usable in the keyring; set up again");
            stop();
            turnOff();
            auto made = notice("faceid", Palette::warning(), FacePhrases::setUpAgain, nullptr,
                               IslandNotice::Style::warning, 6);
            made.actionTitle = text(FacePhrases::scan);
            made.action = [] { FaceUnlock::openSetup(false); };
            post(std::move(made));
        }
        return;
    }
    const FaceVault::Secret& secret = *result;
    const auto revision = m_hosts.engine ? m_hosts.engine->revision() : std::nullopt;
    if (secret.prints.empty() || !revision || secret.revision != *revision) {
        log("the recognizer changed; a new scan is needed");
        stop();
        turnOff();
        auto made = notice("faceid", Palette::warning(), FacePhrases::needsScan, nullptr,
                           IslandNotice::Style::warning, 6);
        made.actionTitle = text(FacePhrases::scan);
        made.action = [] { FaceUnlock::openSetup(false); };
        post(std::move(made));
        return;
    }
    m_enrolled = secret.prints;
    m_learned = secret.learned.value_or(std::vector<FacePrint>{});
    m_prints = m_enrolled;
    m_prints.insert(m_prints.end(), m_learned.begin(), m_learned.end());
    log("ready: " + std::to_string(m_enrolled.size()) + " views from the setup, " +
        std::to_string(m_learned.size()) + " learned");
    if (m_hosts.camera)
        m_hosts.camera->prepare();
    if (m_hosts.presence) {
        std::weak_ptr<int> alive = m_alive;
        m_watching = true;
        m_hosts.presence->watchLock([this, alive] {
            if (!alive.expired() && m_watching)
                lockChanged();
        });
        m_sessionLocked = false;
        m_displayAsleep = m_hosts.presence->displayAsleep().value_or(false);
        m_displayCheck = Timer(m_hosts.loop, m_hosts.loop.every(displayPoll, [this, alive] {
            if (!alive.expired())
                readDisplayPower();
        }));
        if (m_hosts.presence->locked().value_or(false))
            lockChanged();
    }
}

void FaceUnlock::readDisplayPower() {
    if (!m_running || !m_hosts.presence)
        return;
    const bool asleep = m_hosts.presence->displayAsleep().value_or(false);
    if (asleep == m_displayAsleep)
        return;
    m_displayAsleep = asleep;
    const auto& handler = asleep ? m_cycle.screenSlept : m_cycle.screenWoke;
    if (handler)
        handler(*this);
}

void FaceUnlock::lockChanged() {
    if (!m_running || !m_hosts.presence)
        return;
    const bool locked = m_hosts.presence->locked().value_or(false);
    if (locked == m_sessionLocked) {
        // The announcement may come before the session's answer changes: look again shortly.
        std::weak_ptr<int> alive = m_alive;
        m_lockCheck =
            Timer(m_hosts.loop, m_hosts.loop.after(std::chrono::milliseconds(250), [this, alive] {
                if (alive.expired() || !m_running || !m_hosts.presence)
                    return;
                if (m_hosts.presence->locked().value_or(false) != m_sessionLocked)
                    lockChanged();
            }));
        return;
    }
    m_sessionLocked = locked;
    if (locked) {
        m_lockedAt = m_hosts.loop.now();
        if (m_cycle.locked)
            m_cycle.locked(*this);
    } else {
        m_lockedAt.reset();
        if (m_cycle.unlocked)
            m_cycle.unlocked(*this);
    }
}

void FaceUnlock::stop() {
    if (!m_running)
        return;
    m_running = false;
    if (m_cycle.stopped)
        m_cycle.stopped(*this);
    if (m_watching && m_hosts.presence)
        m_hosts.presence->watchLock([] {});
    m_watching = false;
    m_lockCheck.cancel();
    m_displayCheck.cancel();
    m_displayAsleep = false;
    if (m_scanning) {
        m_scanning = false;
        if (m_hosts.camera)
            m_hosts.camera->stop();
    }
    m_lockedAt.reset();
    m_sessionLocked = false;
    m_enrolled.clear();
    m_learned.clear();
    m_prints.clear();
    lastStrong.clear();
}

void FaceUnlock::checkReadiness() {
    if (!m_running)
        return;
    auto& access = m_hosts.access;
    if (access)
        access->keepOpenAtLogin();
    if (!access || !access->cameraAllowed()) {
        log("camera not allowed");
        auto made = notice("camera", Palette::warning(), FacePhrases::needsCamera,
                           &FacePhrases::cameraHow, IslandNotice::Style::warning, 12);
        made.actionTitle = text(FacePhrases::allow);
        // Nothing grants a camera here: the button looks again once the person has seen to it.
        std::weak_ptr<int> alive = m_alive;
        made.action = [this, alive] {
            if (!alive.expired())
                checkReadiness();
        };
        post(std::move(made));
        return;
    }
    if (!access->typingAllowed()) {
        log("accessibility not allowed");
        auto made = notice("faceid", Palette::warning(), FacePhrases::needsTyping,
                           &FacePhrases::typingHow, IslandNotice::Style::warning, 12);
        made.actionTitle = text(FacePhrases::allow);
        std::weak_ptr<int> alive = m_alive;
        made.action = [this, alive] {
            if (alive.expired())
                return;
            if (m_hosts.access)
                m_hosts.access->askToType();
            checkReadiness();
        };
        post(std::move(made));
        return;
    }
    const auto uptime = m_hosts.uptime ? m_hosts.uptime() : std::nullopt;
    if (uptime && *uptime < 1200) {
        const double boot = secondsSince1970(m_hosts.loop.now()) - *uptime;
        const double told = m_hosts.defaults.real(toldBootKey).value_or(0);
        if (std::fabs(boot - told) > 120) {
            m_hosts.defaults.set(toldBootKey, boot);
            post(notice("faceid", Palette::accent(), FacePhrases::title, &FacePhrases::afterRestart,
                        IslandNotice::Style::warning, 8));
        }
    }
}

void FaceUnlock::askForAccess(bool waiting) {
    auto made = notice("faceid", Palette::warning(), FacePhrases::needsAccess,
                       &FacePhrases::accessHow, IslandNotice::Style::warning, 10);
    if (!waiting) {
        made.actionTitle = text(FacePhrases::allow);
        made.action = [] {
            if (FaceUnlock* service = FaceUnlock::shared())
                service->retryAccess();
        };
    }
    post(std::move(made));
}

bool FaceUnlock::store(const std::vector<FacePrint>& prints, const std::string& password) const {
    const auto revision = m_hosts.engine ? m_hosts.engine->revision() : std::nullopt;
    if (!revision || !m_hosts.vault)
        return false;
    FaceVault::Secret secret;
    secret.revision = *revision;
    secret.prints = prints;
    secret.created = secondsSince1970(std::chrono::system_clock::now()) - FaceVault::referenceEpoch;
    secret.password = password;
    return m_hosts.vault->save(secret);
}

bool FaceUnlock::replacePassword(const std::string& password) const {
    if (!m_hosts.vault)
        return false;
    auto secret = m_hosts.vault->load(true);
    if (!secret)
        return false;
    wipeText(secret->password);
    secret->password = password;
    return m_hosts.vault->save(*secret);
}

void FaceUnlock::saved() {
    markPasswordUsed();
    stop();
    setReady(true);
    m_hosts.settings.faceUnlock.set(true);
    start();
}

void FaceUnlock::remove() {
    stop();
    setReady(false);
    turnOff();
    inBackground([vault = m_hosts.vault] {
        if (vault)
            vault->erase();
    });
}

void FaceUnlock::markPasswordUsed() {
    const auto now = m_hosts.loop.now();
    m_lastPasswordUnlock = now;
    m_hosts.defaults.set(passwordUsedKey, secondsSince1970(now));
}

void FaceUnlock::notifyUnlockedByFace() const {
    post(notice("faceid", Palette::positive(), FacePhrases::unlocked, nullptr,
                IslandNotice::Style::success, 2.4));
}

void FaceUnlock::readPassword(std::function<void(const std::string*)> done) {
    std::weak_ptr<int> alive = m_alive;
    inBackground([alive, vault = m_hosts.vault, gate = m_gate, done = std::move(done)] {
        auto secret = vault ? std::make_shared<FaceVault::Loaded>(vault->load(false))
                            : std::shared_ptr<FaceVault::Loaded>();
        gate->post([alive, secret, done] {
            if (!alive.expired())
                done(secret && *secret ? &(*secret)->password : nullptr);
            if (secret && *secret)
                wipeText((*secret)->password);
        });
    });
}

void FaceUnlock::learn() {
    auto fresh = FaceLearning::learn(m_learned, lastStrong, m_enrolled);
    lastStrong.clear();
    if (fresh == m_learned)
        return;
    m_learned = fresh;
    m_prints = m_enrolled;
    m_prints.insert(m_prints.end(), m_learned.begin(), m_learned.end());
    std::weak_ptr<int> alive = m_alive;
    inBackground([this, alive, vault = m_hosts.vault, gate = m_gate, fresh = std::move(fresh)] {
        if (!vault)
            return;
        auto secret = vault->load(false);
        if (!secret)
            return; // the learned prints stay in memory for this run
        secret->learned = fresh;
        if (!vault->save(*secret))
            return;
        gate->post([this, alive, count = fresh.size()] {
            if (!alive.expired())
                log("learned a new look; " + std::to_string(count) + " learned views");
        });
    });
}

void FaceUnlock::checkStoredPassword() {
    std::weak_ptr<int> alive = m_alive;
    inBackground([this, alive, vault = m_hosts.vault, gate = m_gate] {
        if (!vault)
            return;
        auto secret = vault->load(false);
        if (!secret)
            return;
        const bool current = vault->verify(secret->password);
        if (current)
            return;
        gate->post([this, alive] {
            if (alive.expired())
                return;
            log("the stored password is no longer the login password; Face Unlock turned off");
            turnOff();
            auto made = notice("faceid", Palette::warning(), FacePhrases::turnedOff,
                               &FacePhrases::passwordChanged, IslandNotice::Style::warning, 8);
            made.actionTitle = text(FacePhrases::enterPassword);
            made.action = [] { FaceUnlock::openSetup(true); };
            post(std::move(made));
        });
    });
}

void FaceUnlock::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        // The pictures of --dump-panels run a hub that never starts: no service there.
        if (!hub.interactive())
            return nullptr;
        const Paths paths = Paths::fromEnvironment();
        RunLoop& loop = hub.loop();
        auto check = std::make_shared<PamPasswordCheck>();
        auto vault = std::make_shared<FaceVault>(
            std::make_shared<SecretServiceKeychain>(), [check](std::string_view password) {
                return check->verify(PamPasswordCheck::currentUser(), password);
            });
        auto engine = FaceEngine::fromModels(paths.applicationSupport / "Models");
        std::error_code noPath;
        const bool x11 = !SessionAccess::waylandSession() && std::getenv("DISPLAY");
        auto permissions = std::make_shared<XdgPermissions>(XdgPermissions::Options{
            std::filesystem::read_symlink("/proc/self/exe", noPath),
            XdgPermissions::defaultAutostartFolder(), SessionAccess{x11, false}, [] {}});
        auto presence = std::make_shared<LinuxSessionPresence>();
        auto log = std::make_shared<FaceLog>(paths.logs, [&loop] { return loop.now(); });
        auto service = std::make_shared<FaceUnlock>(
            Hosts{loop, hub.settings, SettingsDefaults::store(), vault, engine,
                  std::make_unique<FaceCamera>(FaceCamera::systemSource(), engine), presence, log,
                  std::make_shared<FaceAccess>(permissions, [] { return FaceCamera::allowed(); }),
                  [&hub](IslandNotice made) { hub.notify(std::move(made)); },
                  [] { return systemUptime(); }});
        FaceUnlock* s = service.get();
        // The lock cycle: scans at the lock screen, the password typed into the locker.
        LockScan::attach(std::make_shared<LockScan>(LockScan::Hosts{
            *s, std::make_shared<LockScreen>(presence, std::make_shared<X11LockKeyboard>()),
            std::make_unique<LockIsland>(loop, log, [](const LockIsland& island) {
                return std::make_unique<LockIslandWindow>(island);
            })}));
        hub.addApplyStep({"faceUnlock", [s](const SuiteSettings& settings) {
                              s->apply(settings.faceUnlock.get());
                          }});
        hub.addShutdownStep({"faceUnlock", [s] { s->shutdown(); }});
        return service;
    });
}

} // namespace pelmora
