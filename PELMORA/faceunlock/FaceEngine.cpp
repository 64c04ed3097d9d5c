// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEngine.h"

#include "faceunlock/FaceMath.h"

#include <Base/Crypto.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <mutex>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect/face.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmora {

namespace {

// The detector looks at a picture at most this wide: at 1280x720 it would take four times as
// long, and a face of 5 % of the width is still 32 pixels here.
constexpr int detectionWidth = 640;

void copyInto(dlib::array2d<unsigned char>& target, const cv::Mat& gray) {
    target.set_size(gray.rows, gray.cols);
    for (int row = 0; row < gray.rows; ++row)
        std::memcpy(&target[row][0], gray.ptr<unsigned char>(row),
                    static_cast<std::size_t>(gray.cols));
}

std::vector<FacePoint> outline(const dlib::full_object_detection& shape, unsigned long from,
                               const dlib::rectangle& box) {
    std::vector<FacePoint> points;
    const double width = static_cast<double>(box.width());
    const double height = static_cast<double>(box.height());
    for (unsigned long i = from; i < from + 6 && i < shape.num_parts(); ++i) {
        const auto& part = shape.part(i);
        if (part == dlib::OBJECT_PART_NOT_PRESENT)
            continue;
        points.push_back(
            {(static_cast<double>(part.x()) - static_cast<double>(box.left())) / width,
             (static_cast<double>(part.y()) - static_cast<double>(box.top())) / height});
    }
    return points;
}

cv::Point2f mean(const dlib::full_object_detection& shape, unsigned long from,
                 unsigned long count) {
    double x = 0;
    double y = 0;
    for (unsigned long i = from; i < from + count; ++i) {
        x += static_cast<double>(shape.part(i).x());
        y += static_cast<double>(shape.part(i).y());
    }
    return {static_cast<float>(x / static_cast<double>(count)),
            static_cast<float>(y / static_cast<double>(count))};
}

} // namespace

struct FaceEngine::Parts {
    // Making the detector takes over half a second: done on first use, not when the program starts.
    std::once_flag detectorOnce;
    std::optional<dlib::frontal_face_detector> detectorMade;
    dlib::frontal_face_detector& detector() {
        std::call_once(detectorOnce, [this] { detectorMade.emplace(dlib::get_frontal_face_detector()); });
        return *detectorMade;
    }
    // The 68-point model is large: read on first use, never at start-up.
    std::filesystem::path predictorFile;
    std::once_flag predictorOnce;
    dlib::shape_predictor predictor;
    bool hasPredictor = false;

    bool loadPredictor() {
        std::call_once(predictorOnce, [this] {
            try {
                dlib::deserialize(predictorFile.string()) >> predictor;
                hasPredictor = predictor.num_parts() == 68;
            } catch (...) {
                hasPredictor = false;
            }
        });
        return hasPredictor;
    }
    cv::Ptr<cv::FaceRecognizerSF> recognizer;
    std::optional<std::int64_t> revision;
    dlib::array2d<unsigned char> small;
    dlib::array2d<unsigned char> full;
};

FaceEngine::FaceEngine(const std::filesystem::path& predictor,
                       const std::optional<std::filesystem::path>& network)
    : m_parts(std::make_unique<Parts>()) {
    m_parts->predictorFile = predictor;
    if (!network)
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*network, error))
        return;
    const auto digest = base::crypto::sha256OfFile(*network);
    if (!digest)
        return;
    try {
        auto recognizer = cv::FaceRecognizerSF::create(network->string(), "");
        if (recognizer.empty())
            return;
        // One dry run: a network that loads but does not run on a face picture is no network.
        cv::Mat probe(112, 112, CV_8UC3, cv::Scalar(128, 128, 128));
        cv::Mat output;
        recognizer->feature(probe, output);
        if (output.empty())
            return;
        m_parts->recognizer = recognizer;
    } catch (...) {
        return;
    }
    // 48 bits of the digest: any JSON reader holds them exactly.
    std::int64_t value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | static_cast<std::int64_t>((*digest)[static_cast<std::size_t>(i)]);
    m_parts->revision = value;
}

FaceEngine::~FaceEngine() = default;

std::filesystem::path FaceEngine::systemPredictor() {
    return "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
}

std::shared_ptr<FaceEngine> FaceEngine::fromModels(const std::filesystem::path& modelsFolder) {
    return std::make_shared<FaceEngine>(systemPredictor(), modelsFolder / std::string(networkName));
}

bool FaceEngine::landmarksReady() const {
    return m_parts->loadPredictor();
}

bool FaceEngine::available() const {
    return !m_parts->recognizer.empty() && m_parts->loadPredictor();
}

std::optional<std::int64_t> FaceEngine::revision() const {
    return available() ? m_parts->revision : std::nullopt;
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
    if (bytes.size() < smallestDescriptor)
        return std::nullopt;
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return FaceMath::unit(values);
}

std::optional<FaceFrame> FaceEngine::read(const CameraImage& image, bool print) {
    if (image.empty() || !m_parts->loadPredictor())
        return std::nullopt;
    std::lock_guard lock(m_reading);
    auto& parts = *m_parts;
    try {
        const cv::Mat rgb(image.height, image.width, CV_8UC3,
                          const_cast<std::uint8_t*>(image.rgb.data()));
        cv::Mat gray;
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        const double scale =
            image.width > detectionWidth ? static_cast<double>(detectionWidth) / image.width : 1.0;
        cv::Mat small = gray;
        if (scale < 1.0)
            cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
        copyInto(parts.small, small);
        const std::vector<dlib::rectangle> found = parts.detector()(parts.small);
        std::vector<double> widths;
        for (const auto& box : found)
            widths.push_back(static_cast<double>(box.width()) / scale / image.width);
        const auto chosen = widest(widths);
        if (!chosen || widths[*chosen] < smallestFace)
            return std::nullopt;
        const dlib::rectangle& seen = found[*chosen];
        const dlib::rectangle box(std::lround(seen.left() / scale), std::lround(seen.top() / scale),
                                  std::lround(seen.right() / scale),
                                  std::lround(seen.bottom() / scale));
        copyInto(parts.full, gray);
        const dlib::full_object_detection shape = parts.predictor(parts.full, box);
        FaceFrame frame;
        frame.size = std::min(1.0, widths[*chosen]);
        if (shape.num_parts() == 68)
            frame.eyes = FaceMath::eyeOpenness({outline(shape, 36, box), outline(shape, 42, box)});
        if (print && !parts.recognizer.empty() && shape.num_parts() == 68)
            frame.print = printOf(rgb, shape, box);
        return frame;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FacePrint> FaceEngine::printOf(const cv::Mat& rgb,
                                             const dlib::full_object_detection& shape,
                                             const dlib::rectangle& box) {
    try {
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        // The five points the recogniser aligns by, from the picture's left: eye, eye, nose
        // tip, mouth corner, mouth corner.
        const cv::Point2f points[5] = {mean(shape, 36, 6), mean(shape, 42, 6), mean(shape, 30, 1),
                                       mean(shape, 48, 1), mean(shape, 54, 1)};
        cv::Mat faceBox(1, 15, CV_32F);
        faceBox.at<float>(0, 0) = static_cast<float>(box.left());
        faceBox.at<float>(0, 1) = static_cast<float>(box.top());
        faceBox.at<float>(0, 2) = static_cast<float>(box.width());
        faceBox.at<float>(0, 3) = static_cast<float>(box.height());
        for (int i = 0; i < 5; ++i) {
            faceBox.at<float>(0, 4 + 2 * i) = points[i].x;
            faceBox.at<float>(0, 5 + 2 * i) = points[i].y;
        }
        faceBox.at<float>(0, 14) = 1.0f;
        cv::Mat aligned;
        cv::Mat output;
        m_parts->recognizer->alignCrop(bgr, faceBox, aligned);
        m_parts->recognizer->feature(aligned, output);
        if (output.empty() || output.depth() != CV_32F || !output.isContinuous())
            return std::nullopt;
        const auto* bytes = output.ptr<std::uint8_t>();
        return printFromDescriptor({bytes, output.total() * output.elemSize()});
    } catch (...) {
        return std::nullopt; // a failed print leaves the frame without one
    }
}

} // namespace pelmora
