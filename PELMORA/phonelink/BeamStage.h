// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/BeamDock.h"
#include "phonelink/BeamLandingModel.h"
#include "phonelink/BeamReadyView.h"
#include "phonelink/BeamSettling.h"
#include "phonelink/SyncRecords.h"

#include "host/RunLoop.h"
#include "host/ScreenHost.h"

#include <QImage>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class BeamLandingView;

// What the stage needs of the desktop and the rest of the program.
struct BeamStageHosts {
    // The screens; none: the desktop's (none there either: nothing is shown).
    ScreenHost* screens = nullptr;
    // Clipboard, notices, opening addresses and showing files; each one left out: the desktop's
    // (no notices).
    BeamSettling::Hosts settling = {};
    // The Downloads folder (none when there is none); left out: the desktop's.
    std::function<std::optional<std::filesystem::path>()> downloads = nullptr;
    // Runs work away from the main thread; none: a thread of its own per job.
    std::function<void(std::function<void()>)> background = nullptr;
    // Whether the desktop asks for reduced motion; none: GNOME's enable-animations.
    std::function<bool()> reduceMotion = nullptr;
    // Switches the beacon's scanning and gives it the closeness callback (none when off).
    std::function<void(bool listening, std::function<void(double)> heard)> beacon = nullptr;
    // Whether stage panels go on screen; off in tests that only read the models.
    bool showPanels = true;
};

// The one object that decides what Beam shows: landings one after another in arrival order,
// up to three items waiting for a knock with the ready glow on their edge, touched items landed
// on the side knocked, late items settled quietly. Main thread only.
class BeamStage {
public:
    using Hosts = BeamStageHosts;

    // What an item's pictures decode to: the bytes as sent and two bounded bitmaps.
    struct Pictures {
        std::optional<Bytes> data;
        QImage shown; // at most 1100 pixels on its longer side
        QImage thumb; // at most 900
    };

    // Pictures being decoded away from the main thread, and who waits for them.
    struct PendingPictures {
        std::optional<Pictures> result;
        std::vector<std::function<void(const Pictures&)>> waiters;
    };

    struct Armed {
        BeamItem item;
        std::string from;
        base::WallTime since;
        base::WallTime until;
        std::shared_ptr<PendingPictures> pictures;
    };

    static constexpr int mostArmed = 3;
    // A hung write must not hold every later landing.
    static constexpr double saveLimit = 10;

    BeamStage(RunLoop& loop, Hosts hosts);
    ~BeamStage();
    BeamStage(const BeamStage&) = delete;
    BeamStage& operator=(const BeamStage&) = delete;

    void land(const BeamItem& item, const std::string& from);
    void arm(const BeamItem& item, const std::string& from);
    bool isArmed(const std::string& id) const { return m_armed.count(id) != 0; }
    void disarm(const std::string& id);
    void touched(const BeamTouch& touch);
    void quietly(const BeamItem& item);

    // Stateless; any thread.
    static Pictures pictures(const BeamItem& item);
    // The bitmap of the bytes' first image, orientation applied, at most `side` pixels on its
    // longer side; null when nothing reads them.
    static QImage decoded(const Bytes& bytes, int side);
    // The screen everything happens on: the first with a camera housing, else the main one,
    // else the first.
    static std::optional<ScreenInfo> chooseScreen(ScreenHost* screens);

    // For tests and the dock's placement.
    const std::map<std::string, Armed>& armed() const { return m_armed; }
    bool playing() const { return m_playing; }
    std::size_t queued() const { return m_queue.size(); }
    bool warmed() const { return m_warmed; }
    double heard() const { return m_heard; }
    const BeamReadyModel* readyModel() const { return m_ready ? m_ready->model.get() : nullptr; }
    const BeamLandingModel* landingModel() const;
    QWidget* landingPanel() const;
    BeamDock& dock() { return *m_dock; }
    bool expiryActive() const { return m_expiry.active(); }
    bool glowCheckActive() const { return m_glowCheck.active(); }

    // The closeness now (0…1), as the beacon reports it.
    void near(double closeness);

private:
    struct Entry {
        BeamItem item;
        std::string from;
        std::shared_ptr<PendingPictures> pictures;
    };
    struct Landing;
    struct Ready {
        std::unique_ptr<BeamReadyModel> model;
        std::unique_ptr<BeamReadyView> panel;
    };

    std::shared_ptr<PendingPictures> decodeLater(const BeamItem& item);
    void whenDecoded(std::shared_ptr<PendingPictures> pictures, std::function<void(const Pictures&)> then);
    void next();
    void listen();
    void warmUp();
    void play(Entry entry, const Pictures& pictures);
    void step(Landing& landing);
    void finish();
    void setupPanel(QWidget& panel, const ScreenInfo& screen) const;
    Rect panelRect(const ScreenInfo& screen) const;
    std::optional<std::filesystem::path> save(const Bytes& data) const;
    ScreenHost* screens() const;
    bool reduced() const { return m_hosts.reduceMotion(); }

    RunLoop& m_loop;
    Hosts m_hosts;
    std::unique_ptr<BeamDock> m_dock;
    std::deque<Entry> m_queue;
    bool m_warmed = false;
    bool m_playing = false;
    std::map<std::string, Armed> m_armed;
    Timer m_expiry;
    std::optional<Ready> m_ready;
    Timer m_readyHide;
    double m_heard = 0;
    base::WallTime m_lastHeard{};
    Timer m_glowCheck;
    std::unique_ptr<Landing> m_landing;
    std::unique_ptr<QWidget> m_warmPanel;
    std::unique_ptr<BeamLandingModel> m_warmModel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
