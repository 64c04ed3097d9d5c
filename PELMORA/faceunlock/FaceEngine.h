// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"
#include "faceunlock/FaceNetwork.h"

#include "host/CameraSource.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class FaceReader;

// Turns one camera picture into a FaceFrame: the widest face (dlib's frontal detector), its eye
// outlines (dlib's 68-point shape predictor, points 36-41 and 42-47) and, when asked and a
// recognition network is installed, its print (OpenCV's face recogniser on the aligned face).
// Linux ships no face-print network: the set-up window downloads the public one (FaceNetwork);
// without it `available` is false and face unlock stays off; nothing stands in for it. read() takes one picture at a time; the rest is read-only.
// dlib and OpenCV live in the face module (FaceReader.h), opened at the first question; without
// the module the engine reads no face, its landmarks are not ready and `moduleError` says why.
class FaceEngine {
public:
    static constexpr double smallestFace = 0.05;
    static constexpr double farFace = 0.1;
    // The network's file in the models folder.
    static constexpr std::string_view networkName = FaceNetwork::fileName;
    static constexpr std::size_t descriptorBytes = FaceNetwork::printLength * sizeof(float);

    // `predictor`: dlib's 68-point model; `network`: an ONNX recognition network (a 112x112 BGR
    // face in, 128 values out), or none.
    FaceEngine(const std::filesystem::path& predictor,
               const std::optional<std::filesystem::path>& network);
    ~FaceEngine();
    FaceEngine(const FaceEngine&) = delete;
    FaceEngine& operator=(const FaceEngine&) = delete;

    // The engine of this machine: Debian's predictor, the network of the models folder if any;
    // the same engine for the same folder while one is alive.
    static std::shared_ptr<FaceEngine> fromModels(const std::filesystem::path& modelsFolder);
    static std::filesystem::path systemPredictor();

    // None when the file is a face-print network the face module runs; else the person's text.
    static std::optional<std::string> networkProblem(const std::filesystem::path& network);
    // Forgets what was opened: the next question opens the module and reads the network anew
    // (after one was installed). Not while read() runs on another thread.
    void reopen();

    bool landmarksReady() const;
    bool available() const;
    // From the network file's digest: prints of another network are never compared.
    std::optional<std::int64_t> revision() const;

    std::optional<FaceFrame> read(const CameraImage& image, bool print);

    // The pieces of read() that decide, on their own for tests.
    // The first of the widest; none for an empty list.
    static std::optional<std::size_t> widest(const std::vector<double>& widths);
    // 128 32-bit floats in this machine's order, scaled to unit length.
    static std::optional<FacePrint> printFromDescriptor(std::span<const std::uint8_t> bytes);

    // Why the face module could not be opened; empty when it was.
    const std::string& moduleError() const;

private:
    FaceReader* reader() const;
    std::filesystem::path m_predictor;
    std::optional<std::filesystem::path> m_network;
    mutable std::mutex m_opening;
    mutable bool m_opened = false;
    mutable std::unique_ptr<FaceReader> m_reader;
    mutable std::string m_moduleError;
    mutable std::optional<std::int64_t> m_revision;
    std::mutex m_reading;
};

} // namespace pelmora
