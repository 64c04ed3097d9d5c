// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace pelmora {

// Tesseract, opened the first time text is read from a picture rather than at every start of
// the program: it and the image libraries it pulls in took a fifth of each start. One engine;
// not thread-safe (callers keep one per thread or a lock). Without the library every call
// fails as an engine without language data does.
class TesseractEngine {
public:
    TesseractEngine();
    ~TesseractEngine();
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

    // Whether the library could be opened (opening it on the first ask).
    static bool available();

    // Loads the languages ("eng+rus"); false when the data is missing or the library is.
    bool init(const std::string& languages);
    // The languages whose data is installed; empty before a successful init.
    std::vector<std::string> availableLanguages();
    // An 8-bit grey picture, rows of `stride` bytes; the caller keeps the pixels until the
    // next call.
    void setImage(const unsigned char* pixels, int width, int height, int stride);
    bool recognize();
    // The recognised text lines in reading order, after recognize().
    std::vector<std::string> lines();
    // All the text as one string (recognising first), none when it failed.
    std::optional<std::string> text();
    void clear();
    void end();

private:
    tesseract::TessBaseAPI* m_api = nullptr;
};

} // namespace pelmora
