// SPDX-License-Identifier: MIT
#include "actions/TextRecognizer.h"

#include <OstrelCore/OstrelError.h>

#include <tesseract/baseapi.h>

#include <memory>

namespace pelmora::TextRecognizer {

ostrel::Result<std::string> text(const QImage& image) {
    if (image.isNull())
        return ostrel::OstrelError::invalidValue("no picture to read");
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The installed data decides which languages can be read; English is the least needed.
    if (api->Init(nullptr, "eng+rus+ukr+fra") != 0 && api->Init(nullptr, "eng") != 0)
        return ostrel::OstrelError::unavailable("text recognition (Tesseract language data)");
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    std::unique_ptr<char[]> raw(api->GetUTF8Text());
    api->End();
    if (!raw)
        return ostrel::OstrelError::failed("text recognition failed", false);
    // One line per recognised line: paragraph gaps and the trailing break go.
    std::string out;
    std::string_view all(raw.get());
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}

} // namespace pelmora::TextRecognizer
