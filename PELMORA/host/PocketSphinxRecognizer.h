// SPDX-License-Identifier: MIT
#pragma once

#include "host/Recognizer.h"

#include <filesystem>
#include <memory>
#include <string>

namespace pelmora {

// Speech to text with PocketSphinx and its US English model, English only. Each recognition runs
// on two worker threads at once: one decodes against a grammar of the product's name and the
// spoken commands (which it takes word for word), the other against the full English language
// model (for free questions); the grammar's words win when the audio fits them well enough.
// The decoders load on first use, on their own threads; their log goes nowhere, so no transcript
// is written anywhere. PocketSphinx lives in the speech module (libpelmora-speech.so), opened at
// the first recognition; without it there is none (the reason goes to the error stream once).
class PocketSphinxRecognizer final : public Recognizer {
public:
    static constexpr const char* standardModel = "/usr/share/pocketsphinx/model/en-us";
    static constexpr const char* moduleFile = "libpelmora-speech.so";
    // The grammar's hypothesis is taken when its path scores at least this per 10 ms frame: the
    // spoken commands score from -30 to -43, other speech forced into the grammar below -48.
    static constexpr double grammarBound = -44.0;

    explicit PocketSphinxRecognizer(std::filesystem::path model = standardModel);
    ~PocketSphinxRecognizer() override;
    PocketSphinxRecognizer(const PocketSphinxRecognizer&) = delete;
    PocketSphinxRecognizer& operator=(const PocketSphinxRecognizer&) = delete;

    bool supports(const std::string& locale) override;
    std::unique_ptr<RecognitionTask> recognize(const std::string& locale, const std::vector<std::string>& hints,
                                               Handler handler) override;

    // The grammar (JSGF) the command decoder uses with these hints; for tests and the benchmark.
    static std::string grammar(const std::vector<std::string>& hints);

private:
    std::filesystem::path m_model;
    std::unique_ptr<Recognizer> m_engine;
    bool m_engineTried = false;
};

} // namespace pelmora
