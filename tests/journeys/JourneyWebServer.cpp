// SPDX-License-Identifier: MIT
// The browser journeys' web site on 127.0.0.1, as an ordinary site is: no header that lets other
// origins read it. "/" is a page with a picture and a download link, and with another site's port
// given, that site's picture too; "/picture.png" and "/far.png" are the picture (the file given),
// "/slow.bin" a download that comes slowly, so its progress can be watched.
// Usage: journey_web_server <port> <picture> [<the other site's port>]; prints "ready" once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kSlowSize = 4 * 1024 * 1024;
constexpr std::size_t kSlowStep = 64 * 1024;
constexpr auto kSlowPause = std::chrono::milliseconds(150);

std::string picture;
std::string otherSite;

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

std::string head(const std::string& status, const std::string& type, std::size_t length, const std::string& more = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n" + more + "\r\n";
}

void serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, std::size_t(n));
    }
    const auto start = request.find(' ');
    const auto end = start == std::string::npos ? start : request.find(' ', start + 1);
    const std::string path = end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
    if (path == "/") {
        // The pictures shown large, so a pointer finds them as a person's does.
        const std::string far = otherSite.empty() ? std::string()
                                                  : "<img id=\"far\" width=\"160\" height=\"160\" src=\"http://127.0.0.1:" +
                                                        otherSite + "/far.png\">";
        const std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Journey site</title></head>"
                                 "<body><h1>Journey site</h1><img id=\"picture\" width=\"160\" height=\"160\" "
                                 "src=\"/picture.png\">" + far +
                                 "<p><a id=\"download\" href=\"/slow.bin\" download=\"journey.bin\">Download</a></p>"
                                 "</body></html>";
        sendAll(fd, head("200 OK", "text/html; charset=utf-8", page.size()) + page);
    } else if (path == "/picture.png" || path == "/far.png") {
        sendAll(fd, head("200 OK", "image/png", picture.size()) + picture);
    } else if (path == "/slow.bin") {
        if (sendAll(fd, head("200 OK", "application/octet-stream", kSlowSize,
                             "Content-Disposition: attachment; filename=\"journey.bin\"\r\n"))) {
            const std::string step(kSlowStep, 'x');
            for (std::size_t sent = 0; sent < kSlowSize; sent += kSlowStep) {
                if (!sendAll(fd, step))
                    break;
                std::this_thread::sleep_for(kSlowPause);
            }
        }
    } else {
        sendAll(fd, head("404 Not Found", "text/plain", 0));
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 2;
    if (argc == 4)
        otherSite = std::to_string(std::stoi(argv[3]));
    std::ifstream in(argv[2], std::ios::binary);
    picture.assign(std::istreambuf_iterator<char>(in), {});
    if (picture.empty())
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread(serve, fd).detach();
    }
}
