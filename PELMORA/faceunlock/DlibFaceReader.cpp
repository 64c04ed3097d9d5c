// SPDX-License-Identifier: MIT
// The face module: dlib's detector and landmarks, OpenCV's recogniser. Loaded only when face
// unlock first looks at a picture.
#include "faceunlock/FaceReader.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect/face.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace pelmora {

namespace {

// The detector looks at a picture at most this wide: at 1280x720 it would take four times as
// long, and a face of 5 % of the width is still 32 pixels here.
constexpr int detectionWidth = 640;
// The values of one print of the face-print network (FaceNetwork::printLength).
constexpr std::size_t printLength = 128;

void copyInto(dlib::array2d<unsigned char>& target, const cv::Mat& gray) {
    target.set_size(gray.rows, gray.cols);
    for (int row = 0; row < gray.rows; ++row)
        std::memcpy(&target[row][0], gray.ptr<unsigned char>(row), static_cast<std::size_t>(gray.cols));
}

std::optional<std::vector<FacePoint>> outline(const dlib::full_object_detection& shape, unsigned long from,
                                              const dlib::rectangle& box) {
    std::vector<FacePoint> points;
    const double width = static_cast<double>(box.width());
    const double height = static_cast<double>(box.height());
    for (unsigned long i = from; i < from + 6 && i < shape.num_parts(); ++i) {
        const auto& part = shape.part(i);
        if (part == dlib::OBJECT_PART_NOT_PRESENT)
            continue;
        points.push_back({(static_cast<double>(part.x()) - static_cast<double>(box.left())) / width,
                          (static_cast<double>(part.y()) - static_cast<double>(box.top())) / height});
    }
    return points;
}

cv::Point2f mean(const dlib::full_object_detection& shape, unsigned long from, unsigned long count) {
    double x = 0;
    double y = 0;
    for (unsigned long i = from; i < from + count; ++i) {
        x += static_cast<double>(shape.part(i).x());
        y += static_cast<double>(shape.part(i).y());
    }
    return {static_cast<float>(x / static_cast<double>(count)), static_cast<float>(y / static_cast<double>(count))};
}

class DlibFaceReader final : public FaceReader {
public:
    DlibFaceReader(std::filesystem::path predictor, const char* network) : m_predictorFile(std::move(predictor)) {
        if (!network)
            return;
        try {
            auto recognizer = cv::FaceRecognizerSF::create(network, "");
            if (recognizer.empty())
                return;
            // One dry run: a network that loads but does not run on a face picture, or gives
            // something else than the 128 values of a face print, is no network.
            cv::Mat probe(112, 112, CV_8UC3, cv::Scalar(128, 128, 128));
            cv::Mat output;
            recognizer->feature(probe, output);
            if (!output.empty() && output.depth() == CV_32F && output.total() == printLength)
                m_recognizer = recognizer;
        } catch (...) {
        }
    }

    bool loadLandmarks() override {
        // The 68-point model is large: read on first use, never at start-up.
        std::call_once(m_predictorOnce, [this] {
            try {
                dlib::deserialize(m_predictorFile.string()) >> m_predictor;
                m_hasPredictor = m_predictor.num_parts() == 68;
            } catch (...) {
                m_hasPredictor = false;
            }
        });
        return m_hasPredictor;
    }

    bool hasNetwork() const override { return !m_recognizer.empty(); }

    std::vector<double> detect(const CameraImage& image) override {
        m_found.clear();
        if (image.empty())
            return {};
        try {
            m_rgb = cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
            cv::cvtColor(m_rgb, m_gray, cv::COLOR_RGB2GRAY);
            m_scale = image.width > detectionWidth ? static_cast<double>(detectionWidth) / image.width : 1.0;
            cv::Mat small = m_gray;
            if (m_scale < 1.0)
                cv::resize(m_gray, small, cv::Size(), m_scale, m_scale, cv::INTER_AREA);
            copyInto(m_small, small);
            m_found = detector()(m_small);
        } catch (...) {
            m_found.clear();
            return {};
        }
        std::vector<double> widths;
        for (const auto& box : m_found)
            widths.push_back(static_cast<double>(box.width()) / m_scale / image.width);
        return widths;
    }

    std::optional<Shape> shape(std::size_t index, bool print) override {
        if (index >= m_found.size() || !loadLandmarks())
            return std::nullopt;
        try {
            const dlib::rectangle& seen = m_found[index];
            const dlib::rectangle box(std::lround(seen.left() / m_scale), std::lround(seen.top() / m_scale),
                                      std::lround(seen.right() / m_scale), std::lround(seen.bottom() / m_scale));
            copyInto(m_full, m_gray);
            const dlib::full_object_detection landmarks = m_predictor(m_full, box);
            Shape shape;
            if (landmarks.num_parts() != 68)
                return shape;
            shape.leftEye = outline(landmarks, 36, box);
            shape.rightEye = outline(landmarks, 42, box);
            if (print && !m_recognizer.empty())
                shape.descriptor = descriptor(landmarks, box);
            return shape;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    dlib::frontal_face_detector& detector() {
        // Making the detector takes over half a second: done on first use.
        std::call_once(m_detectorOnce, [this] { m_detector.emplace(dlib::get_frontal_face_detector()); });
        return *m_detector;
    }

    std::optional<std::vector<std::uint8_t>> descriptor(const dlib::full_object_detection& shape,
                                                        const dlib::rectangle& box) {
        try {
            cv::Mat bgr;
            cv::cvtColor(m_rgb, bgr, cv::COLOR_RGB2BGR);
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
            m_recognizer->alignCrop(bgr, faceBox, aligned);
            m_recognizer->feature(aligned, output);
            if (output.empty() || output.depth() != CV_32F || !output.isContinuous())
                return std::nullopt;
            const auto* bytes = output.ptr<std::uint8_t>();
            return std::vector<std::uint8_t>(bytes, bytes + output.total() * output.elemSize());
        } catch (...) {
            return std::nullopt; // a failed print leaves the frame without one
        }
    }

    std::once_flag m_detectorOnce;
    std::optional<dlib::frontal_face_detector> m_detector;
    std::filesystem::path m_predictorFile;
    std::once_flag m_predictorOnce;
    dlib::shape_predictor m_predictor;
    bool m_hasPredictor = false;
    cv::Ptr<cv::FaceRecognizerSF> m_recognizer;
    // The last picture detect() looked at (its pixels are the caller's, alive until shape()).
    cv::Mat m_rgb;
    cv::Mat m_gray;
    double m_scale = 1.0;
    std::vector<dlib::rectangle> m_found;
    dlib::array2d<unsigned char> m_small;
    dlib::array2d<unsigned char> m_full;
};

} // namespace

} // namespace pelmora

extern "C" __attribute__((visibility("default"))) pelmora::FaceReader* pelmora_faces_make(const char* predictor,
                                                                                          const char* network) {
    try {
        return new pelmora::DlibFaceReader(predictor, network);
    } catch (...) {
        return nullptr;
    }
}
