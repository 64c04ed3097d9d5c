// SPDX-License-Identifier: MIT
#include <OstrelMac/MacContextSources.h>

#include <OstrelMac/MacSystemTools.h>

namespace ostrel {

MacDeviceSource::MacDeviceSource(std::shared_ptr<MacResourceProbe> probe, Sleeper& sleeper)
    : m_probe(std::move(probe)), m_sleeper(sleeper)
{
}

MacDeviceSource::~MacDeviceSource() { stop(); }

std::vector<ContextDelta> MacDeviceSource::deltas(MacResourceProbe& probe, base::WallTime now)
{
    const ResourceState state = probe.read({});
    JSONObject attributes = MacSystemTools::describe(state, probe.system().uptimeSeconds());
    attributes.set("model", probe.system().hardwareModel());
    ContextNode node;
    node.id = "device";
    node.kind = ContextNode::Kind::device;
    node.title = "This computer";
    node.attributes = std::move(attributes);
    node.untrusted = false;
    node.sensitive = false;
    node.weight = 0.9;
    node.source = "mac.device";
    node.updated = now;
    return {ContextDelta::upsert(std::move(node))};
}

void MacDeviceSource::start(ContextSink sink)
{
    std::lock_guard lock(m_mutex);
    m_timer.reset(); // asks the old loop to stop and waits for it
    m_timer.emplace([probe = m_probe, &sleeper = m_sleeper, sink = std::move(sink)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            sink.send(deltas(*probe, sleeper.clock().now()));
            (void)sleeper.sleepUntil(sleeper.clock().monotonic() + period, stop);
        }
    });
}

void MacDeviceSource::stop()
{
    std::optional<std::jthread> timer;
    {
        std::lock_guard lock(m_mutex);
        timer.swap(m_timer);
    }
    // Leaving the scope stops and joins the loop; a delivery under way finishes first.
}

std::vector<ContextDelta> MacDeviceSource::refresh() { return deltas(*m_probe, m_sleeper.clock().now()); }

MacAppsSource::MacAppsSource(std::shared_ptr<Workspace> workspace, const base::Clock& clock)
    : m_workspace(std::move(workspace)), m_clock(clock)
{
}

MacAppsSource::~MacAppsSource() { stop(); }

std::vector<ContextDelta> MacAppsSource::deltas(Workspace& workspace, base::WallTime now)
{
    std::vector<ContextNode> nodes;
    for (const auto& app : workspace.runningApplications()) {
        if (!app.regular)
            continue;
        ContextNode node;
        node.id = "app:" + (app.bundleID ? *app.bundleID : std::to_string(app.pid));
        node.kind = ContextNode::Kind::app;
        node.title = app.name.value_or(app.bundleID.value_or("App"));
        node.attributes.set("frontmost", app.active);
        node.attributes.set("bundleID", app.bundleID.value_or(""));
        node.untrusted = false;
        node.sensitive = true;
        node.weight = app.active ? 1.0 : 0.3;
        node.source = "mac.apps";
        node.updated = now;
        nodes.push_back(std::move(node));
    }
    return {ContextDelta::replace(ContextNode::Kind::app, "mac.apps", std::move(nodes))};
}

void MacAppsSource::start(ContextSink sink)
{
    {
        std::lock_guard lock(m_mutex);
        // One observer hears launches, quits and activations alike; every change delivers the
        // whole list again, and changes are not merged.
        m_observers.push_back(m_workspace->addObserver(
            [workspace = std::weak_ptr<Workspace>(m_workspace), sink, &clock = m_clock](Workspace::Change) {
                if (auto alive = workspace.lock())
                    sink.send(deltas(*alive, clock.now()));
            }));
    }
    sink.send(deltas(*m_workspace, m_clock.now()));
}

void MacAppsSource::stop()
{
    std::vector<std::uint64_t> observers;
    {
        std::lock_guard lock(m_mutex);
        observers.swap(m_observers);
    }
    for (auto token : observers)
        m_workspace->removeObserver(token);
}

std::vector<ContextDelta> MacAppsSource::refresh() { return deltas(*m_workspace, m_clock.now()); }

} // namespace ostrel
