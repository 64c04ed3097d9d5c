// SPDX-License-Identifier: MIT
#include "host/PocketSphinxRecognizer.h"

#include "host/LoadableModule.h"
#include "host/PocketSphinxGrammar.h"

#include <cstdio>

namespace pelmora {

PocketSphinxRecognizer::PocketSphinxRecognizer(std::filesystem::path model) : m_model(std::move(model)) {}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

std::string PocketSphinxRecognizer::grammar(const std::vector<std::string>& hints) { return sphinx::grammar(hints); }

bool PocketSphinxRecognizer::supports(const std::string& locale) {
    const bool english = locale == "en" || locale.starts_with("en-") || locale.starts_with("en_");
    std::error_code ignored;
    return english && std::filesystem::is_directory(m_model / "en-us", ignored) &&
           std::filesystem::is_regular_file(m_model / "en-us.lm.bin", ignored) &&
           std::filesystem::is_regular_file(m_model / "cmudict-en-us.dict", ignored);
}

std::unique_ptr<RecognitionTask> PocketSphinxRecognizer::recognize(const std::string& locale,
                                                                   const std::vector<std::string>& hints, Handler handler) {
    if (!supports(locale) || !handler)
        return nullptr;
    if (!m_engine && !m_engineTried) {
        m_engineTried = true;
        using Make = Recognizer*(const char* model);
        const auto make = modules::entryAs<Make>(moduleFile, "pelmora_speech_recognizer");
        if (make)
            m_engine.reset((*make)(m_model.c_str()));
        else
            std::fprintf(stderr, "PELMORA: no speech recognition: %s\n", make.error().c_str());
    }
    if (!m_engine)
        return nullptr;
    return m_engine->recognize(locale, hints, std::move(handler));
}

} // namespace pelmora
