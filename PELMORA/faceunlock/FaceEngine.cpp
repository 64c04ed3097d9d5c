// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEngine.h"

#include "faceunlock/FaceMath.h"
#include "faceunlock/FaceReader.h"
#include "faceunlock/SetupPhrases.h"

#include "host/LoadableModule.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>

namespace pelmora {

FaceEngine::FaceEngine(const std::filesystem::path& predictor,
                       const std::optional<std::filesystem::path>& network)
    : m_predictor(predictor), m_network(network) {}

// The module, the network's digest and its probe run come at the first question, not when the
// program starts: face unlock that is off loads none of it.
FaceReader* FaceEngine::reader() const {
    std::lock_guard opening(m_opening);
    if (m_opened)
        return m_reader.get();
    m_opened = true;
    [this] {
        // A network file that is not there or cannot be read is no network.
        std::optional<std::filesystem::path> usable;
        std::optional<std::vector<std::uint8_t>> digest;
        std::error_code error;
        if (m_network && std::filesystem::is_regular_file(*m_network, error)) {
            if (auto read = base::crypto::sha256OfFile(*m_network)) {
                usable = m_network;
                digest = *read;
            }
        }
        auto make = modules::entryAs<PelmoraFacesMake>(FaceReader::moduleFile, "pelmora_faces_make");
        if (!make) {
            m_moduleError = make.error();
            std::fprintf(stderr, "PELMORA: no face engine: %s\n", m_moduleError.c_str());
            return;
        }
        m_reader.reset((*make)(m_predictor.c_str(), usable ? usable->c_str() : nullptr));
        if (!m_reader) {
            m_moduleError = "The face module could not make its reader.";
            return;
        }
        if (!digest || !m_reader->hasNetwork())
            return;
        // 48 bits of the digest: any JSON reader holds them exactly.
        std::int64_t value = 0;
        for (int i = 0; i < 6; ++i)
            value = (value << 8) | static_cast<std::int64_t>((*digest)[static_cast<std::size_t>(i)]);
        m_revision = value;
    }();
    return m_reader.get();
}

void FaceEngine::reopen() {
    std::lock_guard reading(m_reading);
    std::lock_guard opening(m_opening);
    m_opened = false;
    m_reader.reset();
    m_moduleError.clear();
    m_revision.reset();
}

std::optional<std::string> FaceEngine::networkProblem(const std::filesystem::path& network) {
    FaceEngine probe(systemPredictor(), network);
    if (probe.reader() && probe.reader()->hasNetwork())
        return std::nullopt;
    if (!probe.m_moduleError.empty())
        return probe.m_moduleError;
    return std::string(SetupPhrases::networkUnfit.text());
}

const std::string& FaceEngine::moduleError() const {
    reader();
    return m_moduleError;
}

FaceEngine::~FaceEngine() = default;

std::filesystem::path FaceEngine::systemPredictor() {
    return "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
}

std::shared_ptr<FaceEngine> FaceEngine::fromModels(const std::filesystem::path& modelsFolder) {
    // One engine per folder, so that the set-up window's install reaches the running service.
    static std::mutex lock;
    static std::map<std::filesystem::path, std::weak_ptr<FaceEngine>> engines;
    std::lock_guard held(lock);
    auto& slot = engines[modelsFolder];
    if (auto engine = slot.lock())
        return engine;
    auto engine = std::make_shared<FaceEngine>(systemPredictor(), modelsFolder / std::string(networkName));
    slot = engine;
    return engine;
}

bool FaceEngine::landmarksReady() const {
    FaceReader* opened = reader();
    return opened && opened->loadLandmarks();
}

bool FaceEngine::available() const {
    FaceReader* opened = reader();
    return opened && opened->hasNetwork() && opened->loadLandmarks();
}

std::optional<std::int64_t> FaceEngine::revision() const {
    return available() ? m_revision : std::nullopt;
}

std::optional<std::size_t> FaceEngine::widest(const std::vector<double>& widths) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (!chosen || widths[i] > widths[*chosen])
            chosen = i;
    }
    return chosen;
}

std::optional<FacePrint> FaceEngine::printFromDescriptor(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != descriptorBytes)
        return std::nullopt;
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return FaceMath::unit(values);
}

std::optional<FaceFrame> FaceEngine::read(const CameraImage& image, bool print) {
    if (image.empty() || !landmarksReady())
        return std::nullopt;
    std::lock_guard lock(m_reading);
    FaceReader* opened = reader(); // reopen() may have come between
    if (!opened || !opened->loadLandmarks())
        return std::nullopt;
    const std::vector<double> widths = opened->detect(image);
    const auto chosen = widest(widths);
    if (!chosen || widths[*chosen] < smallestFace)
        return std::nullopt;
    const auto shape = opened->shape(*chosen, print);
    if (!shape)
        return std::nullopt;
    FaceFrame frame;
    frame.size = std::min(1.0, widths[*chosen]);
    if (shape->leftEye && shape->rightEye)
        frame.eyes = FaceMath::eyeOpenness({shape->leftEye, shape->rightEye});
    if (shape->descriptor)
        frame.print = printFromDescriptor(*shape->descriptor);
    return frame;
}

} // namespace pelmora
