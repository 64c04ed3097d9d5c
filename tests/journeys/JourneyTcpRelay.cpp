// SPDX-License-Identifier: MIT
// Carries a journey's connection into a network of its own: connects to a port on that
// network's 127.0.0.1 (trying again while the program there starts) and relays its bytes to and
// from descriptor 3, which the journey holds the other end of. Ends when either side does.
// Usage: journey_tcp_relay <port> <seconds to keep trying>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

bool sendAll(int fd, const char* bytes, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    constexpr int journey = 3;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[2]));
    int peer = -1;
    while (peer < 0) {
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (peer >= 0 && ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        if (peer >= 0)
            ::close(peer);
        peer = -1;
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    pollfd both[2] = {{journey, POLLIN, 0}, {peer, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (::poll(both, 2, -1) < 0)
            return 1;
        for (int i = 0; i < 2; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(both[1 - i].fd, buffer, std::size_t(n)))
                return 0;
        }
    }
}
