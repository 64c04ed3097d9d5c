// SPDX-License-Identifier: MIT
#include "actions/TextRecognizer.h"

#include "actions/TesseractLibrary.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace pelmora {

const Phrase TextRecognizer::missing(
    "Text recognition needs Tesseract’s language data (tesseract-ocr-eng)",
    "Для распознавания текста нужны языковые данные Tesseract (tesseract-ocr-eng)",
    "Для розпізнавання тексту потрібні мовні дані Tesseract (tesseract-ocr-eng)",
    "La reconnaissance du texte demande les données de langue de Tesseract (tesseract-ocr-eng)");

const std::vector<std::string>& TextRecognizer::preferred() {
    static const std::vector<std::string> languages = {"eng", "rus", "ukr", "fra", "deu", "spa", "ita", "por"};
    return languages;
}

std::vector<std::string> TextRecognizer::installed() {
    // The installed data does not change while the program runs.
    static const std::vector<std::string> found = []() -> std::vector<std::string> {
    TesseractEngine probe;
    // Any installed language lets the engine list the others; "osd" is always shipped.
    if (!probe.init("osd") && !probe.init("eng"))
        return {};
    const std::vector<std::string> available = probe.availableLanguages();
    std::vector<std::string> result;
    for (const auto& language : preferred())
        if (std::find(available.begin(), available.end(), language) != available.end())
            result.push_back(language);
    return result;
    }();
    return found;
}

base::Result<std::string, ActionError> TextRecognizer::text(const QImage& image) { return text(image, installed()); }

base::Result<std::string, ActionError> TextRecognizer::text(const QImage& image, const std::vector<std::string>& wanted) {
    const auto available = installed();
    std::vector<std::string> languages;
    for (const auto& language : wanted)
        if (std::find(available.begin(), available.end(), language) != available.end())
            languages.push_back(language);
    if (languages.empty())
        return base::Failure{ActionError::phrase(missing)};
    std::string joined;
    for (const auto& language : languages)
        joined += (joined.empty() ? "" : "+") + language;
    // Loading the models takes seconds: one engine per set of languages, kept, used by one
    // caller at a time.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TesseractEngine>> engines;
    std::lock_guard lock(mutex);
    auto& engine = engines[joined];
    if (!engine) {
        auto made = std::make_unique<TesseractEngine>();
        if (!made->init(joined))
            return base::Failure{ActionError::phrase(missing)};
        engine = std::move(made);
    }
    TesseractEngine& api = *engine;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    api.setImage(gray.constBits(), gray.width(), gray.height(), static_cast<int>(gray.bytesPerLine()));
    if (!api.recognize())
        return std::string();
    std::string text;
    bool first = true;
    for (std::string value : api.lines()) {
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        if (value.empty())
            continue;
        text += (first ? "" : "\n") + value;
        first = false;
    }
    api.clear();
    return text;
}

} // namespace pelmora
