// SPDX-License-Identifier: MIT
#include "host/ScriptedRecognizer.h"

namespace pelmora {

namespace {

class ScriptedTask final : public RecognitionTask {
public:
    explicit ScriptedTask(std::shared_ptr<ScriptedRecognizer::Task> task) : m_task(std::move(task)) {}
    ~ScriptedTask() override { m_task->cancelled = true; }
    void append(const float* samples, std::size_t frames, double rate) override {
        m_task->audio.insert(m_task->audio.end(), samples, samples + frames);
        m_task->rate = rate;
        ++m_task->appends;
    }
    void endAudio() override { m_task->ended = true; }

private:
    std::shared_ptr<ScriptedRecognizer::Task> m_task;
};

} // namespace

std::unique_ptr<RecognitionTask> ScriptedRecognizer::recognize(const std::string& locale,
                                                               const std::vector<std::string>& hints, Handler handler) {
    if (!supports(locale))
        return nullptr;
    auto task = std::make_shared<Task>();
    task->locale = locale;
    task->hints = hints;
    task->handler = std::move(handler);
    m_tasks.push_back(task);
    return std::make_unique<ScriptedTask>(task);
}

void ScriptedRecognizer::send(const std::shared_ptr<Task>& task, const RecognitionEvent& event) {
    if (task && !task->cancelled && task->handler)
        task->handler(event);
}

} // namespace pelmora
