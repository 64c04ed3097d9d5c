// SPDX-License-Identifier: MIT
#include "browser/BridgeHost.h"
#include "browser/HostCall.h"

#include "browser/BridgeFiles.h"
#include "browser/BrowserIntegration.h"
#include "browser/ShowFile.h"

#include "host/QtAppBus.h"

#include "Base/Files.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace pelmora::browser {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

JSONObject withState(JSONObject object) {
    object.set("state", JSONValue(offlineDocument()));
    return object;
}

} // namespace

HostSession::HostSession(std::string pid, std::string browser, HostLinks links)
    : m_pid(std::move(pid)), m_browser(std::move(browser)), m_links(std::move(links)) {}

std::string HostSession::frame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    out.append(payload);
    return out;
}

bool HostSession::send(const JSONObject& object) {
    const auto text = BridgeJSON::encode(object);
    if (!text || text->size() > kMaxAnswer)
        return true;
    if (m_links.write(frame(*text)))
        return true;
    if (onOutputGone)
        onOutputGone();
    return false;
}

void HostSession::begin() { ++m_waiting; }

void HostSession::answered() {
    if (--m_waiting > 0 || !m_whenAnswered)
        return;
    auto done = std::exchange(m_whenAnswered, nullptr);
    done();
}

void HostSession::whenAnswered(std::function<void()> done) {
    if (m_waiting == 0) {
        done();
        return;
    }
    m_whenAnswered = std::move(done);
}

void HostSession::reply(const std::optional<JSONValue>& id, JSONObject body) {
    if (id)
        body.set("id", *id);
    send(body);
}

void HostSession::pushed(const std::optional<std::string>& body) {
    if (auto object = BridgeJSON::decode(body))
        send(*object);
}

void HostSession::handle(std::string_view payload) {
    auto parsed = JSONValue::parse(payload);
    if (!parsed || !parsed->isObject())
        return;
    const JSONObject& message = *parsed->asObject();
    const JSONValue* type = message.find("type");
    if (!type || !type->isString())
        return;
    std::optional<JSONValue> id;
    if (const JSONValue* given = message.find("id"))
        id = *given;
    switch (classifyRoute(*type->asString())) {
    case BridgeRoute::state:
        forward(message, id, JSONObject{{"state", JSONValue(offlineDocument())}});
        return;
    case BridgeRoute::command:
    case BridgeRoute::shelfAdd:
        forward(message, id, withState(JSONObject{{"error", JSONValue("offline")}}));
        return;
    case BridgeRoute::launch:
        launch(id);
        return;
    case BridgeRoute::saveChunk:
        reply(id, m_links.save(message));
        return;
    case BridgeRoute::shelfChunk:
        reply(id, m_links.shelf(message));
        return;
    case BridgeRoute::reveal:
        reply(id, m_links.reveal(message));
        return;
    case BridgeRoute::unknown:
        reply(id, JSONObject{{"error", JSONValue("unknown")}});
        return;
    }
}

HostLinks::Fields HostSession::requestFields(const std::string& body) {
    const std::uint64_t number = ++m_counter;
    return {{"pid", m_pid}, {"id", std::to_string(number)}, {"body", body}, {"browser", m_browser}};
}

void HostSession::forward(const JSONObject& message, std::optional<JSONValue> id, JSONObject fallback) {
    if (!m_links.running()) {
        reply(id, std::move(fallback));
        return;
    }
    const auto body = BridgeJSON::encode(message);
    if (!body) {
        reply(id, JSONObject{{"error", JSONValue("timeout")}});
        return;
    }
    const HostLinks::Fields fields = requestFields(*body);
    HostLinks links = m_links;
    begin();
    m_links.spawn([this, links, fields, id, fallback = std::move(fallback)] {
        const auto answer = links.call(BridgeNote::request, fields, kForwardWait);
        std::optional<JSONObject> out;
        if (answer) {
            const auto text = answer->find("body");
            out = BridgeJSON::decode(text == answer->end() ? std::nullopt : std::optional<std::string>(text->second))
                      .value_or(JSONObject{});
        } else {
            // Still running means it did not answer; gone means it quit meanwhile.
            out = links.running() ? JSONObject{{"error", JSONValue("timeout")}} : fallback;
        }
        links.post([this, id, out = std::move(*out)] {
            reply(id, out);
            answered();
        });
    });
}

void HostSession::launch(std::optional<JSONValue> id) {
    if (!m_links.running())
        m_links.launch();
    HostLinks links = m_links;
    const auto deadline = links.now() + kLaunchWait;
    begin();
    m_links.spawn([this, links, id, deadline] {
        for (;;) {
            const auto started = links.now();
            const HostLinks::Fields fields = requestFields(R"({"type":"state"})");
            const auto answer = links.call(BridgeNote::request, fields, kLaunchPoll);
            if (answer) {
                const auto text = answer->find("body");
                JSONObject out =
                    BridgeJSON::decode(text == answer->end() ? std::nullopt : std::optional<std::string>(text->second))
                        .value_or(JSONObject{});
                links.post([this, id, out = std::move(out)] {
                    reply(id, out);
                    answered();
                });
                return;
            }
            if (links.now() >= deadline) {
                links.post([this, id] {
                    reply(id, withState(JSONObject{{"error", JSONValue("launch")}}));
                    answered();
                });
                return;
            }
            // Without a copy on the bus a call fails at once; ask again only after the interval.
            links.sleepUntil(started + kLaunchPoll);
        }
    });
}

bool BridgeHost::isRequested(const std::vector<std::string>& arguments) { return isChromiumHostCall(arguments); }

std::optional<std::string> BridgeHost::refusal(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    if (isRequested(arguments))
        return std::nullopt;
    if (arguments.size() != 3)
        return "not started by a browser: expected a host manifest's path and an extension's id";
    const std::string& manifest = arguments[1];
    const std::string& extension = arguments[2];
    const auto text = base::readRegularFile(manifest);
    if (!text)
        return "cannot read the host manifest " + manifest;
    const auto parsed = JSONValue::parse(*text);
    const auto member = [&](std::string_view key) -> std::string {
        const JSONValue* value = parsed && parsed->isObject() ? parsed->find(key) : nullptr;
        return value && value->isString() ? *value->asString() : std::string();
    };
    const JSONValue* allowed = parsed && parsed->isObject() ? parsed->find("allowed_extensions") : nullptr;
    if (member("name") != BrowserIntegration::kHostName || member("type") != "stdio" || !allowed || !allowed->isArray())
        return manifest + " is not a browser host manifest of PELMORA";
    const std::string named = member("path");
    std::error_code error;
    const fs::path mine = program.empty() ? fs::path() : fs::weakly_canonical(program, error);
    const fs::path theirs = named.empty() ? fs::path() : fs::weakly_canonical(named, error);
    if (named.empty() || mine.empty() || theirs != mine)
        return manifest + " names another program (" + named + ")";
    for (const JSONValue& entry : *allowed->asArray())
        if (entry.isString() && *entry.asString() == extension)
            return std::nullopt;
    return "the extension " + extension + " is not allowed in " + manifest;
}

std::string BridgeHost::browserName(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    std::error_code error;
    const std::string program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
    const std::string name = program.empty() ? comm : program;
    if (name.empty())
        return {};
    static const std::pair<std::string_view, std::string_view> known[] = {
        {"msedge", "Microsoft Edge"}, {"microsoft-edge", "Microsoft Edge"}, {"opera", "Opera"},
        {"brave", "Brave Browser"},   {"vivaldi", "Vivaldi"},               {"vivaldi-bin", "Vivaldi"},
        {"chromium", "Chromium"},     {"chrome", "Google Chrome"},          {"yandex_browser", "Yandex"},
        {"firefox-esr", "Firefox"},   {"firefox", "Firefox"},               {"firefox-bin", "Firefox"},
    };
    for (const auto& [program, shown] : known)
        if (name == program)
            return std::string(shown);
    // Started by hand from a shell or `timeout`: no browser to name, and the card keeps its word.
    return {};
}

namespace {

// Work handed between threads: the main thread runs what others post, in order.
class TaskQueue {
public:
    void post(std::function<void()> task) {
        {
            std::lock_guard hold(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }
    std::function<void()> take() {
        std::unique_lock wait(m_lock);
        m_ready.wait(wait, [this] { return !m_tasks.empty(); });
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        return task;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

bool readExactly(int fd, char* into, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::read(fd, into + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The application, detached from this process and from the browser's pipes.
void launchApplication() {
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (program.empty())
        return;
    std::string background = "--background";
    std::string path = program;
    char* argv[] = {path.data(), background.data(), nullptr};
    const pid_t first = ::fork();
    if (first < 0)
        return;
    if (first == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int none = ::open("/dev/null", O_RDWR);
        if (none >= 0) {
            ::dup2(none, STDIN_FILENO);
            ::dup2(none, STDOUT_FILENO);
            ::dup2(none, STDERR_FILENO);
        }
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::waitpid(first, nullptr, 0);
}

} // namespace

int BridgeHost::run(int argc, char** argv) {
    {
        std::error_code error;
        const auto refused = refusal(std::vector<std::string>(argv, argv + argc),
                                     std::filesystem::read_symlink("/proc/self/exe", error));
        if (refused) {
            std::fprintf(stderr, "PELMORA: %s\n", refused->c_str());
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Standard output carries frames only; nothing of Qt's may reach it or the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication app(argc, argv);
    auto bus = std::make_shared<QtAppBus>();
    TaskQueue main;
    auto workers = std::make_shared<TaskQueue>();
    // Requests waiting on the running copy; a few at a time is plenty for one extension.
    for (int i = 0; i < 8; ++i)
        std::thread([workers] {
            for (;;)
                workers->take()();
        }).detach();

    HostLinks links;
    links.running = [bus] { return bus->held(); };
    links.call = [bus](std::string_view name, const HostLinks::Fields& fields, std::chrono::milliseconds limit) {
        return bus->call(name, fields, limit);
    };
    links.launch = launchApplication;
    links.now = [] { return HostLinks::Clock::now(); };
    links.sleepUntil = [](HostLinks::Clock::time_point when) { std::this_thread::sleep_until(when); };
    links.save = [bus](const JSONObject& message) {
        return BridgeFiles::save(message, [bus](const std::string& path) {
            bus->call(BridgeNote::saved, {{"path", path}}, std::chrono::seconds(2));
        });
    };
    links.shelf = [bus](const JSONObject& message) {
        return BridgeFiles::shelf(message, [bus](const std::string& path) {
            bus->call(BridgeNote::shelf, {{"path", path}}, std::chrono::seconds(2));
        });
    };
    links.reveal = [](const JSONObject& message) { return BridgeFiles::reveal(message, showInFileManager); };
    links.spawn = [workers](std::function<void()> work) { workers->post(std::move(work)); };
    links.post = [&main](std::function<void()> task) { main.post(std::move(task)); };
    links.write = [](std::string_view frame) { return writeAll(STDOUT_FILENO, frame); };

    const std::string pid = std::to_string(::getpid());
    HostSession session(pid, browserName(static_cast<int>(::getppid())), links);
    session.onOutputGone = [] { std::_Exit(0); };

    // The standing question for pushes, asked again after each answer.
    std::thread([bus, &main, &session, pid] {
        std::string after;
        for (;;) {
            const auto started = HostLinks::Clock::now();
            const auto answer = bus->call(BridgeNote::push, {{"pid", pid}, {"after", after}}, std::chrono::seconds(30));
            if (answer) {
                if (auto seq = answer->find("seq"); seq != answer->end())
                    after = seq->second;
                if (auto body = answer->find("body"); body != answer->end() && !body->second.empty())
                    main.post([&session, text = body->second] { session.pushed(text); });
                continue;
            }
            std::this_thread::sleep_until(started + std::chrono::seconds(1));
        }
    }).detach();

    std::thread([&main, &session, bus, pid] {
        for (;;) {
            std::uint32_t length = 0;
            if (!readExactly(STDIN_FILENO, reinterpret_cast<char*>(&length), sizeof length))
                break;
            if (length == 0 || length > HostSession::kMaxFrame)
                break;
            auto payload = std::make_shared<std::string>(length, '\0');
            if (!readExactly(STDIN_FILENO, payload->data(), length))
                break;
            main.post([payload, &session] { session.handle(*payload); });
        }
        // Input that ends right after a frame still gets that frame's answer: the goodbye waits
        // for every answer still coming from the running copy (each has its own time limit).
        main.post([bus, pid, &session] {
            session.whenAnswered([bus, pid] {
                bus->call(BridgeNote::bye, {{"pid", pid}}, std::chrono::seconds(1));
                std::_Exit(0);
            });
        });
    }).detach();

    for (;;)
        main.take()();
}

} // namespace pelmora::browser
