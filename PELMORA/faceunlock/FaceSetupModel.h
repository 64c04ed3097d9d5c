// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceCamera.h"
#include "faceunlock/FaceEnrollment.h"
#include "faceunlock/FaceFrame.h"
#include "faceunlock/FaceNetwork.h"

#include "host/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// What the set-up window shows and does: the introduction, the scan that collects the enrolled
// prints (close up, then farther away), the login password, and the confirmation. Main thread
// only; camera frames and the password check come back through the loop.
//
// The password is held for one attempt: it lives in one buffer that is wiped when the attempt
// ends (whatever the outcome) or the model goes, and reaches only the check and the store.
class FaceSetupModel {
public:
    enum class Step { intro, scanning, password, done };
    enum class Hint { look, closer, move, onlyYou, farther };

    // Wrong passwords in a row that cost nothing beyond the system's own delay; each one after
    // them waits twice as long as the one before, from firstPause up to longestPause.
    static constexpr int freeAttempts = 2;
    static constexpr Duration firstPause = std::chrono::seconds(2);
    static constexpr Duration longestPause = std::chrono::seconds(30);

    struct Hosts {
        RunLoop& loop;
        // This window's camera: started with a print on every n-th frame and a handler called
        // on the camera's worker, and stopped.
        std::function<void(int printEvery, FaceCamera::Handler handler)> startCamera;
        std::function<void()> stopCamera;
        std::function<bool()> cameraAllowed;
        // Whether prints can be made at all (a recognition network is installed).
        std::function<bool()> recognizerAvailable;
        // Any thread: whether it is the login password; storing a full set-up; replacing the
        // stored password. The two stores answer whether the keychain write succeeded.
        std::function<bool(std::string_view password)> verify;
        std::function<bool(const std::vector<FacePrint>& prints, const std::string& password)> store;
        std::function<bool(const std::string& password)> replacePassword;
        // The running service learns of a stored set-up.
        std::function<void()> saved;
        // Runs the check and the store away from the main thread; none: a thread of its own.
        std::function<void(std::function<void()>)> background = nullptr;
        // Fetches the recognition network when none is installed; none: nothing to offer.
        std::shared_ptr<FaceNetworkInstall> network = nullptr;
    };

    FaceSetupModel(Hosts hosts, bool passwordOnly, std::function<void()> close);
    ~FaceSetupModel();
    FaceSetupModel(const FaceSetupModel&) = delete;
    FaceSetupModel& operator=(const FaceSetupModel&) = delete;

    // --- observed
    Step step() const { return m_step; }
    Hint hint() const { return m_hint; }
    double progress() const { return m_progress; }
    bool checking() const { return m_checking; }
    bool wrongPassword() const { return m_wrongPassword; }
    bool failed() const { return m_failed; }
    bool cameraDenied() const { return m_cameraDenied; }
    // A pause after repeated wrong passwords is running; submitting waits for its end.
    bool pausing() const { return m_pausing; }
    int observe(std::function<void()> changed);
    void unobserve(int id);

    bool passwordOnly() const { return m_passwordOnly; }
    bool recognizerAvailable() const { return m_available; }
    // The network's download, when one can be offered; none without.
    const FaceNetworkInstall* network() const { return m_hosts.network.get(); }
    const std::function<void()>& close() const { return m_close; }

    // --- the password field; typing is ignored while a check runs.
    bool hasPassword() const { return !m_password.empty(); }
    // Characters typed (UTF-8 code points), for the field's dots.
    int passwordLength() const;
    void typePassword(std::string_view text);
    void erasePasswordBackward();

    // --- actions
    void begin();
    // Downloads and installs the recognition network; the introduction offers Start once it is in.
    void downloadNetwork();
    void submitPassword();
    void stopCamera();

    // The enrolment so far, for tests and the views.
    const FaceEnrollment& enrollment() const { return m_enrollment; }
    std::optional<base::WallTime> farStarted() const { return m_farStarted; }

private:
    void startScan();
    void take(std::optional<FaceFrame> frame);
    void look(const FaceFrame& frame);
    void finishAttempt(bool right, bool stored);
    void clearPassword();
    void setStep(Step step);
    void changed();

    Hosts m_hosts;
    const bool m_passwordOnly;
    bool m_available;
    int m_networkObserver = 0;
    std::function<void()> m_close;

    Step m_step;
    Hint m_hint = Hint::look;
    double m_progress = 0;
    std::string m_password;
    bool m_checking = false;
    bool m_wrongPassword = false;
    bool m_failed = false;
    bool m_cameraDenied = false;
    bool m_pausing = false;
    bool m_cameraRunning = false;
    int m_wrongInARow = 0;

    FaceEnrollment m_enrollment;
    base::WallTime m_scanStarted;
    base::WallTime m_lastTaken;
    std::optional<base::WallTime> m_farStarted;
    Timer m_pause;

    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_nextObserver = 1;
    // Frames and check results that arrive after the model went are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
