// SPDX-License-Identifier: MIT
// The real executable as a browser starts it: frames written to its standard input, its
// standard output read back frame by frame, on a private session bus where this test may hold
// the application's name.
#include "../spine/BusProcesses.h"

#include "browser/Bridge.h"
#include "browser/BridgeServer.h"

#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryPermissions.h"

#include "host/QtAppBus.h"

#include "OstrelCore/JSONValue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

#include <poll.h>
#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace pelmora;
using namespace pelmora::test;
namespace BridgeNote = pelmora::browser::BridgeNote;

namespace {

std::string frame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out.append(payload);
}

// One host process with both of its pipes held here.
class Host {
public:
    // `rest`: what follows the program's path, Chromium's origin unless given.
    Host(const std::vector<std::string>& environment, const std::filesystem::path& log, bool keepOutput = true,
         const std::vector<std::string>& rest = {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}) {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> arguments = {PELMORA_PROGRAM};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (!keepOutput) {
            ::close(m_out);
            m_out = -1;
        }
    }
    ~Host() {
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    pid_t pid() const { return m_pid; }
    void write(std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    void send(std::string_view payload) { write(frame(payload)); }
    void closeInput() {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }
    // The next frame's payload, serving this process's bus meanwhile; none when the output
    // ended or nothing came within the limit.
    std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (auto whole = take())
                return whole;
            QCoreApplication::processEvents();
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buffer[65536];
                const ssize_t n = ::read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return take();
                m_buffer.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return take();
    }
    bool running() {
        if (m_status)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return false;
        }
        return true;
    }
    // Its exit status once it ended by itself within the limit.
    std::optional<int> exitCode(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        eventually(
            [this] {
                QCoreApplication::processEvents();
                return !running();
            },
            limit);
        if (!m_status || !WIFEXITED(*m_status))
            return std::nullopt;
        return WEXITSTATUS(*m_status);
    }

private:
    std::optional<std::string> take() {
        if (m_buffer.size() < 4)
            return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy(&length, m_buffer.data(), 4);
        if (m_buffer.size() < 4 + length)
            return std::nullopt;
        std::string payload = m_buffer.substr(4, length);
        m_buffer.erase(0, 4 + length);
        return payload;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_status;
};

class BridgeHostProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

    std::vector<std::string> environment(bool onBus = true) const {
        std::vector<std::string> env = {"HOME=" + scratch.path().string(), "PELMORA_HOME=" + scratch.path().string(),
                                        "XDG_RUNTIME_DIR=" + scratch.path().string(), "PATH=/usr/bin:/bin"};
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (onBus ? bus.address() : std::string("unix:path=/nonexistent")));
        return env;
    }
    std::unique_ptr<Host> start(bool onBus = true, bool keepOutput = true) {
        return std::make_unique<Host>(environment(onBus), scratch.path() / "host.err", keepOutput);
    }

    // This test as the running copy: requests, goodbyes and push questions are recorded;
    // `answer` gives the body of a request's answer (none: it stays silent).
    void holdName() {
        app = std::make_unique<QtAppBus>(bus.address());
        ASSERT_EQ(app->claim(), AppBus::Claim::owned);
        app->answer(std::string(BridgeNote::request), [this](const AppBus::Fields& fields, AppBus::Reply reply) {
            requests.push_back(fields);
            if (auto body = answer(fields))
                reply.answer({{"body", *body}});
            else
                silent.push_back(reply);
        });
        app->answer(std::string(BridgeNote::bye), [this](const AppBus::Fields& fields, AppBus::Reply reply) {
            byes.push_back(fields.at("pid"));
            reply.answer({});
        });
        app->answer(std::string(BridgeNote::push), [this](const AppBus::Fields& fields, AppBus::Reply reply) {
            pushQuestions.emplace_back(fields, reply);
        });
    }

    PrivateBus bus;
    Scratch scratch;
    std::unique_ptr<QtAppBus> app;
    std::function<std::optional<std::string>(const AppBus::Fields&)> answer = [](const AppBus::Fields&) {
        return std::optional<std::string>(R"({"ok":true,"state":{"app":{"running":true}}})");
    };
    std::vector<AppBus::Fields> requests;
    std::vector<AppBus::Reply> silent;
    std::vector<std::string> byes;
    std::deque<std::pair<AppBus::Fields, AppBus::Reply>> pushQuestions;
};

const std::string kOffline = R"({"app":{"running":false}})";

} // namespace

TEST_F(BridgeHostProcess, WithoutTheApplicationEveryMessageGetsItsOfflineAnswerInOrder) {
    auto host = start(false);
    // (frame, answer; empty: no answer)
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"hello","id":7})", R"({"id":7,"state":)" + kOffline + "}"},
        {R"({"type":"set","id":"a"})", R"({"error":"offline","id":"a","state":)" + kOffline + "}"},
        {R"({"type":"state"})", R"({"state":)" + kOffline + "}"},
        {R"({"type":"shelfAdd","id":null,"text":"x"})", R"({"error":"offline","id":null,"state":)" + kOffline + "}"},
        {R"([{"type":"hello"}])", ""},
        {R"({"type":5,"id":1})", ""},
        {"not json at all", ""},
        {R"({"type":"fly","id":{"n":[1]}})", R"({"error":"unknown","id":{"n":[1]}})"},
        {R"({"type":"reveal","id":2})", R"({"error":"path","id":2})"},
        {R"({"type":"saveChunk","id":3,"token":"..","index":0,"total":1,"data":""})", R"({"error":"chunk","id":3})"},
    };
    for (const auto& [message, reply] : cases)
        host->send(message);
    for (const auto& [message, reply] : cases) {
        if (!reply.empty()) {
            EXPECT_EQ(host->next(), reply) << message;
        }
    }
    host->closeInput();
    EXPECT_EQ(host->next(std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(host->exitCode(), 0);
}

TEST_F(BridgeHostProcess, FramesArrivingInPiecesAreJoinedAndTheLargestLengthIsRead) {
    auto host = start(false);
    const std::string whole = frame(R"({"type":"hello","id":"split"})");
    for (char byte : whole.substr(0, 6)) {
        host->write(std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(host->next(std::chrono::milliseconds(200)), std::nullopt);
    host->write(whole.substr(6));
    EXPECT_EQ(host->next(), R"({"id":"split","state":)" + kOffline + "}");

    // A frame of exactly the largest length is taken whole.
    const std::string head = R"({"type":"huge","id":1,"pad":")";
    std::string big = head + std::string(100'663'296 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), 100'663'296u);
    host->send(big);
    big.clear();
    big.shrink_to_fit();
    EXPECT_EQ(host->next(std::chrono::seconds(30)), R"({"error":"unknown","id":1})");
}

TEST_F(BridgeHostProcess, ALengthOutOfRangeOrTheEndOfInputEndsTheSessionWithGoodbye) {
    holdName();
    const std::uint32_t over = 100'663'297;
    std::string tooLong(4, '\0');
    std::memcpy(tooLong.data(), &over, 4);
    // A zero length, one above the largest, and the end of input.
    const std::vector<std::string> endings = {std::string(4, '\0'), tooLong, std::string()};
    for (const std::string& ending : endings) {
        byes.clear();
        auto host = start();
        host->send(R"({"type":"hello","id":1})");
        EXPECT_EQ(host->next(), R"({"id":1,"ok":true,"state":{"app":{"running":true}}})");
        if (ending.empty())
            host->closeInput();
        else
            host->write(ending);
        // What follows a bad length is never read.
        host->send(R"({"type":"hello","id":2})");
        EXPECT_EQ(host->exitCode(), 0);
        EXPECT_EQ(host->next(std::chrono::milliseconds(100)), std::nullopt);
        EXPECT_EQ(byes, std::vector<std::string>{std::to_string(host->pid())});
    }
}

TEST_F(BridgeHostProcess, InputThatEndsRightAfterAFrameStillGetsItsAnswer) {
    holdName();
    auto host = start();
    // As `printf … | PELMORA chrome-extension://…` does: one frame, then the end of input.
    host->send(R"({"type":"hello","id":1})");
    host->closeInput();
    EXPECT_EQ(host->next(), R"({"id":1,"ok":true,"state":{"app":{"running":true}}})");
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_EQ(byes, std::vector<std::string>{std::to_string(host->pid())});
}

TEST_F(BridgeHostProcess, TheRunningCopyAnswersByIdAndItsPushesReachTheBrowser) {
    holdName();
    answer = [](const AppBus::Fields& fields) -> std::optional<std::string> {
        return R"({"ok":true,"state":{"app":{"running":true}},"seen":)" + fields.at("id") + "}";
    };
    auto host = start();
    host->send(R"({"type":"hello","id":"h"})");
    host->send(R"({"type":"set","key":"idle","value":true,"id":9})");
    // Each answer carries its request's id; two calls in flight may be answered in either order.
    std::vector<std::optional<std::string>> answers{host->next(), host->next()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{
                           R"({"id":"h","ok":true,"seen":1,"state":{"app":{"running":true}}})",
                           R"({"id":9,"ok":true,"seen":2,"state":{"app":{"running":true}}})"}));
    // Numbered in the order the browser sent them; they may reach the copy in either order.
    ASSERT_EQ(requests.size(), 2u);
    std::map<std::string, std::string> bodies;
    for (const auto& request : requests) {
        EXPECT_EQ(request.at("pid"), std::to_string(host->pid()));
        bodies[request.at("id")] = request.at("body");
    }
    EXPECT_EQ(bodies, (std::map<std::string, std::string>{
                          {"1", R"({"id":"h","type":"hello"})"},
                          {"2", R"({"id":9,"key":"idle","type":"set","value":true})"}}));

    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return !pushQuestions.empty();
    }));
    EXPECT_EQ(pushQuestions.front().first.at("pid"), std::to_string(host->pid()));
    EXPECT_EQ(pushQuestions.front().first.at("after"), "");
    pushQuestions.front().second.answer({{"seq", "4"}, {"body", R"({"state":{"app":{"running":true,"v":2}}})"}});
    pushQuestions.pop_front();
    EXPECT_EQ(host->next(), R"({"state":{"app":{"running":true,"v":2}}})");
    // The next question asks for what came after that push.
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return !pushQuestions.empty();
    }));
    EXPECT_EQ(pushQuestions.front().first.at("after"), "4");
}

TEST_F(BridgeHostProcess, ASilentApplicationGivesATimeoutAfterFourSeconds) {
    holdName();
    answer = [](const AppBus::Fields&) { return std::optional<std::string>(); };
    auto host = start();
    const auto started = std::chrono::steady_clock::now();
    host->send(R"({"type":"state","id":1})");
    EXPECT_EQ(host->next(std::chrono::seconds(10)), R"({"error":"timeout","id":1})");
    const auto waited = std::chrono::steady_clock::now() - started;
    // The bus's call timeout is a coarse Qt timer, which may fire up to 5 % early.
    EXPECT_GE(waited, std::chrono::milliseconds(3800));
    EXPECT_LE(waited, std::chrono::milliseconds(6000));
}

TEST_F(BridgeHostProcess, AClosedOutputEndsTheProcessWithoutGoodbye) {
    holdName();
    auto host = start(true, false);
    host->send(R"({"type":"fly","id":1})");
    EXPECT_EQ(host->exitCode(), 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(byes.empty());
}

TEST_F(BridgeHostProcess, TheRealApplicationAnswersItsHostAndRefusesAnotherProgram) {
    std::vector<std::string> env = environment();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    Child application({PELMORA_PROGRAM, "--background"}, env, scratch.path() / "app.log");
    QtAppBus probe(bus.address());
    ASSERT_TRUE(eventually([&] { return probe.held(); })) << "the application took its name";

    auto host = start();
    // The bridge comes up after the panel; ask until it answers as the running copy.
    std::optional<std::string> answer;
    ASSERT_TRUE(eventually(
        [&] {
            host->send(R"({"type":"hello","id":1})");
            answer = host->next(std::chrono::seconds(5));
            return answer && answer->find(R"("running":true)") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << answer.value_or("(nothing)");
    const auto state = ostrel::JSONValue::parse(*answer);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["id"].intOr(0), 1);
    EXPECT_EQ((*state)["ok"].asBool(), true);
    EXPECT_TRUE((*state)["state"]["lid"]["on"].isBool());
    EXPECT_TRUE((*state)["state"]["battery"]["percent"].isNumber());

    // This test is another program of the same user: the bridge takes nothing from it.
    EXPECT_FALSE(probe.call(BridgeNote::request, {{"pid", "1"}, {"id", "1"}, {"body", R"({"type":"hello"})"}, {"browser", ""}},
                            std::chrono::seconds(5)));
    EXPECT_FALSE(probe.call(BridgeNote::push, {{"pid", "1"}, {"after", ""}}, std::chrono::seconds(2)));

    host->closeInput();
    EXPECT_EQ(host->exitCode(), 0);
    application.signal(SIGTERM);
    application.waitForExit();
}

// The application's bridge server on the bus with the real host between it and the browser:
// the choice of a call's tab goes out as a frame, and the extension's answer comes back in one.
TEST_F(BridgeHostProcess, TheServersChoiceOfATabReachesTheExtensionAndItsAnswerComesBack) {
    MemoryDefaults store;
    SettingsDefaults::setStore(&store);
    ManualRunLoop loop;
    MemoryPermissions permissions;
    MemoryAudioHost audio{loop};
    AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", nullptr, {}, &permissions};
    hosts.audio = &audio;
    auto model = std::make_unique<AppModel>(std::move(hosts), false);
    app = std::make_unique<QtAppBus>(bus.address());
    ASSERT_EQ(app->claim(), AppBus::Claim::owned);
    std::set<long> hostPids;
    browser::BridgeServer::Model wiring = model->bridgeModel(*app);
    wiring.ourProgram = [&hostPids](long pid) { return hostPids.contains(pid); };
    auto server = std::make_unique<browser::BridgeServer>(std::move(wiring));
    server->start();

    const std::string select = R"({"select":{"ask":)";
    const std::string sites = R"(,"sites":["meet.google.com","zoom.us/j/"]}})";
    std::vector<std::optional<bool>> results;
    auto choose = [&] {
        results.emplace_back();
        server->selectTab({"meet.google.com", "zoom.us/j/"}, [&, slot = results.size() - 1](bool found) {
            EXPECT_FALSE(results[slot]) << "one answer";
            results[slot] = found;
        });
    };
    auto host = start();
    hostPids.insert(host->pid());
    host->send(R"({"type":"hello","id":1})");
    const auto hello = host->next();
    ASSERT_TRUE(hello && hello->find(R"("running":true)") != std::string::npos) << hello.value_or("(nothing)");

    // Found, and not found: each answer settles its own question.
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found);
        choose();
        const std::string ask = std::to_string(results.size());
        EXPECT_EQ(host->next(), select + ask + sites);
        EXPECT_FALSE(results.back());
        host->send(R"({"type":"selected","ask":)" + ask + R"(,"found":)" + (found ? "true" : "false") + R"(,"id":7})");
        const auto answer = host->next();
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find(R"("id":7)"), std::string::npos) << *answer;
        EXPECT_EQ(results.back(), found);
    }

    // A host killed after the question went out: no once the time is up.
    choose();
    const std::string ask = std::to_string(results.size());
    EXPECT_EQ(host->next(), select + ask + sites);
    ::kill(host->pid(), SIGKILL);
    EXPECT_EQ(host->exitCode(), std::nullopt) << "killed, not ended";
    EXPECT_FALSE(results.back());
    loop.advance(browser::BridgeServer::kSelectTime);
    EXPECT_EQ(results.back(), false);

    server.reset();
    model.reset();
    SettingsDefaults::setStore(nullptr);
}

TEST_F(BridgeHostProcess, FirefoxsCallIsServedAndWhatOnlyLooksLikeItIsRefusedOnStandardError) {
    namespace fs = std::filesystem;
    // The manifest Firefox read, in a folder whose name has spaces, as it passes it: one argument.
    const fs::path folder = scratch.path() / "native messaging hosts";
    fs::create_directories(folder);
    const auto manifest = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    const auto ours = [](const std::string& program) {
        return R"({"name":"com.pelmora.bridge","description":"PELMORA for Linux","path":")" + program +
               R"(","type":"stdio","allowed_extensions":["bridge@pelmora.com"]})";
    };
    const std::string good = manifest("com.pelmora.bridge.json", ours(PELMORA_PROGRAM));
    {
        auto host = std::make_unique<Host>(environment(false), scratch.path() / "firefox.err", true,
                                           std::vector<std::string>{good, "bridge@pelmora.com"});
        host->send(R"({"type":"hello","id":7})");
        EXPECT_EQ(host->next(), R"({"id":7,"state":)" + kOffline + "}");
        host->closeInput();
        EXPECT_EQ(host->exitCode(), 0);
    }
    // Firefox closing the input at once, and a message over the size limit: the session ends
    // quietly, with nothing written.
    {
        auto host = std::make_unique<Host>(environment(false), scratch.path() / "firefox.err", true,
                                           std::vector<std::string>{good, "bridge@pelmora.com"});
        host->closeInput();
        EXPECT_EQ(host->exitCode(), 0);
        EXPECT_EQ(host->next(std::chrono::milliseconds(100)), std::nullopt);
    }
    {
        auto host = std::make_unique<Host>(environment(false), scratch.path() / "firefox.err", true,
                                           std::vector<std::string>{good, "bridge@pelmora.com"});
        const std::uint32_t over = 100'663'297;
        std::string tooLong(4, '\0');
        std::memcpy(tooLong.data(), &over, 4);
        host->write(tooLong + std::string(64, 'x'));
        EXPECT_EQ(host->exitCode(), 0);
        EXPECT_EQ(host->next(std::chrono::milliseconds(100)), std::nullopt);
    }
    const fs::path fifo = folder / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // (arguments, what standard error says) for what only looks like Firefox's call: each ends
    // at once with status 2, before any frame and before the program's other modes (with files to
    // convert and no display, those would end with 1).
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{good, "other@example.com"}, "the extension other@example.com is not allowed in " + good},
        {{manifest("other.json", ours("/usr/bin/env")), "bridge@pelmora.com"}, "names another program (/usr/bin/env)"},
        {{manifest("notes.json", R"({"title":"notes"})"), "bridge@pelmora.com"}, "is not a browser host manifest of PELMORA"},
        {{(folder / "gone.json").string(), "bridge@pelmora.com"}, "cannot read the host manifest " + (folder / "gone.json").string()},
        // A FIFO nothing writes to, where the manifest goes: refused, not waited on.
        {{fifo.string(), "bridge@pelmora.com"}, "cannot read the host manifest " + fifo.string()},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const auto& [rest, said] = refused[i];
        SCOPED_TRACE(said);
        const fs::path log = scratch.path() / ("refused-" + std::to_string(i) + ".err");
        auto host = std::make_unique<Host>(environment(false), log, true, rest);
        host->send(R"({"type":"hello","id":1})");
        EXPECT_EQ(host->exitCode(), 2);
        EXPECT_EQ(host->next(std::chrono::milliseconds(100)), std::nullopt);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("PELMORA: "), std::string::npos) << text;
        EXPECT_NE(text.find(said), std::string::npos) << text;
    }
}
