// SPDX-License-Identifier: MIT
#pragma once

#include "host/ImageClassifier.h"
#include "host/PhotoLibrary.h"
#include "host/RunLoop.h"
#include "photos/PhotoIndex.h"
#include "photos/PhotoIndexer.h"
#include "photos/PhotoModel.h"
#include "photos/PhotoWords.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace base {
class HttpClient;
}

namespace pelmora {

class DefaultsStore;
class ModelDownload;
class PhotoMeaning;

// The photo search service: the index of the pictures in the chosen folders and, when allowed,
// the photo library, kept current by a refresh job; the search; and the meaning model's
// download, install and encoders. Main thread; picture work runs on threads of its own and
// comes back through the run loop.
class PhotoSearch {
public:
    // Whether a typed request reads as a search for pictures: it names pictures and a finding,
    // and no action on them, in at most 24 words. Stateless.
    static bool isPhotoRequest(std::string_view text);
    // A "yyyy-MM-dd" day (spaces and tabs around it allowed) as the local midnight that starts it.
    static std::optional<PhotoTime> day(std::string_view text);
    // What the text vector of a request is made from: its scene, else its keywords that are not
    // stop words, else the first label of each concept its words name; may be empty.
    static std::string scene(const PhotoQuery& query, PhotoTime now);
    // One batch analysed, three pictures at a time; the records in the order they finished.
    static std::vector<PhotoRecord> look(const std::vector<PhotoIndexer::Item>& items, const PhotoMeaning* meaning,
                                         const PhotoIndexer::Senses& senses);

    static constexpr std::size_t batch = 24;
    static constexpr std::size_t vectorBatch = 48;
    static constexpr std::int64_t saveEvery = 480;
    static constexpr std::chrono::seconds fresh{600};
    static constexpr std::chrono::milliseconds poll{250};
    static constexpr std::chrono::seconds defaultWait{20};
    static constexpr std::string_view libraryKey = "photos.library";

    struct Hosts {
        RunLoop& loop;
        // Where the package is installed (PhotoModel::folder()).
        std::filesystem::path modelFolder;
        PhotoModel::Source source;
        // Where the archive is received.
        std::filesystem::path temporary = std::filesystem::temp_directory_path();
        // The downloads' client; none: the platform's own.
        const base::HttpClient* http = nullptr;
        // The index file (PhotoIndex::location()).
        std::filesystem::path file = {};
        // The folders whose pictures are indexed, asked at the start of every refresh.
        std::function<std::vector<std::filesystem::path>()> folders = nullptr;
        // None: nothing names labels, and there is no library.
        const ImageClassifier* classifier = nullptr;
        PhotoLibrary* library = nullptr;
        // Where the library switch is kept; none: it starts off and is not kept.
        DefaultsStore* defaults = nullptr;
    };

    struct Progress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Found {
        std::vector<PhotoMatch> matches;
        std::int64_t indexed = 0; // records of the index searched
        std::int64_t pending = 0; // pictures the running job has still to process
    };

    explicit PhotoSearch(Hosts hosts);
    ~PhotoSearch();
    PhotoSearch(const PhotoSearch&) = delete;
    PhotoSearch& operator=(const PhotoSearch&) = delete;

    // The program's service, made with the hub and kept while it lives; it indexes the folders
    // the function names.
    static void install(std::function<std::vector<std::filesystem::path>()> folders);
    static PhotoSearch* shared();
    static void setShared(PhotoSearch* search);

    // Ready at creation when the package is complete on disk.
    const PhotoModel::State& model() const { return m_model; }
    // A package can be downloaded: whoever built or set up this installation named where one is
    // published. Without one the download could only fail, so nothing offers it.
    bool modelOffered() const { return !m_hosts.source.url.empty(); }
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

    // Observers hear of every change of the observable state: the model, the library switch and
    // access, the count, the update time and the progress.
    int observe(std::function<void()> observer);
    void unobserve(int id);
    // Runs after an install has loaded the encoders (besides the refresh it starts).
    std::function<void()> onInstalled;

    // --- the index
    bool library() const { return m_library; }
    PhotoLibrary::Access access() const { return m_access; }
    std::int64_t count() const { return m_count; }
    std::optional<PhotoTime> updated() const { return m_updated; }
    std::optional<Progress> progress() const { return m_progress; }
    bool running() const { return m_job != nullptr; }
    const std::optional<PhotoIndex>& index() const { return m_index; }
    // The photo library it searches; none without one.
    const PhotoLibrary* libraryHost() const { return m_hosts.library; }

    // What a picture of the settings shows of the service.
    struct Look {
        PhotoModel::State model = PhotoModel::State::missing();
        bool library = false;
        PhotoLibrary::Access access = PhotoLibrary::Access::restricted;
        std::int64_t count = 0;
        std::optional<PhotoTime> updated;
        std::optional<Progress> progress;
    };
    // Shows the state as given, for pictures only: the service must have no folders, model
    // source or library, so nothing it starts can change it back.
    void preview(const Look& look);

    // Loads the encoders when installed, then the index file when no index is in memory.
    void prepare(std::function<void()> then = nullptr);
    // Starts a refresh job unless one runs.
    void refresh();
    // Throws the index away at once, its file too; a running job stops changing anything.
    void clear();
    // The pictures the query asks for: refreshes an index older than 600 s (or never refreshed
    // by this process) and waits up to `wait` for the job, then ranks what is indexed.
    void find(PhotoQuery query, std::function<void(Found)> answer, std::chrono::milliseconds wait = defaultWait);
    // The library switch, kept under "photos.library"; on asks for access when undecided.
    void setLibrary(bool on);
    // Asks once for the library when the person never decided; `then` runs afterwards.
    void askForLibraryIfUndecided(std::function<void()> then = nullptr);

private:
    struct Job;
    void set(PhotoModel::State state);
    void changed();
    void installed(std::uint64_t generation, const std::filesystem::path& archive, bool checksum, bool failed);
    template <typename T> void background(std::function<T()> work, std::function<void(T)> then);
    void save(std::function<void()> then = nullptr);
    bool stale(const std::shared_ptr<Job>& job) const;
    void gathered(const std::shared_ptr<Job>& job, std::vector<PhotoIndexer::Item> items);
    void analyseNext(const std::shared_ptr<Job>& job);
    void fillNext(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job);
    void search(PhotoQuery query, std::function<void(Found)> answer);
    PhotoIndexer::Senses senses() const;

    Hosts m_hosts;
    PhotoModel::State m_model;
    std::shared_ptr<const PhotoMeaning> m_meaning;
    std::unique_ptr<ModelDownload> m_download;
    std::uint64_t m_generation = 0; // of the running download; reports of older ones are dropped
    bool m_loading = false;   // the encoders
    bool m_unpacking = false; // a downloaded archive
    std::vector<std::function<void()>> m_afterLoad;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;

    bool m_library = false;
    PhotoLibrary::Access m_access = PhotoLibrary::Access::restricted;
    std::int64_t m_count = 0;
    std::optional<PhotoTime> m_updated;
    std::optional<Progress> m_progress;
    std::optional<PhotoIndex> m_index;
    std::shared_ptr<Job> m_job;
    std::optional<PhotoTime> m_refreshed;
    std::uint64_t m_indexGeneration = 0; // raised by clear()
    PhotoWords::Vocabulary m_vocabulary;

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Saves run on threads of their own and may end in any order: one that copied the index
    // earlier than what is already written leaves the file alone.
    struct SaveOrder {
        std::mutex lock;
        std::uint64_t written = 0;
    };
    std::shared_ptr<SaveOrder> m_saveOrder = std::make_shared<SaveOrder>();
    std::uint64_t m_saves = 0;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::vector<Worker> m_workers;
};

} // namespace pelmora
