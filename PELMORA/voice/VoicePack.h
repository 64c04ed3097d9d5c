// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/TtsModels.h"
#include "platform/ModelDownload.h"
#include "spine/Phrase.h"
#include "voice/NeuralVoice.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base {
class HttpClient;
}

namespace pelmora {

namespace VoicePackPhrases {
inline constexpr Phrase damaged{"The voice downloaded damaged. Try again.",
                                "Голос скачался с ошибкой. Попробуйте ещё раз.",
                                "Голос завантажився з помилкою. Спробуйте ще раз.",
                                "La voix est arrivée endommagée. Réessayez."};
inline constexpr Phrase offline{"Couldn’t download the voice. Check the connection.",
                                "Не удалось скачать голос. Проверьте подключение.",
                                "Не вдалося завантажити голос. Перевірте з’єднання.",
                                "Impossible de télécharger la voix. Vérifiez la connexion."};
} // namespace VoicePackPhrases

// The neural voice's files: downloaded as one archive when the voice is wanted, checked against
// its size and digest, unpacked beside the installed voice folder and moved into place, then
// loaded and warmed up. Main thread only. A pack without a model runner is unsupported and never
// downloads; the system voice speaks instead.
class VoicePack {
public:
    struct State {
        enum class Kind { unsupported, missing, downloading, preparing, ready, failed };
        Kind kind = Kind::missing;
        double progress = 0;  // downloading
        std::string message;  // failed
        bool operator==(const State&) const = default;

        static State downloading(double progress) { return {Kind::downloading, progress, {}}; }
        static State failed(const Phrase& phrase) { return {Kind::failed, 0, std::string(phrase.text())}; }
        static State of(Kind kind) { return {kind, 0, {}}; }
    };
    // Where the archive comes from; its size and SHA-256 digest belong to the published archive.
    struct Source {
        std::string url;
        std::int64_t bytes = 0;
        std::string sha256;
    };

    static constexpr std::string_view name = "Voice-1";
    static constexpr std::chrono::seconds retryAfter{300};
    // What a complete voice folder holds.
    static const std::vector<std::string>& files();
    // $XDG_DATA_HOME/PELMORA/Models/Voice-1.
    static std::filesystem::path folderIn(const std::filesystem::path& applicationSupport);
    // Whether this system has a runner for the voice's models: it has none.
    static bool supported();
    // The program's pack: unsupported here, so it never has a voice.
    static VoicePack& shared();

    // No loader: unsupported. The archive is downloaded into `temporary`.
    VoicePack(RunLoop* loop, std::filesystem::path folder, Source source, TtsModelLoader loader,
              const base::HttpClient* client = nullptr,
              std::filesystem::path temporary = std::filesystem::temp_directory_path());
    ~VoicePack();
    VoicePack(const VoicePack&) = delete;
    VoicePack& operator=(const VoicePack&) = delete;

    const State& state() const { return m_state; }
    std::shared_ptr<NeuralVoice> voice() const { return m_voice; }
    std::optional<std::filesystem::path> license() const;
    // The archive's size as published; 0 when unknown.
    std::int64_t bytes() const { return m_source.bytes; }

    void want();
    void release();
    void install();
    void cancel();

    std::function<void()> onChange; // the state changed
    std::function<void()> onReady;  // a load succeeded while the voice is wanted

    static bool isInstalled(const std::filesystem::path& folder);
    // Unpacks the archive into a staging folder beside `folder` and puts its "Voice-1" in place
    // of `folder`; the voice there before stays until the new one is in.
    static bool unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       std::uint64_t largest = 4ULL << 30);
    // Removes older voice folders ("Voice-" and digits) beside `folder`.
    static void removeOthers(const std::filesystem::path& folder);

private:
    void set(State state);
    void start();
    void load();
    void downloaded(std::uint64_t generation, const std::filesystem::path& archive, const std::filesystem::path& folder,
                    std::optional<ModelDownload::Problem> problem);
    void failed(const Phrase& phrase);
    // Runs `work` off the main thread and hands its answer to `then` on it, while the pack lives.
    template <typename T> void background(std::function<T()> work, std::function<void(T)> then);

    RunLoop* m_loop;
    std::filesystem::path m_folder;
    Source m_source;
    TtsModelLoader m_loader;
    const base::HttpClient* m_client;
    std::filesystem::path m_temporary;

    State m_state;
    std::shared_ptr<NeuralVoice> m_voice;
    std::unique_ptr<ModelDownload> m_download;
    std::uint64_t m_generation = 0; // of the running download; reports of older ones are dropped
    bool m_loading = false;
    std::optional<base::WallTime> m_failedAt;
    bool m_wanted = false;
    bool m_stopped = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<std::jthread> m_jobs;
};

} // namespace pelmora
