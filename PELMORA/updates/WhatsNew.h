// SPDX-License-Identifier: MIT
#pragma once

#include "updates/ReleaseNotes.h"
#include "updates/WhatsNewView.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>


namespace pelmora {


// The window's own texts.
namespace WhatsNewPhrases {
// "What’s new in PELMORA <version>" in the current language.
std::string title(const std::string& version);
// "In <version>" in the current language.
std::string inVersion(const std::string& version);
extern const Phrase installed;
extern const Phrase recent;
extern const Phrase done;
extern const Phrase open;
} // namespace WhatsNewPhrases

// Tells the person once, after an update, what changed since the version they last saw: works
// out the notes due at a launch and owns the one What's New window. Main thread only.
class WhatsNew {
public:
    // Where the items' buttons lead, set by the features that own those places. A target left
    // empty hides the buttons that lead there.
    struct Links {
        std::function<void()> assistant;
        std::function<void()> features;
        std::function<void()> updates;
        std::function<void()> downloadModel;
        std::function<void()> downloadPhotoModel;
        std::function<void()> about;
        // Whether the recommended local model and the photo-meaning model are installed.
        std::function<bool()> modelInstalled;
        std::function<bool()> photoModelInstalled;
        // Whether the island's panda is on (the header's mascot).
        std::function<bool()> panda;
    };

    static constexpr std::string_view kSeenKey = "whatsNew.seen";
    static constexpr Duration kDelay = std::chrono::milliseconds(1500);

    // current: this application's version; reduceMotion: none asks the desktop.
    explicit WhatsNew(RunLoop& loop, std::string current, std::function<bool()> reduceMotion = nullptr);
    ~WhatsNew();
    WhatsNew(const WhatsNew&) = delete;
    WhatsNew& operator=(const WhatsNew&) = delete;

    // The one the program made; none before.
    static WhatsNew* shared();

    // Notes whether settings from an earlier run exist; first thing at launch, before anything
    // creates the feature settings (which stamp their version).
    static void noteLaunch(const DefaultsStore& defaults);
    // Whether this launch follows an earlier run.
    static bool updatedThisLaunch();
    // The notes due at this launch; records `current` as seen, whatever it returns.
    static std::vector<ReleaseNote> due(const std::string& current, DefaultsStore& defaults,
                                        std::optional<bool> ranBefore = std::nullopt);

    static void setLinks(Links links);
    static const Links& links();
    // The target of an action, empty when nothing offers it yet.
    static const std::function<void()>& target(ReleaseNote::Action action);
    static bool modelInstalled();
    static bool photoModelInstalled();
    // Whether a card shows the action's button now: it has a target and the model it offers
    // is still missing.
    static bool offers(ReleaseNote::Action action);

    // Once after launch: the due notes open 1.5 s later.
    void launched(DefaultsStore& defaults);
    // Opens the window with the notes, or with the newest ones when none are given; an open
    // window only comes to the front.
    void show(std::optional<std::vector<ReleaseNote>> notes = std::nullopt);
    // The notes show() opens with when given none: the newest up to this version.
    std::vector<ReleaseNote> newest() const { return ReleaseNotes::since(std::nullopt, m_current); }
    // Closes the window, if open.
    void close();
    WhatsNewView* window() const { return m_window; }
    RunLoop& loop() const { return m_loop; }
    bool pending() const { return m_pending.active(); }

private:
    RunLoop& m_loop;
    std::string m_current;
    std::function<bool()> m_reduceMotion;
    QPointer<WhatsNewView> m_window;
    Timer m_pending;
};

} // namespace pelmora
