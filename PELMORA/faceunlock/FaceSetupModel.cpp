// SPDX-License-Identifier: MIT
#include "faceunlock/FaceSetupModel.h"

#include "faceunlock/FaceMath.h"
#include "faceunlock/FaceVault.h"

#include <algorithm>
#include <thread>

namespace pelmora {

namespace {

constexpr std::size_t passwordRoom = 256;

double seconds(Duration span) {
    return std::chrono::duration<double>(span).count();
}

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

FaceSetupModel::FaceSetupModel(Hosts hosts, bool passwordOnly, std::function<void()> close)
    : m_hosts(std::move(hosts)), m_passwordOnly(passwordOnly),
      m_available(m_hosts.recognizerAvailable && m_hosts.recognizerAvailable()),
      m_close(std::move(close)), m_step(passwordOnly ? Step::password : Step::intro),
      m_scanStarted(m_hosts.loop.now()), m_lastTaken(m_scanStarted) {
    if (!m_hosts.background)
        m_hosts.background = [](std::function<void()> work) {
            std::thread(std::move(work)).detach();
        };
    m_password.reserve(passwordRoom);
    if (m_hosts.network)
        m_networkObserver = m_hosts.network->observe([this] {
            if (m_hosts.network->state().kind == FaceNetworkInstall::Kind::installed)
                m_available = m_hosts.recognizerAvailable && m_hosts.recognizerAvailable();
            changed();
        });
}

FaceSetupModel::~FaceSetupModel() {
    if (m_hosts.network)
        m_hosts.network->unobserve(m_networkObserver);
    stopCamera();
    clearPassword();
}

int FaceSetupModel::observe(std::function<void()> changed) {
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(changed));
    return id;
}

void FaceSetupModel::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void FaceSetupModel::changed() {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

void FaceSetupModel::setStep(Step step) {
    m_step = step;
}

int FaceSetupModel::passwordLength() const {
    return static_cast<int>(std::count_if(m_password.begin(), m_password.end(),
                                          [](char c) { return !continuation(static_cast<unsigned char>(c)); }));
}

void FaceSetupModel::typePassword(std::string_view text) {
    if (m_checking || text.empty() || m_step != Step::password)
        return;
    if (m_password.size() + text.size() > m_password.capacity()) {
        // A new buffer: the old one is wiped rather than left to the allocator.
        std::string larger;
        larger.reserve(std::max(m_password.capacity() * 2, m_password.size() + text.size()));
        larger.assign(m_password);
        wipeText(m_password);
        m_password.swap(larger);
    }
    m_password.append(text);
    changed();
}

void FaceSetupModel::erasePasswordBackward() {
    if (m_checking || m_password.empty())
        return;
    std::size_t cut = m_password.size() - 1;
    while (cut > 0 && continuation(static_cast<unsigned char>(m_password[cut])))
        --cut;
    std::fill(m_password.begin() + static_cast<std::ptrdiff_t>(cut), m_password.end(), '\0');
    m_password.resize(cut);
    changed();
}

void FaceSetupModel::clearPassword() {
    const std::size_t room = m_password.capacity();
    wipeText(m_password);
    m_password.reserve(std::max(room, passwordRoom));
}

void FaceSetupModel::downloadNetwork() {
    if (m_available || !m_hosts.network)
        return;
    m_hosts.network->start();
}

void FaceSetupModel::begin() {
    if (m_step != Step::intro || !m_available)
        return;
    // No prompt here: access is a readable device, or the person sees to it and tries again.
    if (m_hosts.cameraAllowed && m_hosts.cameraAllowed()) {
        m_cameraDenied = false;
        startScan();
    } else {
        m_cameraDenied = true;
    }
    changed();
}

void FaceSetupModel::startScan() {
    m_enrollment = FaceEnrollment{};
    m_progress = 0;
    m_hint = Hint::look;
    m_scanStarted = m_hosts.loop.now();
    m_lastTaken = m_scanStarted;
    m_farStarted.reset();
    setStep(Step::scanning);
    if (!m_hosts.startCamera)
        return;
    m_cameraRunning = true;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    m_hosts.startCamera(2, [this, alive, loop](std::optional<FaceFrame> frame) {
        loop->post([this, alive, frame = std::move(frame)]() mutable {
            if (!alive.expired())
                take(std::move(frame));
        });
    });
}

void FaceSetupModel::stopCamera() {
    if (!m_cameraRunning)
        return;
    m_cameraRunning = false;
    if (m_hosts.stopCamera)
        m_hosts.stopCamera();
}

void FaceSetupModel::take(std::optional<FaceFrame> frame) {
    if (m_step != Step::scanning)
        return;
    const base::WallTime now = m_hosts.loop.now();
    if (m_enrollment.nearDone() && !m_farStarted)
        m_farStarted = now;
    if (!frame) {
        m_hint = Hint::look;
    } else {
        look(*frame);
    }
    m_progress = m_enrollment.progress();
    const std::optional<double> farPhase =
        m_farStarted ? std::optional<double>(seconds(now - *m_farStarted)) : std::nullopt;
    if (m_enrollment.finished(seconds(now - m_scanStarted), seconds(now - m_lastTaken), farPhase)) {
        stopCamera();
        m_progress = 1;
        setStep(Step::password);
    }
    changed();
}

void FaceSetupModel::look(const FaceFrame& frame) {
    const bool far = m_enrollment.nearDone();
    if (!far) {
        if (!frame.eyes) {
            m_hint = Hint::look;
            return;
        }
        if (frame.size < 0.2) {
            m_hint = Hint::closer;
            return;
        }
    } else if (frame.size > m_enrollment.farSize()) {
        m_hint = Hint::farther;
        return;
    }
    if (!frame.print)
        return;
    const FacePrint& print = *frame.print;
    const std::optional<FacePrint> first = m_enrollment.prints.empty()
                                               ? std::nullopt
                                               : std::optional<FacePrint>(m_enrollment.prints.front());
    if (m_enrollment.add(print, far, frame.size)) {
        m_lastTaken = m_hosts.loop.now();
        m_hint = m_enrollment.nearDone() ? Hint::farther : Hint::move;
        return;
    }
    if (first && first->size() == print.size()) {
        const float similar = FaceMath::similarity(print, *first);
        if (far)
            m_hint = similar < 0.75f ? Hint::onlyYou : Hint::farther;
        else
            m_hint = similar < 0.8f ? Hint::onlyYou : Hint::move;
    } else if (first) {
        m_hint = Hint::onlyYou; // a print of another network is nobody enrolled here
    } else {
        m_hint = far ? Hint::farther : Hint::move;
    }
}

void FaceSetupModel::submitPassword() {
    if (m_password.empty() || m_checking || m_pausing || m_step != Step::password)
        return;
    m_checking = true;
    m_wrongPassword = false;
    changed();
    // The attempt's own copy, wiped on the worker once the check and the store are done.
    auto attempt = std::make_shared<std::string>();
    attempt->reserve(m_password.capacity());
    attempt->assign(m_password);
    std::vector<FacePrint> prints = m_enrollment.prints;
    std::weak_ptr<int> alive = m_alive;
    m_hosts.background([this, alive, attempt, prints = std::move(prints),
                        passwordOnly = m_passwordOnly, verify = m_hosts.verify,
                        store = m_hosts.store, replace = m_hosts.replacePassword,
                        loop = &m_hosts.loop] {
        const bool right = verify && verify(*attempt);
        bool stored = false;
        if (right)
            stored = passwordOnly ? (replace && replace(*attempt)) : (store && store(prints, *attempt));
        wipeText(*attempt);
        loop->post([this, alive, right, stored] {
            if (!alive.expired())
                finishAttempt(right, stored);
        });
    });
}

void FaceSetupModel::finishAttempt(bool right, bool stored) {
    m_checking = false;
    clearPassword();
    if (!right) {
        m_wrongPassword = true;
        ++m_wrongInARow;
        if (m_wrongInARow > freeAttempts) {
            Duration pause = firstPause;
            for (int i = freeAttempts + 1; i < m_wrongInARow && pause < longestPause; ++i)
                pause *= 2;
            pause = std::min(pause, Duration(longestPause));
            m_pausing = true;
            m_pause = Timer(m_hosts.loop, m_hosts.loop.after(pause, [this] {
                                m_pausing = false;
                                changed();
                            }));
        }
    } else {
        m_wrongInARow = 0;
        if (!stored) {
            m_failed = true;
        } else {
            m_failed = false;
            setStep(Step::done);
            if (m_hosts.saved)
                m_hosts.saved();
        }
    }
    changed();
}

} // namespace pelmora
