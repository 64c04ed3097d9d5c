// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceMath.h"

#include "host/CameraSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmora {

// The face module's side of FaceEngine (libpelmora-faces.so, which links dlib and OpenCV): it
// finds faces, their 68 landmarks and, with a recognition network, their descriptor. FaceEngine
// makes the decisions; one call at a time.
class FaceReader {
public:
    static constexpr std::string_view moduleFile = "libpelmora-faces.so";

    // What the landmarks and the network made of one face.
    struct Shape {
        // The outlines of the two eyes (landmarks 36-41 and 42-47), relative to the face's box;
        // none unless all 68 landmarks were found.
        std::optional<std::vector<FacePoint>> leftEye;
        std::optional<std::vector<FacePoint>> rightEye;
        // The network's output as it came out (32-bit floats); none when not asked for, without a
        // network or when the network failed.
        std::optional<std::vector<std::uint8_t>> descriptor;
    };

    virtual ~FaceReader() = default;
    // Reads the landmarks model on the first call; whether it holds the 68-point model.
    virtual bool loadLandmarks() = 0;
    // Whether a recognition network was given, loaded and ran on a probe picture.
    virtual bool hasNetwork() const = 0;
    // The faces of the picture, each as its width over the picture's width. The picture must
    // stay alive until the shape() calls that follow. Empty on any failure.
    virtual std::vector<double> detect(const CameraImage& image) = 0;
    // The landmarks (and, when `print`, the descriptor) of face `index` of the last detect().
    virtual std::optional<Shape> shape(std::size_t index, bool print) = 0;
};

} // namespace pelmora

// The module's entry point: a reader with dlib's 68-point model at `predictor` (read on first
// use) and, when `network` is not null, the ONNX recognition network there.
extern "C" {
using PelmoraFacesMake = pelmora::FaceReader*(const char* predictor, const char* network);
}
