// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/BeamBeacon.h"
#include "phonelink/CloudService.h"

#include "island/IslandNotice.h"

#include "host/BluetoothHost.h"
#include "host/RunLoop.h"

#include <functional>
#include <memory>

namespace pelmora {

class BeamStage;

// Beam on this computer: the proximity beacon the phone link keeps in line with the pairing key,
// and the stage that shows what a phone beams here, made on the first beam that needs it. The hub
// owns it and hands the phone link its hooks. Main thread only.
class BeamFeature {
public:
    // `notify`: how the stage's notices reach the person.
    BeamFeature(RunLoop& loop, std::shared_ptr<BluetoothHost> bluetooth, std::function<void(IslandNotice)> notify);
    ~BeamFeature();
    BeamFeature(const BeamFeature&) = delete;
    BeamFeature& operator=(const BeamFeature&) = delete;

    BeamBeacon& beacon() { return *m_beacon; }
    // Beam's stage, made on the first beam that needs it; none without a desktop to show it on.
    BeamStage* beamStage();
    // What the phone link's record handling lands, arms and settles through: the stage, made
    // when the first of them comes.
    CloudService::BeamStageHooks stageHooks();

private:
    std::weak_ptr<int> alive() const { return m_alive; }
    void notify(IslandNotice notice) const { m_notify(std::move(notice)); }

    // Callbacks hold this weakly; declared first, so it goes last, after the stage, which may
    // still switch the beacon off as it goes.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    RunLoop& m_loop;
    std::function<void(IslandNotice)> m_notify;
    std::unique_ptr<BeamBeacon> m_beacon;
    std::unique_ptr<BeamStage> m_beam;
};

} // namespace pelmora
