// SPDX-License-Identifier: MIT
#pragma once

// What the assistant's photo route asks of the photo search service, and how it words its
// answer (with photo search's own texts). The service itself lives with the photo search; the
// route reaches it only through PhotoDesk, so it works (with the words alone) before that
// service exists.

#include "photos/PhotoPhrases.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {
class OstrelEngine;
}

namespace pelmora {

// The search terms a model read from a request.
struct PhotoTerms {
    std::string scene;
    std::vector<std::string> keywords;
    std::string text; // words written inside the pictures
    bool operator==(const PhotoTerms&) const = default;
};

class PhotoDesk {
public:
    virtual ~PhotoDesk() = default;
    // Asks the person for the Photos library when they were never asked. Off the main thread.
    virtual void askForLibraryIfUndecided() {}
    // The library takes part in searches and access to it is granted.
    virtual bool libraryIncluded() const = 0;
    // This computer has a photo library the search could read if it were switched on.
    virtual bool libraryReadable() const { return false; }
    // The search-by-meaning model is not downloaded and a package of it can be.
    virtual bool modelMissing() const = 0;
    // The terms of the request from the engine's model; none without a usable answer. Off the
    // main thread.
    virtual std::optional<PhotoTerms> terms(const std::string& text, ostrel::OstrelEngine& engine,
                                            const std::optional<std::string>& model, std::stop_token stop) = 0;
    // The request names something to search by: a concept, a written or loose word, or a date.
    virtual bool hasCriteria(const std::string& text) const = 0;
};

namespace MindPhotos {

// The instruction that asks a model for a request's search terms.
extern const std::string_view termsInstructions;
// The terms in a model's answer: its text from the first "{" to the last "}" read as a JSON
// object; none without one.
std::optional<PhotoTerms> parseTerms(std::string_view answer);
// Asks the engine's model for the request's terms: only a model on this computer when none is
// named. None when the model fails or answers without terms.
std::optional<PhotoTerms> readTerms(const std::string& text, ostrel::OstrelEngine& engine,
                                    const std::optional<std::string>& model, std::stop_token stop);

// The route's answer from the search tool's counts and the service's state.
std::string answer(std::int64_t found, bool sure, std::int64_t stillToIndex, bool criteria, bool library,
                   bool modelMissing, bool libraryReadable = false);

} // namespace MindPhotos

} // namespace pelmora
