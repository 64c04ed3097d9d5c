// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace base {
class HttpClient;
}

namespace pelmora {

// Fetches one model file and puts it at the target only when the SHA-256 digest of the
// downloaded bytes equals the expected one. The expected digest is given, or asked of the model
// host first: its answer for the file's address carries the digest of the content in the
// X-Linked-Etag header, as a Git LFS host publishes it; the answer counts only over https (or
// plain http to this machine), and a file whose digest the host does not give is not fetched.
// An interrupted transfer resumes from where it stopped (a range request), at once, up to three
// times. Exactly one outcome is reported, unless the download is cancelled, which reports none.
// A file already at the target is replaced in one step after the check, and left untouched by
// any failure or cancel.
class ModelDownload {
public:
    struct Problem {
        // noDigest: the host gave no digest of the file over a connection that can be trusted.
        enum class Kind { failed, checksum, noDigest };
        Kind kind = Kind::failed;
        std::string text; // for failed: "HTTP <status>" or the transfer's or file system's error
        friend bool operator==(const Problem&, const Problem&) = default;
    };
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(std::optional<Problem>)>; // none: success

    static constexpr int maxResumes = 3;

    // `bytes` is the expected size, the progress denominator when the server announces no
    // length; a transfer that goes past it stops and fails (0 or less: no limit). `sha256` the expected digest, 64 lower-case hexadecimal digits, or none to take
    // the host's. The callbacks run on the download's own thread, never the main thread. The
    // client must outlive the download.
    ModelDownload(std::string url, std::filesystem::path target, std::int64_t bytes,
                  std::optional<std::string> sha256, Progress progress, Done done, const base::HttpClient& client);
    ModelDownload(std::string url, std::filesystem::path target, std::int64_t bytes,
                  std::optional<std::string> sha256, Progress progress, Done done);
    // Cancels a running download and waits for its thread. Not from inside its callbacks.
    ~ModelDownload();
    ModelDownload(const ModelDownload&) = delete;
    ModelDownload& operator=(const ModelDownload&) = delete;

    // Starts the transfer on its own thread; once per download.
    void start();
    // After this returns, `done` is never called. Any thread.
    void cancel();

    // The lower-case hexadecimal SHA-256 of a file, read in 8 MiB pieces; none when it
    // cannot be opened.
    static std::optional<std::string> sha256(const std::filesystem::path& file);

private:
    struct State;
    void work(std::stop_token stop);
    // The digest the host publishes for the file, or why there is none.
    std::variant<std::string, Problem> hostedDigest(std::stop_token stop) const;
    void report(std::optional<Problem> outcome);

    std::string m_url;
    std::filesystem::path m_target;
    std::int64_t m_bytes;
    std::optional<std::string> m_sha256;
    Progress m_progress;
    Done m_done;
    const base::HttpClient& m_client;

    std::mutex m_lock;
    std::shared_ptr<std::mutex> m_reporting = std::make_shared<std::mutex>();
    bool m_finished = false;
    int m_attempts = 0;
    std::jthread m_worker;
};

} // namespace pelmora
