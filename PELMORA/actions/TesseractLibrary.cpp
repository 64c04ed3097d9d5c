// SPDX-License-Identifier: MIT
#include "actions/TesseractLibrary.h"

#include <tesseract/capi.h>

#include <dlfcn.h>

namespace pelmora {

namespace {

struct Calls {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) languages = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) iteratorText = nullptr;
    decltype(&TessResultIteratorNext) iteratorNext = nullptr;
    decltype(&TessResultIteratorDelete) iteratorDelete = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) text = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
};

template <typename F> bool find(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

const Calls* calls() {
    static const std::optional<Calls> opened = []() -> std::optional<Calls> {
        void* library = ::dlopen(PELMORA_TESSERACT_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        Calls c;
        const bool complete = find(library, "TessBaseAPICreate", c.create) && find(library, "TessBaseAPIDelete", c.destroy) &&
                              find(library, "TessBaseAPIInit2", c.init) &&
                              find(library, "TessBaseAPIGetAvailableLanguagesAsVector", c.languages) &&
                              find(library, "TessDeleteTextArray", c.deleteTextArray) &&
                              find(library, "TessDeleteText", c.deleteText) && find(library, "TessBaseAPISetImage", c.setImage) &&
                              find(library, "TessBaseAPIRecognize", c.recognize) &&
                              find(library, "TessBaseAPIGetIterator", c.iterator) &&
                              find(library, "TessResultIteratorGetUTF8Text", c.iteratorText) &&
                              find(library, "TessResultIteratorNext", c.iteratorNext) &&
                              find(library, "TessResultIteratorDelete", c.iteratorDelete) &&
                              find(library, "TessBaseAPIGetUTF8Text", c.text) && find(library, "TessBaseAPIClear", c.clear) &&
                              find(library, "TessBaseAPIEnd", c.end);
        // A library without one of the calls is not the one this was built for.
        if (!complete)
            return std::nullopt;
        return c;
    }();
    return opened ? &*opened : nullptr;
}

} // namespace

TesseractEngine::TesseractEngine() {
    if (const Calls* c = calls())
        m_api = c->create();
}

TesseractEngine::~TesseractEngine() {
    if (m_api)
        calls()->destroy(m_api);
}

bool TesseractEngine::available() { return calls() != nullptr; }

bool TesseractEngine::init(const std::string& languages) {
    return m_api && calls()->init(m_api, nullptr, languages.c_str(), tesseract::OEM_DEFAULT) == 0;
}

std::vector<std::string> TesseractEngine::availableLanguages() {
    std::vector<std::string> out;
    if (!m_api)
        return out;
    char** names = calls()->languages(m_api);
    if (!names)
        return out;
    for (char** name = names; *name; ++name)
        out.emplace_back(*name);
    calls()->deleteTextArray(names);
    return out;
}

void TesseractEngine::setImage(const unsigned char* pixels, int width, int height, int stride) {
    if (m_api)
        calls()->setImage(m_api, pixels, width, height, 1, stride);
}

bool TesseractEngine::recognize() { return m_api && calls()->recognize(m_api, nullptr) == 0; }

std::vector<std::string> TesseractEngine::lines() {
    std::vector<std::string> out;
    if (!m_api)
        return out;
    TessResultIterator* it = calls()->iterator(m_api);
    if (!it)
        return out;
    do {
        if (char* line = calls()->iteratorText(it, tesseract::RIL_TEXTLINE)) {
            out.emplace_back(line);
            calls()->deleteText(line);
        }
    } while (calls()->iteratorNext(it, tesseract::RIL_TEXTLINE));
    calls()->iteratorDelete(it);
    return out;
}

std::optional<std::string> TesseractEngine::text() {
    if (!m_api)
        return std::nullopt;
    char* raw = calls()->text(m_api);
    if (!raw)
        return std::nullopt;
    std::string out(raw);
    calls()->deleteText(raw);
    return out;
}

void TesseractEngine::clear() {
    if (m_api)
        calls()->clear(m_api);
}

void TesseractEngine::end() {
    if (m_api)
        calls()->end(m_api);
}

} // namespace pelmora
