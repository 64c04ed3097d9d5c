// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "photos/PhotoModel.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace base {
class HttpClient;
}

namespace pelmora {

class ModelDownload;
class PhotoMeaning;

// The photo search service: the meaning model's download, install and encoders. Main thread;
// heavy work runs on threads of its own and comes back through the run loop.
class PhotoSearch {
public:
    // Whether a typed request reads as a search for pictures: it names pictures and a finding,
    // and no action on them, in at most 24 words. Stateless.
    static bool isPhotoRequest(std::string_view text);

    struct Hosts {
        RunLoop& loop;
        // Where the package is installed (PhotoModel::folder()).
        std::filesystem::path modelFolder;
        PhotoModel::Source source;
        // Where the archive is received.
        std::filesystem::path temporary = std::filesystem::temp_directory_path();
        // The downloads' client; none: the platform's own.
        const base::HttpClient* http = nullptr;
    };

    explicit PhotoSearch(Hosts hosts);
    ~PhotoSearch();
    PhotoSearch(const PhotoSearch&) = delete;
    PhotoSearch& operator=(const PhotoSearch&) = delete;

    // The program's service, made with the hub and kept while it lives.
    static void install();
    static PhotoSearch* shared();
    static void setShared(PhotoSearch* search);

    // Ready at creation when the package is complete on disk.
    const PhotoModel::State& model() const { return m_model; }
    // The loaded encoders; none until loaded, then kept.
    std::shared_ptr<const PhotoMeaning> meaning() const { return m_meaning; }
    bool downloading() const { return m_download != nullptr; }

    // Downloads, checks, installs and loads the package; nothing while a download runs or the
    // encoders are loaded. Returns at once.
    void installModel();
    // Stops the running download; the model is missing again and the download reports nothing.
    void cancelModel();
    // Loads the installed package's encoders once; a package that does not load is removed
    // and its error shown. `then` runs on the main thread afterwards, loaded or not.
    void loadMeaning(std::function<void()> then = nullptr);

    // Observers hear of every change of the model state.
    int observe(std::function<void()> observer);
    void unobserve(int id);
    // Runs after an install has loaded the encoders, to give stored pictures their vectors.
    std::function<void()> onInstalled;

private:
    void set(PhotoModel::State state);
    void installed(std::uint64_t generation, const std::filesystem::path& archive, bool checksum, bool failed);
    template <typename T> void background(std::function<T()> work, std::function<void(T)> then);

    Hosts m_hosts;
    PhotoModel::State m_model;
    std::shared_ptr<const PhotoMeaning> m_meaning;
    std::unique_ptr<ModelDownload> m_download;
    std::uint64_t m_generation = 0; // of the running download; reports of older ones are dropped
    bool m_loading = false;
    std::vector<std::function<void()>> m_afterLoad;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<std::jthread> m_jobs;
};

} // namespace pelmora
