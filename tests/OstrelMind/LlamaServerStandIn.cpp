// SPDX-License-Identifier: MIT
// A stand-in for llama-server in the local model tests, built under that very name: it takes the
// runtime's argument vector, reads its key from the key file, wants "Authorization: Bearer <key>"
// on every call, answers GET /health with 200 once "loaded", streams chat completions under /v1
// and fills code at /infill. The "model file" is a JSON script of how it behaves; it records
// every launch and request beside that file. It listens on 127.0.0.1 only and ends by itself
// after two minutes at most.

#include <OstrelCore/JSONValue.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void append(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

std::size_t lineCount(const std::string& path)
{
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

std::string chunk(const JSONValue& delta, const JSONValue& finish)
{
    JSONValue body = JSONObject{
        {"object", "chat.completion.chunk"},
        {"choices", JSONArray{JSONObject{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}},
    };
    return "data: " + body.text() + "\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    ::alarm(120);
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool shaped = args.size() == 17 && args[0] == "-m" && args[2] == "--host" && args[3] == "127.0.0.1" &&
                        args[4] == "--port" && args[6] == "-c" && args[8] == "-ngl" && args[10] == "--jinja" &&
                        args[11] == "-np" && args[12] == "1" && args[13] == "--api-key-file" &&
                        args[15] == "--no-webui" && args[16] == "--no-slots";
    if (!shaped) {
        std::cerr << "error: unexpected arguments" << std::endl;
        return 2;
    }
    const std::string modelPath = args[1];
    const int port = std::stoi(args[5]);
    std::string key = readFile(args[14]);
    if (key.empty()) {
        std::cerr << "error: empty API key file" << std::endl;
        return 2;
    }

    std::cout << "main: loading model from " << modelPath << std::endl;
    auto parsed = JSONValue::parse(readFile(modelPath));
    if (!parsed.ok() || !parsed->isObject()) {
        std::cerr << "error: failed to load model '" << modelPath << "'" << std::endl;
        return 1;
    }
    const JSONValue script = *parsed;
    // Signals are settled before the launch is recorded, which tests take as the sign of life.
    const bool ignoreTerm = script["ignoreTerm"].boolOr(false);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    else
        pthread_sigmask(SIG_BLOCK, &term, nullptr);

    const std::string launches = modelPath + ".launches";
    const std::string requests = modelPath + ".requests";
    const std::size_t earlier = lineCount(launches);
    append(launches, std::to_string(port) + " " + std::to_string(::getpid()));

    if (const std::string* message = script["exitWhileLoading"].asString()) {
        std::cerr << *message << std::flush;
        return 1;
    }
    if (static_cast<std::int64_t>(earlier) < script["clashes"].intOr(0)) {
        std::cerr << "couldn't bind HTTP server socket, hostname: 127.0.0.1, port: " << port
                  << ": Address already in use" << std::endl;
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto loading = std::chrono::milliseconds(script["loadingMs"].intOr(0));
    const bool neverReady = script["neverReady"].boolOr(false);
    std::mutex recordLock;

    httplib::Server server;
    auto authorised = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Bearer " + key)
            return true;
        response.status = 401;
        response.set_content(R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                             "application/json");
        return false;
    };
    auto record = [&](const httplib::Request& request) {
        std::lock_guard lock(recordLock);
        append(requests, JSONValue(JSONObject{{"path", request.path}, {"body", request.body}}).text());
    };

    server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
        if (!authorised(request, response))
            return;
        if (neverReady || std::chrono::steady_clock::now() - started < loading) {
            response.status = 503;
            response.set_content(R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
                                 "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });

    server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        if (!authorised(request, response))
            return;
        record(request);
        auto body = JSONValue::parse(request.body);
        if (!body.ok()) {
            response.status = 400;
            response.set_content(R"({"error":{"code":400,"message":"bad JSON"}})", "application/json");
            return;
        }
        std::string stream;
        stream += chunk(JSONObject{{"role", "assistant"}, {"content", nullptr}}, nullptr);
        JSONArray pieces{JSONValue("Hello"), JSONValue(" there")};
        if (const JSONArray* scripted = script["reply"].asArray())
            pieces = *scripted;
        for (const auto& piece : pieces)
            stream += chunk(JSONObject{{"content", piece}}, nullptr);
        stream += chunk(JSONObject{}, "stop");
        if ((*body)["stream_options"]["include_usage"].boolOr(false))
            stream += "data: " +
                      JSONValue(JSONObject{{"choices", JSONArray{}},
                                           {"usage", JSONObject{{"prompt_tokens", 12}, {"completion_tokens", 2}}}})
                          .text() +
                      "\n\n";
        stream += "data: [DONE]\n\n";
        response.set_content(stream, "text/event-stream");
    });

    server.Post("/infill", [&](const httplib::Request& request, httplib::Response& response) {
        if (!authorised(request, response))
            return;
        record(request);
        response.status = static_cast<int>(script["infillStatus"].intOr(200));
        if (const std::string* raw = script["infillBody"].asString()) {
            response.set_content(*raw, "application/json");
            return;
        }
        response.set_content(R"({"content":"  return a + b;\n","stop":true})", "application/json");
    });

    if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "couldn't bind HTTP server socket, hostname: 127.0.0.1, port: " << port
                  << ": Address already in use" << std::endl;
        return 1;
    }
    std::atomic<bool> listenEnded = false;
    std::thread ending;
    if (!ignoreTerm)
        ending = std::thread([&] {
            int signal = 0;
            sigwait(&term, &signal);
            std::cerr << "srv: received SIGTERM, shutting down" << std::endl;
            // A stop before the server runs would be lost: a term right after the launch is
            // recorded would then leave it serving until killed.
            while (!server.is_running() && !listenEnded)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server.stop();
        });
    std::cerr << "main: server is listening on http://127.0.0.1:" << port << std::endl;
    server.listen_after_bind();
    listenEnded = true;
    if (ending.joinable())
        ending.join();
    return 0;
}
