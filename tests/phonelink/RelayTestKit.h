// SPDX-License-Identifier: MIT
#pragma once

// Shared pieces of the tests of this machine's relay: a throw-away folder, a free port on
// 127.0.0.1, and plain HTTP requests over a socket of their own.

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-relay-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A port nobody listens on right now, below the kernel's range for outgoing connections: a port
// the kernel picked from that range could be taken by any test's client socket between this
// check and the relay's listen, and the relay would then fail to start. Test programs run side
// by side, so each port handed out is also claimed by a lock on its byte of one shared file,
// held until this program ends: no other test program picks it, even while a relay on it is
// stopped to be started again.
inline int freePort() {
    static std::mt19937 pick{std::random_device{}()};
    static const int claims = [] {
        const auto path = std::filesystem::temp_directory_path() / "pelmora-test-ports.lock";
        return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }();
    static std::set<int> mine;
    std::uniform_int_distribution<int> below(20000, 32000);
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int port = below(pick);
        if (mine.contains(port))
            continue;
        if (claims >= 0) {
            struct flock claim {};
            claim.l_type = F_WRLCK;
            claim.l_whence = SEEK_SET;
            claim.l_start = port;
            claim.l_len = 1;
            if (fcntl(claims, F_SETLK, &claim) != 0)
                continue; // another test program has it
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        mine.insert(port); // kept claimed even when busy: whoever holds it may be another test
        if (bound)
            return port;
    }
    return 0;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An answer read off the wire: status, the error code of a refusal, and the body.
struct RawAnswer {
    int status = 0; // 0: no answer came
    std::string code;
    std::string body;
    std::string head;
};

inline RawAnswer readAnswer(const std::string& text) {
    RawAnswer answer;
    const auto end = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || end == std::string::npos)
        return answer;
    answer.status = std::stoi(text.substr(9, 3));
    answer.head = text.substr(0, end);
    answer.body = text.substr(end + 4);
    if (const auto json = ostrel::JSONValue::parse(answer.body))
        if (const auto* code = (*json)["error"]["code"].asString())
            answer.code = *code;
    return answer;
}

// A connection to the relay on 127.0.0.1:port from `source`, any address of the loopback
// network: the relay takes 127.0.0.1 for this computer and any other for the local network.
inline int connectFrom(int port, const std::string& source = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval patience{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline std::string readToEnd(int fd) {
    std::string text;
    char buffer[8192];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The text of one request that asks for the connection to close after its answer.
inline std::string requestText(const std::string& method, const std::string& target, const std::string& body = {},
                               const std::optional<std::string>& token = std::nullopt) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n";
    if (token)
        text += "Authorization: Bearer " + *token + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT")
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// One request over a connection of its own from `source`.
inline RawAnswer rawRequest(int port, const std::string& method, const std::string& target,
                            const std::string& body = {}, const std::optional<std::string>& token = std::nullopt,
                            const std::string& source = "127.0.0.1") {
    const int fd = connectFrom(port, source);
    if (fd < 0)
        return {};
    const std::string text = requestText(method, target, body, token);
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t done = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (done <= 0)
            break;
        sent += static_cast<std::size_t>(done);
    }
    RawAnswer answer = readAnswer(readToEnd(fd));
    close(fd);
    return answer;
}

} // namespace pelmora::test
