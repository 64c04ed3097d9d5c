// SPDX-License-Identifier: MIT
#include <OstrelFlow/FlowEngine.h>

#include <OstrelGraph/GraphValidator.h>
#include <OstrelGraph/TextOrder.h>

#include <OstrelCore/SavedFile.h>

#include <Base/Crypto.h>
#include <Base/Files.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

const Topic flowStarted{"flow.started"};
const Topic flowFinished{"flow.finished"};

// The stored list of flows.
struct FlowList {
    std::vector<Flow> flows;

    static Result<FlowList> fromJSON(const JSONValue& json)
    {
        const JSONArray* items = json.asArray();
        if (!items)
            return OstrelError::invalidValue("the flows file must hold an array of flows");
        FlowList list;
        for (const JSONValue& item : *items) {
            auto flow = Flow::fromJSON(item);
            if (!flow)
                return flow.error();
            list.flows.push_back(std::move(*flow));
        }
        return list;
    }
};

// Eight upper-case hexadecimal digits: the first group of a random UUID.
std::string shortRandomID()
{
    std::uint8_t bytes[4] = {};
    if (auto random = base::crypto::randomBytes(sizeof bytes); random && random->size() == sizeof bytes) {
        std::copy(random->begin(), random->end(), bytes);
    } else {
        thread_local std::mt19937 generator{std::random_device{}()};
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(generator());
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

bool matches(const JSONObject& matching, const JSONValue& payload)
{
    if (matching.empty())
        return true;
    const JSONObject* members = payload.asObject();
    if (!members)
        return false;
    return std::all_of(matching.begin(), matching.end(), [&](const JSONObject::Member& wanted) {
        const JSONValue* value = members->find(wanted.first);
        return value && *value == wanted.second;
    });
}

} // namespace

struct FlowEngine::Core : std::enable_shared_from_this<FlowEngine::Core> {
    // A background thread and the stop that ends it.
    struct Job {
        std::stop_source stop;
        std::thread thread;
    };
    using Jobs = std::vector<std::shared_ptr<Job>>;

    Core(std::shared_ptr<GraphExecutor> executor, std::shared_ptr<ToolRegistry> registry, std::shared_ptr<Pulse> pulse,
         std::optional<fs::path> file, Sleeper& sleeper)
        : executor(std::move(executor)), registry(std::move(registry)), pulse(std::move(pulse)), file(std::move(file)),
          sleeper(sleeper)
    {
    }

    ~Core() { retire(takeJobs()); }

    const std::shared_ptr<GraphExecutor> executor;
    const std::shared_ptr<ToolRegistry> registry;
    const std::shared_ptr<Pulse> pulse;
    const std::optional<fs::path> file;
    Sleeper& sleeper;

    mutable std::mutex mutex; // guards what follows; never held across a wait
    std::map<std::string, Flow> flows;
    std::map<std::string, std::vector<base::WallTime>> recentRuns;
    std::shared_ptr<Job> listener;
    std::map<std::string, std::shared_ptr<Job>> timers;
    std::set<std::string> running;

    std::mutex fileMutex; // one save at a time, each of the state as it is then

    // Cancels the jobs and waits for them, except the calling thread's own, which ends by
    // itself once it looks at its stop.
    static void retire(Jobs jobs)
    {
        for (auto& job : jobs)
            job->stop.request_stop();
        for (auto& job : jobs) {
            if (!job->thread.joinable())
                continue;
            if (job->thread.get_id() == std::this_thread::get_id())
                job->thread.detach();
            else
                job->thread.join();
        }
    }

    Jobs takeJobs()
    {
        std::lock_guard lock(mutex);
        Jobs jobs;
        if (listener)
            jobs.push_back(std::move(listener));
        listener.reset();
        for (auto& [id, job] : timers)
            jobs.push_back(std::move(job));
        timers.clear();
        return jobs;
    }

    // With the mutex held: (re)creates the flow's timer and gives back the one it replaces.
    Jobs scheduleLocked(const Flow& flow)
    {
        Jobs retired;
        if (auto found = timers.find(flow.id); found != timers.end()) {
            retired.push_back(std::move(found->second));
            timers.erase(found);
        }
        if (!flow.enabled || flow.trigger.kind != Flow::Trigger::Kind::every)
            return retired;
        // Only a hand-edited file can hold a shorter period; it must not fire without pause.
        const auto period = std::chrono::seconds(std::clamp<std::int64_t>(flow.trigger.seconds, minimumPeriod, 1'000'000'000));
        auto job = std::make_shared<Job>();
        try {
            job->thread = std::thread([weak = weak_from_this(), id = flow.id, period, &sleeper = sleeper,
                                       stop = job->stop.get_token()] {
                while (!stop.stop_requested()) {
                    if (!sleeper.sleepUntil(sleeper.clock().monotonic() + period, stop) || stop.stop_requested())
                        return;
                    auto core = weak.lock();
                    if (!core)
                        return;
                    (void)core->run(id, JSONObject{}, stop);
                }
            });
        } catch (const std::system_error&) {
            return retired; // no timer for this flow; the others go on
        }
        timers.emplace(flow.id, std::move(job));
        return retired;
    }

    void save()
    {
        if (!file)
            return;
        std::lock_guard saving(fileMutex);
        JSONArray items;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, flow] : flows)
                items.push_back(flow.toJSON());
        }
        base::makePrivateFolders(file->parent_path());
        // The flows hold their plans' approvals: the owner's alone.
        (void)SavedFile::save(*file, JSONValue(std::move(items)), 0600);
    }

    Result<GraphResult> run(const std::string& id, const JSONValue& extra, std::stop_token stop)
    {
        Flow flow;
        {
            std::lock_guard lock(mutex);
            auto found = flows.find(id);
            if (found == flows.end())
                return OstrelError::invalidValue("no flow " + id);
            flow = found->second;
            if (running.contains(id))
                return OstrelError::limitExceeded(flow.name + " is already running");
            const base::WallTime now = sleeper.clock().now();
            const base::WallTime cutoff = now - std::chrono::seconds(3600);
            std::vector<base::WallTime> recent;
            for (base::WallTime time : recentRuns[id])
                if (time > cutoff)
                    recent.push_back(time);
            if (static_cast<std::int64_t>(recent.size()) >= flow.maxRunsPerHour)
                return OstrelError::limitExceeded(flow.name + " ran " + std::to_string(recent.size())
                                                  + " times in the last hour");
            recent.push_back(now);
            recentRuns[id] = std::move(recent);
            running.insert(id);
        }

        JSONObject inputs;
        if (const JSONObject* standing = flow.inputs.asObject())
            inputs = *standing;
        if (const JSONObject* added = extra.asObject())
            for (const auto& [key, value] : *added)
                inputs.set(key, value);
        const std::string taskID = id + "-" + shortRandomID();
        const Origin origin{Origin::Agent::flow(id), taskID, false, flow.approval};

        pulse->publish(flowStarted, taskID, JSONObject{{"flow", id}, {"name", flow.name}});
        auto result = executor->run(flow.graph, JSONValue(std::move(inputs)), origin, stop);
        executor->release(taskID);
        if (!result) {
            std::lock_guard lock(mutex);
            running.erase(id);
            return result.error();
        }
        bool kept = false;
        {
            std::lock_guard lock(mutex);
            if (auto found = flows.find(id); found != flows.end()) {
                found->second.lastRun = sleeper.clock().now();
                found->second.runs += 1;
                kept = true;
            }
        }
        if (kept)
            save();
        pulse->publish(flowFinished, taskID, JSONObject{{"flow", id}, {"status", rawValue(result->status)}});
        {
            std::lock_guard lock(mutex);
            running.erase(id);
        }
        return result;
    }

    void handle(const Pulse::Event& event, std::stop_token stop)
    {
        if (event.topic.rawValue().starts_with("flow."))
            return;
        std::vector<std::string> fired;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, flow] : flows)
                if (flow.enabled && flow.trigger.kind == Flow::Trigger::Kind::event
                    && flow.trigger.topic == event.topic.rawValue() && matches(flow.trigger.matching, event.payload))
                    fired.push_back(id);
        }
        for (const std::string& id : fired)
            (void)run(id, JSONObject{{"event", event.payload}}, stop);
    }
};

FlowEngine::FlowEngine(std::shared_ptr<GraphExecutor> executor, std::shared_ptr<ToolRegistry> registry,
                       std::shared_ptr<Pulse> pulse, std::optional<fs::path> file, Sleeper& sleeper)
    : m_core(std::make_shared<Core>(std::move(executor), std::move(registry), std::move(pulse), std::move(file), sleeper))
{
    if (auto stored = SavedFile::load<FlowList>(m_core->file, sleeper.clock()))
        for (Flow& flow : stored->flows)
            m_core->flows.insert_or_assign(flow.id, std::move(flow));
}

FlowEngine::~FlowEngine() { stop(); }

Result<void> FlowEngine::add(Flow flow)
{
    if (auto valid = GraphValidator::validate(flow.graph, m_core->registry.get()); !valid)
        return valid.error();
    if (flow.trigger.kind == Flow::Trigger::Kind::every && flow.trigger.seconds < minimumPeriod)
        return OstrelError::invalidValue("a flow can run at most once a minute");
    Core::Jobs retired;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->listener)
            retired = m_core->scheduleLocked(flow);
        m_core->flows.insert_or_assign(flow.id, std::move(flow));
    }
    m_core->save();
    Core::retire(std::move(retired));
    return {};
}

void FlowEngine::remove(const std::string& id)
{
    Core::Jobs retired;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->flows.erase(id);
        if (auto found = m_core->timers.find(id); found != m_core->timers.end()) {
            retired.push_back(std::move(found->second));
            m_core->timers.erase(found);
        }
    }
    m_core->save();
    Core::retire(std::move(retired));
}

void FlowEngine::setEnabled(const std::string& id, bool enabled)
{
    Core::Jobs retired;
    {
        std::lock_guard lock(m_core->mutex);
        if (auto found = m_core->flows.find(id); found != m_core->flows.end()) {
            found->second.enabled = enabled;
            if (m_core->listener)
                retired = m_core->scheduleLocked(found->second);
        }
    }
    m_core->save();
    Core::retire(std::move(retired));
}

std::vector<Flow> FlowEngine::list() const
{
    std::vector<Flow> out;
    {
        std::lock_guard lock(m_core->mutex);
        for (const auto& [id, flow] : m_core->flows)
            out.push_back(flow);
    }
    std::stable_sort(out.begin(), out.end(), [](const Flow& a, const Flow& b) { return textLess(a.name, b.name); });
    return out;
}

std::optional<Flow> FlowEngine::flow(const std::string& id) const
{
    std::lock_guard lock(m_core->mutex);
    auto found = m_core->flows.find(id);
    return found == m_core->flows.end() ? std::nullopt : std::optional<Flow>(found->second);
}

void FlowEngine::start()
{
    std::lock_guard lock(m_core->mutex);
    if (m_core->listener)
        return;
    auto job = std::make_shared<Core::Job>();
    auto stream = m_core->pulse->events(std::nullopt, std::nullopt, Pulse::engineBuffer);
    try {
        job->thread = std::thread([weak = m_core->weak_from_this(), stream = std::move(stream),
                                   stop = job->stop.get_token()]() mutable {
            std::stop_callback cancel(stop, [&stream] { stream.cancel(); });
            while (auto event = stream.next()) {
                auto core = weak.lock();
                if (!core || stop.stop_requested())
                    return;
                core->handle(*event, stop);
            }
        });
    } catch (const std::system_error&) {
        return; // stays stopped
    }
    m_core->listener = std::move(job);
    for (const auto& [id, flow] : m_core->flows)
        (void)m_core->scheduleLocked(flow); // nothing to replace while stopped
}

void FlowEngine::stop() { Core::retire(m_core->takeJobs()); }

bool FlowEngine::isStarted() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->listener != nullptr;
}

Result<GraphResult> FlowEngine::run(const std::string& id, const JSONValue& extra, std::stop_token stop)
{
    return m_core->run(id, extra, stop);
}

} // namespace ostrel
