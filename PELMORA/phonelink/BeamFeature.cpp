// SPDX-License-Identifier: MIT
#include "phonelink/BeamFeature.h"

#include "phonelink/BeamStage.h"

#include <QApplication>

namespace pelmora {

BeamFeature::BeamFeature(RunLoop& loop, std::shared_ptr<BluetoothHost> bluetooth, std::function<void(IslandNotice)> notify)
    : m_loop(loop), m_notify(std::move(notify)) {
    m_beacon = std::make_unique<BeamBeacon>(
        m_loop, bluetooth ? std::move(bluetooth) : std::make_shared<MemoryBluetooth>(BluetoothHost::State::unsupported));
}

BeamFeature::~BeamFeature() = default;

CloudService::BeamStageHooks BeamFeature::stageHooks() {
    // Beams and touches read by the phone link go to the stage.
    auto stage = [alive = alive(), this]() -> BeamStage* { return alive.expired() ? nullptr : beamStage(); };
    return {
        [stage](const BeamItem& item, const std::string& from) {
            if (auto* s = stage())
                s->land(item, from);
        },
        [stage](const BeamItem& item, const std::string& from) {
            if (auto* s = stage())
                s->arm(item, from);
        },
        [stage](const std::string& id) {
            auto* s = stage();
            return s && s->isArmed(id);
        },
        [stage](const std::string& id) {
            if (auto* s = stage())
                s->disarm(id);
        },
        [stage](const BeamTouch& touch) {
            if (auto* s = stage())
                s->touched(touch);
        },
        [stage](const BeamItem& item) {
            if (auto* s = stage())
                s->quietly(item);
        }};
}

BeamStage* BeamFeature::beamStage() {
    // Panels need a widget application; without one (a headless run) nothing lands.
    if (!m_beam && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        BeamStage::Hosts hosts;
        hosts.settling.notify = [alive = alive(), this](IslandNotice notice) {
            if (!alive.expired())
                notify(std::move(notice));
        };
        // The callback goes in before scanning starts and out before it stops.
        hosts.beacon = [alive = alive(), this](bool listening, std::function<void(double)> heard) {
            if (alive.expired())
                return;
            if (listening)
                m_beacon->heard = std::move(heard);
            else
                m_beacon->heard = nullptr;
            m_beacon->setListening(listening);
        };
        m_beam = std::make_unique<BeamStage>(m_loop, std::move(hosts));
    }
    return m_beam.get();
}

} // namespace pelmora
