// SPDX-License-Identifier: MIT
// The camera module: Video4Linux2 devices and video files through FFmpeg's libraries, which
// (with libavfilter and its codecs) are loaded only once a camera is used.
#include "host/CameraSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace pelmora {

namespace {

void registerDevices() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        avdevice_register_all();
    });
}

struct CameraStream {
    std::filesystem::path path;
    bool isDevice = false;
    bool paced = true;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool draining = false;
    bool finished = false;

    // Pacing of a file: its first picture's time stamp against the clock when it came out.
    std::optional<double> firstStamp;
    std::chrono::steady_clock::time_point firstShown;
    double frameSeconds = 1.0 / 30.0;
    double lastStamp = 0;

    std::atomic<bool> interrupted{false};
    std::mutex waitMutex;
    std::condition_variable wake;

    static int interruptCallback(void* opaque) {
        return static_cast<CameraStream*>(opaque)->interrupted.load() ? 1 : 0;
    }

    void release() {
        if (scaler)
            sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format)
            avformat_close_input(&format);
        format = nullptr;
        stream = -1;
        draining = false;
        finished = false;
        firstStamp.reset();
    }

    bool openInput(AVDictionary** options) {
        format = avformat_alloc_context();
        if (!format)
            return false;
        format->interrupt_callback = {&CameraStream::interruptCallback, this};
        const AVInputFormat* input = isDevice ? av_find_input_format("video4linux2") : nullptr;
        if (isDevice && !input) {
            avformat_free_context(format);
            format = nullptr;
            return false;
        }
        // avformat_open_input frees the context itself when it fails.
        if (avformat_open_input(&format, path.c_str(), input, options) < 0) {
            format = nullptr;
            return false;
        }
        return true;
    }

    bool open() {
        release();
        interrupted = false;
        registerDevices();
        if (isDevice) {
            AVDictionary* options = nullptr;
            av_dict_set(&options, "video_size", "1280x720", 0);
            const bool opened = openInput(&options);
            av_dict_free(&options);
            if (!opened && (interrupted || !openInput(nullptr)))
                return false;
        } else if (!openInput(nullptr)) {
            return false;
        }
        if (avformat_find_stream_info(format, nullptr) < 0)
            return fail();
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0)
            return fail();
        const AVStream* video = format->streams[stream];
        const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
        if (!decoder)
            return fail();
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, video->codecpar) < 0)
            return fail();
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return fail();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame)
            return fail();
        const AVRational rate =
            video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) > 0.5 && av_q2d(rate) < 240)
            frameSeconds = 1.0 / av_q2d(rate);
        return true;
    }

    bool fail() {
        release();
        return false;
    }

    // The next decoded picture, or none at the stream's end or on an error.
    bool decode() {
        while (!finished && !interrupted) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0)
                return true;
            if (received != AVERROR(EAGAIN)) {
                finished = true;
                return false;
            }
            if (draining) {
                finished = true;
                return false;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // End of the stream (or an unplugged device): whatever the decoder holds comes out.
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0 &&
                !isDevice) {
                av_packet_unref(packet);
                finished = true;
                return false;
            }
            av_packet_unref(packet);
        }
        return false;
    }

    std::optional<CameraImage> convert() {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0 || frame->format < 0)
            return std::nullopt;
        scaler = sws_getCachedContext(scaler, width, height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler)
            return std::nullopt;
        CameraImage image;
        image.width = width;
        image.height = height;
        image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        std::uint8_t* planes[4] = {image.rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 3, 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides) != height)
            return std::nullopt;
        return image;
    }

    // Waits until the picture's moment, as a camera would hand it over; false when interrupted.
    bool pace() {
        const AVStream* video = format->streams[stream];
        double stamp = lastStamp + frameSeconds;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            stamp = static_cast<double>(frame->best_effort_timestamp) * av_q2d(video->time_base);
        if (!firstStamp || stamp <= lastStamp - 1.0) {
            firstStamp = stamp;
            firstShown = std::chrono::steady_clock::now();
        }
        lastStamp = stamp;
        const auto due =
            firstShown + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(stamp - *firstStamp));
        std::unique_lock lock(waitMutex);
        wake.wait_until(lock, due, [this] { return interrupted.load(); });
        return !interrupted;
    }

    std::optional<CameraImage> next() {
        if (!format || !codec)
            return std::nullopt;
        while (!interrupted) {
            if (!decode())
                return std::nullopt;
            auto image = convert();
            av_frame_unref(frame);
            if (!image)
                continue; // a picture of no size or one that does not convert is skipped
            if (!isDevice && paced && !pace())
                return std::nullopt;
            return image;
        }
        return std::nullopt;
    }
};

// The camera module's source: the stream's state above behind the interface.
class FfmpegCamera final : public CameraSource {
public:
    explicit FfmpegCamera(std::unique_ptr<CameraStream> state) : m_state(std::move(state)) {}
    ~FfmpegCamera() override { m_state->release(); }

    bool open() override { return m_state->open(); }
    std::optional<CameraImage> next() override { return m_state->next(); }
    void close() override { m_state->release(); }
    void interrupt() override {
        {
            std::lock_guard lock(m_state->waitMutex);
            m_state->interrupted = true;
        }
        m_state->wake.notify_all();
    }

private:
    std::unique_ptr<CameraStream> m_state;
};

} // namespace

} // namespace pelmora

// The module's entry point (FfmpegCameraSource's makers open it): a device when `device`, else
// a file, paced at its own frame rate when `paced`. Never fails: a path that cannot be read
// fails at open().
extern "C" __attribute__((visibility("default"))) pelmora::CameraSource* pelmora_camera_make(const char* path,
                                                                                             bool device, bool paced) {
    auto state = std::make_unique<pelmora::CameraStream>();
    state->path = path;
    state->isDevice = device;
    state->paced = paced;
    return new pelmora::FfmpegCamera(std::move(state));
}
