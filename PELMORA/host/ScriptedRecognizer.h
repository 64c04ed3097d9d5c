// SPDX-License-Identifier: MIT
#pragma once

#include "host/Recognizer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// A recogniser in memory whose results the test plays: each recognition is kept with the audio
// it was given, and the test sends its partial and final transcripts and errors.
class ScriptedRecognizer final : public Recognizer {
public:
    struct Task {
        std::string locale;
        std::vector<std::string> hints;
        std::vector<float> audio; // every sample appended, in order
        double rate = 0;
        std::size_t appends = 0;
        bool ended = false;     // endAudio came
        bool cancelled = false; // the task object went
        Handler handler;
    };

    std::set<std::string> locales{"en-US"};

    bool supports(const std::string& locale) override { return locales.count(locale) > 0; }
    std::unique_ptr<RecognitionTask> recognize(const std::string& locale, const std::vector<std::string>& hints,
                                               Handler handler) override;

    // Every recognition so far, oldest first.
    const std::vector<std::shared_ptr<Task>>& tasks() const { return m_tasks; }
    std::shared_ptr<Task> last() const { return m_tasks.empty() ? nullptr : m_tasks.back(); }
    // Sends an event of the latest recognition (as a recogniser's thread would); nothing after
    // it was cancelled. Keep a task to send late results of an older one.
    static void send(const std::shared_ptr<Task>& task, const RecognitionEvent& event);
    void send(const RecognitionEvent& event) { send(last(), event); }

private:
    std::vector<std::shared_ptr<Task>> m_tasks;
};

} // namespace pelmora
