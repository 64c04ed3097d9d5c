// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <QImage>

#include <string>

namespace pelmora::TextRecognizer {

// The text on the picture, read on this computer with Tesseract in English, Russian, Ukrainian
// and French; one recognised line per line. Fails with unavailable when the recognition data is
// not installed. Safe off the main thread (one engine per call).
ostrel::Result<std::string> text(const QImage& image);

} // namespace pelmora::TextRecognizer
