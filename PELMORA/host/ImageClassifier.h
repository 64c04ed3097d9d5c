// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// Names what pictures show as identifiers of a fixed list of things ("cat", "beach", "document").
// The desktop has no system classifier, so the program's own lists nothing (`NoImageClassifier`);
// tests script one with `MemoryImageClassifier`.
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;
    // Every identifier the classifier can report; empty when it cannot tell. Any thread.
    virtual std::vector<std::string> identifiers() const = 0;
};

class NoImageClassifier final : public ImageClassifier {
public:
    std::vector<std::string> identifiers() const override { return {}; }
};

class MemoryImageClassifier final : public ImageClassifier {
public:
    explicit MemoryImageClassifier(std::vector<std::string> identifiers) : m_identifiers(std::move(identifiers)) {}
    std::vector<std::string> identifiers() const override { return m_identifiers; }

private:
    std::vector<std::string> m_identifiers;
};

} // namespace pelmora
