// SPDX-License-Identifier: MIT
#include "assistant/MindPhotos.h"

#include "assistant/MindText.h"

#include <Base/Crypto.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelEngine/OstrelEngine.h>
#include <OstrelMind/Mind.h>

#include <unicode/unistr.h>

namespace pelmora::MindPhotos {

const std::string_view termsInstructions =
    "You turn a request to find photos into search terms. Reply with one line of JSON and nothing else: "
    "{\"scene\": \"what the photo shows, in plain English, a few words\", \"keywords\": [short English nouns for "
    "what is visible], \"text\": \"only words the person says are written in the photo, kept in their own "
    "language, or empty\"}. Leave out when it was taken and words like photo or picture. Example: \"найди фото "
    "кота на диване\" → {\"scene\": \"a cat on a sofa\", \"keywords\": [\"cat\", \"sofa\"], \"text\": \"\"}. "
    "Example: \"знайди фото з моря минулого літа\" → {\"scene\": \"the sea\", \"keywords\": [\"sea\", "
    "\"beach\"], \"text\": \"\"}. Example: \"чек из кафе, где написано Coffee Lab\" → {\"scene\": \"a receipt "
    "from a cafe\", \"keywords\": [\"receipt\"], \"text\": \"Coffee Lab\"}. Example: \"скрин, где написано "
    "пароль от wifi\" → {\"scene\": \"a screenshot with a Wi-Fi password\", \"keywords\": [\"screenshot\"], "
    "\"text\": \"пароль wifi\"}. Example: \"скриншот с ошибкой\" → {\"scene\": \"a screenshot of an error "
    "message\", \"keywords\": [\"screenshot\", \"error\"], \"text\": \"\"}.";

namespace {

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

} // namespace

std::optional<PhotoTerms> parseTerms(std::string_view answer) {
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return std::nullopt;
    auto parsed = ostrel::JSONValue::parse(answer.substr(open, close - open + 1));
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    PhotoTerms terms;
    if (const ostrel::JSONValue* keywords = parsed->find("keywords"); keywords && keywords->isArray())
        for (const ostrel::JSONValue& keyword : *keywords->asArray()) {
            if (!keyword.isString())
                continue;
            const std::string word(trimmed(lowered(*keyword.asString()), " \t"));
            const std::size_t length = MindText::characters(word);
            if (length >= 2 && length <= 40 && terms.keywords.size() < 8)
                terms.keywords.push_back(word);
        }
    if (const ostrel::JSONValue* scene = parsed->find("scene"); scene && scene->isString())
        terms.scene = MindText::firstCharacters(trimmed(*scene->asString(), " \t\n\r\v\f"), 200);
    if (const ostrel::JSONValue* text = parsed->find("text"); text && text->isString())
        terms.text = MindText::firstCharacters(*text->asString(), 200);
    return terms;
}

std::optional<PhotoTerms> readTerms(const std::string& text, ostrel::OstrelEngine& engine,
                                    const std::optional<std::string>& model, std::stop_token stop) {
    const auto& mind = engine.mind();
    if (!mind)
        return std::nullopt;
    // Without a chosen model only one on this computer may read the person's words.
    ostrel::CompletionRequest request(text, std::string(termsInstructions), 128,
                                      model ? ostrel::Sensitivity::open : ostrel::Sensitivity::personal, !model, model,
                                      base::crypto::randomUUID());
    auto stream = mind->complete(std::move(request));
    std::string answer;
    while (auto event = stream.next()) {
        if (stop.stop_requested())
            return std::nullopt;
        if (const auto* piece = std::get_if<ostrel::MindEvent::Text>(&event->payload))
            answer += piece->text;
    }
    if (!stream.outcome())
        return std::nullopt;
    return parseTerms(answer);
}

std::string answer(std::int64_t found, bool sure, std::int64_t stillToIndex, bool criteria, bool library,
                   bool modelMissing, bool libraryReadable) {
    std::string text;
    if (found >= 1)
        text = sure ? PhotoPhrases::found(found) : PhotoPhrases::maybe(found);
    else if (criteria)
        // Turning the library on is advice only where there is one to read.
        text = std::string(library           ? PhotoPhrases::nothing.text()
                           : libraryReadable ? PhotoPhrases::nothingWithoutLibrary.text()
                                             : PhotoPhrases::nothingInFolders.text());
    else
        text = std::string(PhotoPhrases::describe.text());
    if (stillToIndex > 0)
        text += "\n" + PhotoPhrases::stillLooking(stillToIndex);
    if (modelMissing)
        text += "\n" + std::string(PhotoPhrases::modelOffer.text());
    return text;
}

} // namespace pelmora::MindPhotos
