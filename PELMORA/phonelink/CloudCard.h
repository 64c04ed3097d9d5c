// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudService.h"

#include "spine/Language.h"

#include "host/RunLoop.h"

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace pelmora {

// The phone-link card of the settings: the relay to sign in to (Ostrel Cloud, signed in on the
// web; the server on this computer or another server, with e-mail and password), the account with its
// activity line, its devices, and (with the phone features on) what the computer shares with the phone
// and the way to pair one. A view: it reads the service's state on every redraw and every control
// calls the service; it keeps only what is being typed. Main thread only.
class CloudCard : public QWidget {
public:
    // What the card shows, as read from the service.
    struct State {
        std::optional<std::string> email; // signed in
        std::string device;               // this machine's device id on the account
        CloudService::LinkState link;
        CloudService::Activity activity;
        bool showsMobile = false;
        bool hasPhone = false;
        // The relay has not listed the devices yet (it may not be answering): `devices` are this
        // computer and the phones paired before, as the keys remember them.
        bool listed = true;
        std::vector<CloudDevice> devices;
        bool syncClipboard = false, syncStatus = false, syncAgents = false, agentTasks = false,
             syncMedia = false, beamNear = false;
        std::optional<std::string> agentAnswers;
        // Signed out: the relay of choice, the address typed for another server, the server on
        // this computer and the sign-in with a password.
        CloudService::Relay relay = CloudService::Relay::ostrelCloud;
        std::string remoteAddress;
        LocalCloudServer::State localState;
        CloudService::PasswordState password;
        // Signed in: the session's relay, and whether it is Ostrel Cloud or the server on this computer.
        std::string server;
        bool onCloud = true;
        bool onThisComputer = false;
        // Whether this build takes its updates from the cloud; a packaged one is updated by the
        // package manager, and the card promises no updates then.
        bool updatesHere = false;

        static State of(const CloudService& service);
    };
    enum class Switch { clipboard, status, agents, tasks, answers, leave, media, beam };
    struct Actions {
        std::function<void()> signIn;
        std::function<void(const std::string& code)> openLink;
        std::function<void()> cancelLink;
        std::function<void()> signOut;
        std::function<void()> manage;
        std::function<void(const CloudDevice&)> remove;
        // A switch was pressed; the card hands over the new value of its setting.
        std::function<void(Switch, bool)> setBool;
        std::function<void(std::optional<std::string>)> setAnswers;
        std::function<void()> pair;
        std::function<void(CloudService::Relay)> chooseRelay;
        std::function<void(const std::string& email, const std::string& password, const std::string& address)>
            signInWithPassword;
        // The card came on screen.
        std::function<void()> prepare;
        // This computer's relay failed to start while signed out: to be started again.
        std::function<void()> retryLocal;
    };
    // While the card shows that failure it asks for another start this often.
    static constexpr auto localRetry = std::chrono::seconds(3);
    enum class Face { invitation, failure, waiting, signedIn, password };

    CloudCard(RunLoop& loop, std::function<State()> read, Actions actions, QWidget* parent = nullptr);
    ~CloudCard() override;

    // A card over the service: every control calls it, `prepare` each time it shows unless
    // `preview`; Connect opens `showPairing`, Manage the account page through `openURL`.
    static CloudCard* over(RunLoop& loop, CloudService& service, bool preview, std::function<void()> showPairing,
                           std::function<void(const std::string&)> openURL, QWidget* parent = nullptr);

    // Tells State::of whether this build updates itself (its updater has a feed of its own).
    static void setUpdatesHere(std::function<bool()> check);

    // Reads the state again and rebuilds.
    void refresh();
    Face face() const { return m_face; }
    const State& state() const { return m_state; }

    // The symbol of a device kind; an unknown kind (compared exactly) is a phone.
    static std::string symbol(const std::string& kind);
    // The answers setting after pressing the answers row, and after pressing the leave row.
    static std::optional<std::string> answersAfterAnswers(const std::optional<std::string>& now);
    static std::optional<std::string> answersAfterLeave(const std::optional<std::string>& now);
    // A moment as the person reads it: the time alone today, else the short date and the
    // time, in the language's locale.
    static std::string time(base::WallTime at, base::WallTime now, Language language);
    // The activity line's text and whether it warns.
    static std::pair<std::string, bool> activityLine(const CloudService::Activity& activity, base::WallTime now,
                                                     Language language);

    // Pictures of each face into folder (phone-link-*.png); false when one cannot be written.
    static bool dump(RunLoop& loop, const std::filesystem::path& folder);
    // The states those pictures show, by picture name.
    static std::vector<std::pair<const char*, State>> pictureStates(base::WallTime now);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildPassword(const State& s);
    void armRetry();

    // What is being typed on the password face; the password is dropped once signed in.
    std::string m_email;
    std::string m_password;
    std::optional<std::string> m_address;
    RunLoop& m_loop;
    std::function<State()> m_read;
    Actions m_actions;
    State m_state;
    Face m_face = Face::invitation;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    std::function<void()> m_unobserve;
    Timer m_retry;
};

} // namespace pelmora
