// SPDX-License-Identifier: MIT
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pelmora {

// The model file on a loopback port, as the model host serves one: its address redirects to
// where the bytes are and gives the digest it publishes (none until set). The bytes are served
// whole, refused, or held until released.
class ModelServer {
public:
    explicit ModelServer(std::string content) : m_content(std::move(content)) {
        m_server.Get("/model.gguf", [this](const httplib::Request&, httplib::Response& response) {
            ++lookups;
            response.status = 302;
            // The bytes live on another host, as a model host's storage does.
            response.set_header("Location", "http://localhost:" + std::to_string(m_port) + "/blobs/model.gguf");
            std::lock_guard lock(m_lock);
            if (!m_digest.empty())
                response.set_header("X-Linked-Etag", "\"" + m_digest + "\"");
        });
        m_server.Get("/blobs/model.gguf", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            if (status != 200) {
                response.status = status;
                return;
            }
            if (hold) {
                std::unique_lock lock(m_lock);
                m_released.wait(lock, [this] { return m_release; });
            }
            response.set_content(m_content, "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the server runs would be lost, and the join would wait for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ModelServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    void release() {
        std::lock_guard lock(m_lock);
        m_release = true;
        m_released.notify_all();
    }
    std::string url(const std::string& path = "/model.gguf") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The digest the host publishes for the file.
    void publish(std::string digest) {
        std::lock_guard lock(m_lock);
        m_digest = std::move(digest);
    }

    std::atomic<int> lookups{0};  // the file's address asked
    std::atomic<int> requests{0}; // the bytes asked
    std::atomic<int> status{200};
    std::atomic<bool> hold{false};

private:
    std::string m_content;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_release = false;
    std::string m_digest;
};

} // namespace pelmora
