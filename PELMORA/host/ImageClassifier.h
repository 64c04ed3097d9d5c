// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// Names what pictures show as identifiers of a fixed list of things ("cat", "beach", "document").
// The desktop has no system classifier, so the program's own lists nothing and names nothing
// (`NoImageClassifier`); tests script one with `MemoryImageClassifier`.
class ImageClassifier {
public:
    struct Observation {
        std::string identifier;
        float confidence = 0; // 0 to 1
        bool operator==(const Observation&) const = default;
    };

    virtual ~ImageClassifier() = default;
    // Every identifier the classifier can report; empty when it cannot tell. Any thread.
    virtual std::vector<std::string> identifiers() const = 0;
    // What the picture shows, in the classifier's own order; empty when it cannot tell. Any
    // thread, several at once.
    virtual std::vector<Observation> classify(const QImage& picture) const = 0;
};

class NoImageClassifier final : public ImageClassifier {
public:
    std::vector<std::string> identifiers() const override { return {}; }
    std::vector<Observation> classify(const QImage&) const override { return {}; }
};

class MemoryImageClassifier final : public ImageClassifier {
public:
    using Script = std::function<std::vector<Observation>(const QImage& picture)>;
    explicit MemoryImageClassifier(std::vector<std::string> identifiers, Script script = nullptr)
        : m_identifiers(std::move(identifiers)), m_script(std::move(script)) {}
    std::vector<std::string> identifiers() const override { return m_identifiers; }
    std::vector<Observation> classify(const QImage& picture) const override {
        return m_script ? m_script(picture) : std::vector<Observation>{};
    }

private:
    std::vector<std::string> m_identifiers;
    Script m_script;
};

} // namespace pelmora
