// SPDX-License-Identifier: MIT
#include "photos/PhotoSearch.h"

#include "photos/PhotoWords.h"

#include <array>
#include <string>
#include <vector>

namespace pelmora {

namespace {

struct WordList {
    std::vector<std::string_view> words;
    std::vector<std::string_view> prefixes;

    bool matches(const std::vector<std::string>& tokens) const {
        for (const auto& token : tokens) {
            for (auto word : words)
                if (token == word)
                    return true;
            for (auto prefix : prefixes)
                if (std::string_view(token).starts_with(prefix))
                    return true;
        }
        return false;
    }
};

const WordList& pictures() {
    static const WordList list{
        {"photo", "photos", "picture", "pictures", "pic", "pics", "image", "images", "screenshot", "screenshots",
         "selfie", "selfies"},
        {"фото", "фотк", "фотограф", "снимок", "снимк", "картинк", "изображен", "скрин", "селфи", "світлин", "знімк",
         "зображен", "селфі", "скріншот"}};
    return list;
}

const WordList& findings() {
    static const WordList list{{"где", "де", "ищу", "ищи", "find", "show", "where", "look"},
                               {"найд", "найт", "поищ", "покаж", "знайд", "знайт", "пошук", "шука", "search"}};
    return list;
}

const WordList& actions() {
    static const WordList list{
        {"put", "move", "delete", "rename", "send", "copy", "convert", "save", "share"},
        {"полож", "перемест", "удал", "переимен", "отправ", "скопир", "сожм", "конверт", "сохран", "покласт", "поклад",
         "переміст", "видал", "перейменуй", "надішл", "скопію", "стисн", "збереж", "подел", "поділ"}};
    return list;
}

} // namespace

bool PhotoSearch::isPhotoRequest(std::string_view text) {
    const auto tokens = PhotoWords::tokens(text);
    if (tokens.empty() || tokens.size() > 24)
        return false;
    return pictures().matches(tokens) && findings().matches(tokens) && !actions().matches(tokens);
}

} // namespace pelmora
