// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include "host/RunLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class HttpClient;
}

namespace pelmora {

class ModelDownload;

// The public face-print network face unlock runs (SFace of the OpenCV model zoo, Apache-2.0) and
// its download into the models folder. The network takes one aligned 112x112 face and gives 128
// values; two faces are the same person when the cosine of their unit prints is at least 0.363,
// which for unit vectors is the network's other measure too (an L2 distance of at most 1.128).
struct FaceNetwork {
    static constexpr std::string_view fileName = "face_recognition_sface_2021dec.onnx";
    static constexpr std::string_view url =
        "https://media.githubusercontent.com/media/opencv/opencv_zoo/main/models/face_recognition_sface/"
        "face_recognition_sface_2021dec.onnx";
    static constexpr std::int64_t bytes = 38'696'353;
    static constexpr std::string_view sha256 = "0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79";
    static constexpr int faceSide = 112;
    static constexpr std::size_t printLength = 128;
    static constexpr float sameFace = 0.363f;

    struct Source {
        std::string url;
        std::int64_t bytes = FaceNetwork::bytes;
        std::string sha256;
    };
    // The pinned file, or the same file name under the mirror that PELMORA_FACE_MODEL_MIRROR
    // names (a folder address); the digest stays the pinned one either way.
    static Source source();
};

// Fetches the network through ModelDownload, checks that OpenCV runs it as a face-print network
// (a 112x112 face in, 128 values out) and only then puts it in the models folder under its file
// name. Main thread; the download's reports come back through the loop.
class FaceNetworkInstall {
public:
    enum class Kind { idle, downloading, failed, installed };
    // Why an install failed: one of the set-up's own texts, read in the language of the moment
    // each time it is shown, or else the face module's own words, which have no translations.
    struct Problem {
        const Phrase* phrase = nullptr;
        std::string words;
        std::string text() const { return phrase ? std::string(phrase->text()) : words; }
    };
    struct State {
        Kind kind = Kind::idle;
        double fraction = 0;
        Problem problem; // for failed
    };
    // Whether the file at the path is a face-print network OpenCV runs; none when it is, else
    // why not. Runs the network once (the face module is opened for it).
    using Check = std::function<std::optional<Problem>(const std::filesystem::path& network)>;

    struct Hosts {
        RunLoop& loop;
        std::filesystem::path modelsFolder;
        FaceNetwork::Source source = FaceNetwork::source();
        // None: the face module's own check (FaceEngine::networkProblem).
        Check check = nullptr;
        // The download's client; none: the platform's own.
        const base::HttpClient* http = nullptr;
        // After a network was put in place, on the main thread.
        std::function<void()> installed = nullptr;
    };

    explicit FaceNetworkInstall(Hosts hosts);
    ~FaceNetworkInstall();
    FaceNetworkInstall(const FaceNetworkInstall&) = delete;
    FaceNetworkInstall& operator=(const FaceNetworkInstall&) = delete;

    const State& state() const { return m_state; }
    std::filesystem::path target() const;
    // Starts the download unless one runs; returns at once.
    void start();
    void cancel();
    int observe(std::function<void()> changed);
    void unobserve(int id);

private:
    std::filesystem::path received() const;
    void set(State state);
    void finished(std::uint64_t generation, bool checksum, bool failed);

    Hosts m_hosts;
    State m_state;
    std::unique_ptr<ModelDownload> m_download;
    std::uint64_t m_generation = 0;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
