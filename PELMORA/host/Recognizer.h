// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What a recognition reports: a transcript (partial or final) or an error, never both.
struct RecognitionEvent {
    // The recogniser's error codes that callers tell apart; any other code is a plain failure.
    enum Code : int {
        retry = 203,              // the recogniser could not make out the audio this time
        cancelled = 216,          // the recognition was cancelled
        requestCancelled = 301,   // the request went before its audio was heard
        unavailable = 1101,       // the recogniser's model is not there (switched off or not installed)
        noSpeech = 1110,          // no speech in the audio
    };

    std::optional<std::string> text;
    bool final = false;
    int code = 0; // with no text: the error
    std::string message;
    // Of a final text: the recogniser's confidence in these very words is above its threshold.
    // Words it only guessed (heard as free speech, scored low) are not sure.
    bool sure = false;

    static RecognitionEvent partial(std::string words) { return {std::move(words), false, 0, {}, false}; }
    static RecognitionEvent finished(std::string words, bool sure = true) {
        return {std::move(words), true, 0, {}, sure};
    }
    static RecognitionEvent failure(int code, std::string message) {
        return {std::nullopt, false, code, std::move(message), false};
    }
};

// One recognition: audio is appended as it comes, then closed; results come to the handler the
// recogniser was given. Ending it (destruction) cancels it: no handler runs once it has returned.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    // Mono 32-bit float samples at `rate`. Any thread; cheap (the work happens elsewhere).
    virtual void append(const float* samples, std::size_t frames, double rate) = 0;
    // No more audio: the final result (or an error) follows.
    virtual void endAudio() = 0;
};

// Speech to text on this machine; audio never leaves it. Main thread only; the handler may run on
// any thread, once per event, and ends with a final result or an error.
class Recognizer {
public:
    using Handler = std::function<void(const RecognitionEvent&)>;

    virtual ~Recognizer() = default;
    // Whether speech of the locale ("en-US") can be recognised on this machine.
    virtual bool supports(const std::string& locale) = 0;
    // A recognition in the locale, with words it should expect (the product's name). None when the
    // locale is not supported.
    virtual std::unique_ptr<RecognitionTask> recognize(const std::string& locale, const std::vector<std::string>& hints,
                                                       Handler handler) = 0;
};

} // namespace pelmora
