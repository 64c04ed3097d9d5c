// SPDX-License-Identifier: MIT
#include "platform/ModelDownload.h"

#include <Base/Crypto.h>
#include <Base/HttpClient.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

const base::HttpClient& sharedClient() {
    static const base::HttpClient* client = new base::HttpClient(); // used until exit
    return *client;
}

std::string errnoText(int code) { return std::strerror(code); }

std::string partialPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".download-";
}

// Partial files of the same target that no running download holds locked were left by a run
// that ended without cleaning up (a crash, a kill); each may be as large as the model.
void clearLeftovers(const std::filesystem::path& target) {
    const std::string prefix = partialPrefix(target);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        // Only names this class makes: the prefix and a tag of hexadecimal digits.
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// The file being written, beside the target so that moving it there is one rename. It stays
// locked while it is in use, so that another download of the same target leaves it alone.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& target) {
        auto random = base::crypto::randomBytes(6);
        std::string tag = random ? base::crypto::toHex(*random) : std::to_string(::getpid());
        m_path = target.parent_path() / (partialPrefix(target) + tag);
        clearLeftovers(target);
    }
    ~PartialFile() {
        if (!m_kept) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::optional<std::string> open() {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            return errnoText(errno);
        return std::nullopt;
    }
    bool restart() { return ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0; }
    std::optional<std::string> write(std::string_view chunk) {
        while (!chunk.empty()) {
            const ssize_t n = ::write(m_fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return errnoText(n < 0 ? errno : ENOSPC);
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    // Flushed to disk, so that a crash after the move never leaves a torn model. It stays open,
    // and locked, until it has been moved into place.
    std::optional<std::string> finish() {
        return ::fsync(m_fd) == 0 ? std::nullopt : std::optional<std::string>(errnoText(errno));
    }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

// "bytes 100-199/1000" starts at 100 of 1000; the total may be "*" (unknown, -1).
struct ContentRange {
    std::int64_t first = -1;
    std::int64_t total = -1;
};
ContentRange contentRange(const std::string& value) {
    long long first = -1, last = -1, total = -1;
    if (std::sscanf(value.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) < 2)
        return {};
    return ContentRange{first, total};
}

std::optional<std::int64_t> number(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 18)
        return std::nullopt;
    return std::stoll(*text);
}

// Only a loopback address literal, or "localhost" (which the transfer library resolves itself), is
// known to be this machine without asking anyone: a name such as "127.0.0.1.example" is another
// host, and telling so must cost no lookup and no connection.
bool digestHostIsLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Where an address points, as far as trusting a digest from it goes.
struct DigestOrigin {
    std::string scheme;    // lower-cased
    std::string authority; // host and port as written
    bool trusted = false;  // https, or plain http to this machine
};

std::optional<DigestOrigin> digestOrigin(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos)
        return std::nullopt;
    DigestOrigin origin;
    origin.scheme = address.substr(0, colon);
    std::transform(origin.scheme.begin(), origin.scheme.end(), origin.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto start = colon + 3;
    origin.authority = address.substr(start, address.find_first_of("/?#", start) - start);
    std::string host = origin.authority.substr(origin.authority.rfind('@') + 1);
    if (host.starts_with('['))
        host = host.substr(1, host.find(']') - 1);
    else
        host = host.substr(0, host.find(':'));
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.empty())
        return std::nullopt;
    origin.trusted = origin.scheme == "https" || (origin.scheme == "http" && digestHostIsLoopback(host));
    return origin;
}

// The next address of a redirect when it stays with the same scheme and host: an absolute
// address or a path on the same host.
std::optional<std::string> sameOriginTarget(const DigestOrigin& origin, const std::string& location) {
    if (location.starts_with('/') && !location.starts_with("//"))
        return origin.scheme + "://" + origin.authority + location;
    const auto next = digestOrigin(location);
    if (!next || next->scheme != origin.scheme || next->authority != origin.authority)
        return std::nullopt;
    return location;
}

// The digest of an X-Linked-Etag value: a strong entity tag of 64 hexadecimal digits.
std::optional<std::string> publishedDigest(std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.size() != 64 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
}

} // namespace

ModelDownload::ModelDownload(std::string url, std::filesystem::path target, std::int64_t bytes,
                             std::optional<std::string> sha256, Progress progress, Done done,
                             const base::HttpClient& client)
    : m_url(std::move(url)), m_target(std::move(target)), m_bytes(bytes), m_sha256(std::move(sha256)),
      m_progress(std::move(progress)), m_done(std::move(done)), m_client(client) {}

ModelDownload::ModelDownload(std::string url, std::filesystem::path target, std::int64_t bytes,
                             std::optional<std::string> sha256, Progress progress, Done done)
    : ModelDownload(std::move(url), std::move(target), bytes, std::move(sha256), std::move(progress), std::move(done),
                    sharedClient()) {}

ModelDownload::~ModelDownload() {
    cancel();
    if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach(); // destroyed from its own callback: the thread ends on its own
}

void ModelDownload::start() {
    if (m_worker.joinable())
        return;
    m_worker = std::jthread([this](std::stop_token stop) { work(stop); });
}

void ModelDownload::cancel() {
    {
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_worker.request_stop();
    }
    // An outcome latched just before may still be on its way to `done`: wait for it, unless
    // this cancel comes from inside the callbacks themselves.
    if (m_worker.get_id() != std::this_thread::get_id())
        std::lock_guard delivered(*m_reporting);
}

void ModelDownload::report(std::optional<Problem> outcome) {
    // Held across the latch and the call, so that a cancel returns only once `done` has.
    // Shared: the callback may destroy this download.
    const std::shared_ptr<std::mutex> reporting = m_reporting;
    std::lock_guard delivering(*reporting);
    {
        std::lock_guard lock(m_lock);
        if (m_finished)
            return;
        m_finished = true;
    }
    Done done = m_done;
    if (done)
        done(std::move(outcome));
}

std::optional<std::string> ModelDownload::sha256(const std::filesystem::path& file) {
    auto digest = base::crypto::sha256OfFile(file);
    if (!digest)
        return std::nullopt;
    return base::crypto::toHex(*digest);
}

std::variant<std::string, ModelDownload::Problem> ModelDownload::hostedDigest(std::stop_token stop) const {
    const Problem none{Problem::Kind::noDigest, {}};
    std::string address = m_url;
    // A renamed repository answers with a redirect on the same host; the file's own answer then
    // sends the bytes elsewhere, and only that answer carries the digest.
    for (int hop = 0; hop < 5; ++hop) {
        const std::optional<DigestOrigin> origin = digestOrigin(address);
        if (!origin || !origin->trusted)
            return none;
        base::HttpRequest request(address);
        request.followRedirects = false;
        request.stallTimeout = std::chrono::seconds(30);
        std::optional<base::HttpResponseHead> head;
        base::HttpStreamHandler handler;
        handler.onHead = [&head](const base::HttpResponseHead& answer) {
            head = answer;
            return false; // the head is all that is wanted
        };
        auto result = m_client.stream(request, handler, stop);
        if (stop.stop_requested())
            return none;
        if (!head)
            return Problem{Problem::Kind::failed, result ? std::string() : result.error().description};
        if (head->status < 200 || head->status > 399)
            return Problem{Problem::Kind::failed, "HTTP " + std::to_string(head->status)};
        if (auto linked = head->header("x-linked-etag")) {
            if (auto digest = publishedDigest(*linked))
                return *digest;
            return none;
        }
        const std::optional<std::string> location = head->header("location");
        if (head->status < 300 || !location)
            return none;
        const std::optional<std::string> next = sameOriginTarget(*origin, *location);
        if (!next)
            return none;
        address = *next;
    }
    return none;
}

void ModelDownload::work(std::stop_token stop) {
    auto fail = [this](std::string text) { report(Problem{Problem::Kind::failed, std::move(text)}); };
    std::string wanted;
    if (m_sha256) {
        wanted = *m_sha256;
    } else {
        auto asked = hostedDigest(stop);
        if (stop.stop_requested())
            return;
        if (auto* problem = std::get_if<Problem>(&asked))
            return report(std::move(*problem));
        wanted = std::get<std::string>(std::move(asked));
    }
    std::error_code error;
    // A bare file name lives in the working folder, which is there already.
    if (!m_target.parent_path().empty())
        std::filesystem::create_directories(m_target.parent_path(), error);
    if (error)
        return fail(error.message());
    PartialFile partial(m_target);
    if (auto problem = partial.open())
        return fail(*problem);

    std::int64_t written = 0;
    for (;;) {
        std::optional<int> badStatus;
        std::optional<std::string> writeProblem;
        bool oversized = false;
        std::int64_t expected = 0;
        const std::int64_t resumeFrom = written;
        base::HttpRequest request(m_url);
        request.followRedirects = true;
        if (resumeFrom > 0)
            request.headers.emplace_back("Range", "bytes=" + std::to_string(resumeFrom) + "-");
        base::HttpStreamHandler handler;
        handler.onHead = [&](const base::HttpResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                badStatus = head.status;
                return false;
            }
            const ContentRange range =
                head.status == 206 ? contentRange(head.header("content-range").value_or("")) : ContentRange{};
            if (resumeFrom > 0 && range.first != resumeFrom) {
                // The server sent the whole file again, not the rest: start over.
                if (!partial.restart()) {
                    writeProblem = errnoText(errno);
                    return false;
                }
                written = 0;
            }
            if (range.first >= 0 && range.total > 0)
                expected = range.total;
            else if (auto length = number(head.header("content-length")))
                expected = written + *length;
            return true;
        };
        handler.onChunk = [&](std::string_view chunk) {
            // More than the model's size is no model: stop rather than fill the disk.
            if (m_bytes > 0 && written + static_cast<std::int64_t>(chunk.size()) > m_bytes) {
                oversized = true;
                return false;
            }
            if ((writeProblem = partial.write(chunk)))
                return false;
            written += static_cast<std::int64_t>(chunk.size());
            const double denominator = expected > 0 ? double(expected) : double(m_bytes);
            if (m_progress)
                m_progress(double(written) / denominator);
            return true;
        };
        auto result = m_client.stream(request, handler, stop);
        if (stop.stop_requested())
            return;
        if (badStatus)
            return fail("HTTP " + std::to_string(*badStatus));
        if (writeProblem)
            return fail(*writeProblem);
        if (oversized)
            return fail("the file is larger than the expected " + std::to_string(m_bytes) + " bytes");
        if (result)
            break;
        const auto kind = result.error().kind;
        const bool resumable = written > 0 && (kind == base::HttpErrorKind::connectionLost ||
                                               kind == base::HttpErrorKind::timedOut);
        {
            std::lock_guard lock(m_lock);
            if (resumable && ++m_attempts <= maxResumes && !m_finished)
                continue;
        }
        return fail(result.error().description);
    }

    if (auto problem = partial.finish())
        return fail(*problem);
    const auto digest = sha256(partial.path());
    if (!digest || *digest != wanted)
        return report(Problem{Problem::Kind::checksum, {}});
    if (stop.stop_requested())
        return;
    // One rename replaces the old file, so there is never a moment without a whole model.
    std::filesystem::rename(partial.path(), m_target, error);
    if (error)
        return fail(error.message());
    partial.keep();
    // The folder is flushed too, or a power cut could bring back the old name's contents.
    const std::filesystem::path folder = m_target.has_parent_path() ? m_target.parent_path() : ".";
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    report(std::nullopt);
}

} // namespace pelmora
