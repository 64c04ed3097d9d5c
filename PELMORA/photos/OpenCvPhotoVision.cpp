// SPDX-License-Identifier: MIT
// Photo search's module: the meaning model's networks on OpenCV's DNN module and the pictures'
// dates through Exiv2. Loaded only when photo search first needs one of them.
#include "photos/PhotoVision.h"

#include <exiv2/exiv2.hpp>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <mutex>

namespace pelmora {

namespace {

class OpenCvNetwork final : public PhotoNetwork {
public:
    explicit OpenCvNetwork(cv::dnn::Net net) : m_net(std::move(net)) {}

    std::optional<std::vector<float>> run(const char* input, std::span<const int> sizes, const float* values,
                                          const char* output) override {
        return forward(input, sizes, CV_32F, values, output);
    }
    std::optional<std::vector<float>> run(const char* input, std::span<const int> sizes, const std::int32_t* values,
                                          const char* output) override {
        return forward(input, sizes, CV_32S, values, output);
    }

private:
    std::optional<std::vector<float>> forward(const char* input, std::span<const int> sizes, int type,
                                              const void* values, const char* output) {
        try {
            // The caller's values are read in place, not copied.
            const cv::Mat tensor(static_cast<int>(sizes.size()), sizes.data(), type, const_cast<void*>(values));
            m_net.setInput(tensor, input);
            const cv::Mat out = m_net.forward(output);
            if (out.type() != CV_32F || !out.isContinuous())
                return std::nullopt;
            const auto* floats = out.ptr<float>();
            return std::vector<float>(floats, floats + out.total());
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }

    cv::dnn::Net m_net;
};

std::optional<std::string> metadataText(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->typeId() != Exiv2::asciiString)
        return std::nullopt;
    std::string text = found->toString();
    // The stored text ends in a NUL that some writers keep.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

class OpenCvPhotoVision final : public PhotoVision {
public:
    base::Result<std::unique_ptr<PhotoNetwork>, std::string> network(const std::filesystem::path& file) override {
        const std::string name = file.filename().string();
        try {
            cv::dnn::Net net = cv::dnn::readNetFromONNX(file.string());
            if (net.empty())
                return base::Failure{"The model file " + name + " holds no model."};
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            return std::unique_ptr<PhotoNetwork>(std::make_unique<OpenCvNetwork>(std::move(net)));
        } catch (const cv::Exception& failure) {
            return base::Failure{"The model file " + name + " cannot be loaded: " + failure.msg};
        }
    }

    std::optional<std::string> exifText(const std::filesystem::path& file,
                                        std::span<const char* const> keys) override {
        std::call_once(m_exivReady, [] {
            // Damaged metadata is common; the date is simply absent then, without a word on stderr.
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
            Exiv2::XmpParser::initialize();
        });
        try {
            // This Exiv2 hands out an auto_ptr; only its pointer is kept.
            const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(file.string()).release());
            if (!image)
                return std::nullopt;
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            for (const char* key : keys)
                if (auto text = metadataText(exif, key))
                    return text;
            return std::nullopt;
        } catch (...) {
            // Exiv2 throws for files it cannot read and for damaged metadata alike.
            return std::nullopt;
        }
    }

private:
    std::once_flag m_exivReady;
};

} // namespace

} // namespace pelmora

extern "C" __attribute__((visibility("default"))) pelmora::PhotoVision* pelmora_photos_vision() {
    static pelmora::OpenCvPhotoVision vision;
    return &vision;
}
