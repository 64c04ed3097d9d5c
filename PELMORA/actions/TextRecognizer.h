// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <QImage>

#include <string>
#include <vector>

namespace pelmora {

// Recognises the text of a picture with Tesseract. Blocks the calling thread: call it away
// from the main thread.
struct TextRecognizer {
    // The languages tried, in this order of preference, as Tesseract names them.
    static const std::vector<std::string>& preferred();
    // Those of them whose data is installed.
    static std::vector<std::string> installed();
    // One line per recognised line of text, joined by line feeds, not trimmed; empty when the
    // picture shows no text. Fails with a clear message when no language data is installed.
    static base::Result<std::string, ActionError> text(const QImage& image);
    // The same with the wanted languages, in their order, of those installed.
    static base::Result<std::string, ActionError> text(const QImage& image, const std::vector<std::string>& languages);

    static const Phrase missing;
};

} // namespace pelmora
