// SPDX-License-Identifier: MIT
// A meaning model package for the tests: tiny encoders made by python3-onnx with the package's
// contract, and a small tokenizer.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pelmora::test {

inline const std::string kVocabulary =
    R"({"a</w>": 320, "c": 66, "t": 84, "ca": 1000, "cat</w>": 1100, "dog</w>": 1200, "<|startoftext|>": 49406, "<|endoftext|>": 49407})";
inline const std::string kMerges = "#version: 0.2\nc a\nca t</w>\n";

// Writes the two encoders (each `size` values wide, the image's output named `output`) and
// the tokenizer files into `folder`; false when the generator fails.
inline bool writeModel(const std::filesystem::path& folder, int size = 512, const std::string& output = "embedding") {
    std::filesystem::create_directories(folder);
    const std::string command = std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                "/tests/photos/data/make_encoders.py '" + folder.string() + "' " +
                                std::to_string(size) + " " + output;
    if (std::system(command.c_str()) != 0)
        return false;
    std::ofstream(folder / "vocab.json") << kVocabulary;
    std::ofstream(folder / "merges.txt") << kMerges;
    return true;
}

inline QImage filled(int width, int height, QColor colour = QColor(90, 140, 200)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace pelmora::test
