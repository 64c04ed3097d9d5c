// SPDX-License-Identifier: MIT
#include "assistant/MindPhotos.h"

namespace pelmora::MindPhotos {

std::string answer(std::int64_t found, bool sure, std::int64_t stillToIndex, bool criteria, bool library,
                   bool modelMissing) {
    std::string text;
    if (found >= 1)
        text = sure ? MindPhotos::found(found) : maybe(found);
    else if (criteria)
        text = std::string(library ? nothing.text() : nothingWithoutLibrary.text());
    else
        text = std::string(describe.text());
    if (stillToIndex > 0)
        text += "\n" + stillLooking(stillToIndex);
    if (modelMissing)
        text += "\n" + std::string(modelOffer.text());
    return text;
}

} // namespace pelmora::MindPhotos
