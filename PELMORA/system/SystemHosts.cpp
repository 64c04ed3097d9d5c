// SPDX-License-Identifier: MIT
#include "system/SystemHosts.h"

#include "system/FanReader.h"
#include "system/PowerProbe.h"

#include "host/LogindSleepWatch.h"
#include "host/Paths.h"
#include "host/SmcHost.h"
#include "host/ThreadRunLoop.h"
#include "host/X11KeyboardWatch.h"

#include <unistd.h>

namespace pelmora {

LinuxSystemHosts::LinuxSystemHosts()
    : m_smc(std::make_unique<HwmonSmc>()),
      m_samplerQueue(std::make_unique<ThreadRunLoop>("pelmora-sampler")),
      m_powerWorker(std::make_unique<ThreadRunLoop>("pelmora-power")),
      m_fanQueue(std::make_unique<ThreadRunLoop>("pelmora-fans")),
      m_powerSources(std::make_shared<SysfsPowerSources>()),
      m_sources(std::make_shared<LinuxSystemSources>("/", m_powerSources, [] { return PowerProbe::read(); })),
      m_activityQueue(std::make_unique<ThreadRunLoop>("pelmora-activity")),
      m_keyboard(std::make_unique<X11KeyboardWatch>()), m_presence(std::make_unique<LinuxSessionPresence>()),
      m_sleep(std::make_unique<LogindSleepWatch>()) {
    plm_smc_use(m_smc.get());
}

LinuxSystemHosts::~LinuxSystemHosts() {
    // The sampler's thread may be reading the sensors: end it before they go.
    m_samplerQueue.reset();
    m_powerWorker.reset();
    m_fanQueue.reset();
    // A write of the activity record under way ends first; the record was saved on quit.
    m_activityQueue.reset();
    plm_smc_use(nullptr);
}

SystemHosts LinuxSystemHosts::hosts() {
    return SystemHosts{*m_samplerQueue, *m_powerWorker, m_sources, m_powerSources, PowerControls::live(m_assertions),
                       m_banners, *m_fanQueue, FanLink::system(),
                       ActivityHosts{*m_activityQueue, *m_keyboard, *m_presence, *m_sleep, nullptr,
                                     Paths::fromEnvironment().applicationSupport, static_cast<std::int32_t>(::getpid())}};
}

MemorySystemHosts::MemorySystemHosts(RunLoop& queue)
    : sources(std::make_shared<MemorySystemSources>(powerSources, queue)), m_queue(queue) {}

SystemHosts MemorySystemHosts::hosts() {
    PowerControls controls;
    controls.assertions = &assertions;
    controls.setSleepDisabled = [this](bool disabled, const std::optional<LegacyTimers>&, const std::string&) {
        sleepChanges.push_back(disabled);
        if (!sources->reading)
            sources->reading = PowerReading{};
        sources->reading->sleepDisabled = disabled;
        return base::Result<void, AdminError>();
    };
    controls.probe = [this] { return sources->reading; };
    controls.displaySleep = [] {};
    return SystemHosts{m_queue, m_queue, sources, powerSources, std::move(controls), banners, m_queue, fans,
                       ActivityHosts{m_queue, keyboard, presence, sleep, workspace, folder, static_cast<std::int32_t>(::getpid())}};
}

} // namespace pelmora
