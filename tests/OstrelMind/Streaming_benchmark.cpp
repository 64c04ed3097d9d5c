// SPDX-License-Identifier: MIT
// Feeds a 50 MB recorded stream of each provider through its parser, and through the whole
// client (transport, wire, parser) from a loopback server in a child process, so that the CPU
// time measured here is the client's alone.
//
// Counters: events_per_s (wall clock), cpu_ms_per_MB (this process's CPU time per MB of body),
// core_pct_at_500tps (the share of one core the client needs at 500 tokens per second, one token
// per event, the event size of the recording).

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/AnthropicStreamParser.h>
#include <OstrelMind/OpenAICompatibleBackend.h>
#include <OstrelMind/OpenAIStreamParser.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

constexpr std::size_t targetBytes = 50u * 1000 * 1000;

const char* const words[] = {"The", " quick", " brown", " fox", " jumps", " over", " the", " lazy", " dog", ".",
                             " Ünïcödé", " text", " with", " \\\"quotes\\\"", " and", "\\n", " tabs\\t", " 42", ",", " done"};

struct Recording {
    std::string body;
    std::size_t events = 0; // text events the parser gives
};

Recording anthropicRecording()
{
    Recording r;
    r.body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_bench\",\"type\":\"message\","
             "\"role\":\"assistant\",\"content\":[],\"model\":\"claude-sonnet-5-5\",\"usage\":{\"input_tokens\":1200,"
             "\"output_tokens\":1}}}\n\nevent: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
             "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
    for (std::size_t i = 0; r.body.size() < targetBytes; ++i, ++r.events)
        r.body += std::string("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                              "\"delta\":{\"type\":\"text_delta\",\"text\":\"") +
                  words[i % std::size(words)] + "\"}}\n\n";
    r.body += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
              "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
              "\"usage\":{\"output_tokens\":" + std::to_string(r.events) + "}}\n\n"
              "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return r;
}

Recording openAIRecording()
{
    Recording r;
    for (std::size_t i = 0; r.body.size() < targetBytes; ++i, ++r.events)
        r.body += std::string("data: {\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion.chunk\",\"created\":1760000000,"
                              "\"model\":\"gpt-6.1-sol\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"") +
                  words[i % std::size(words)] + "\"},\"finish_reason\":null}]}\n\n";
    r.body += "data: {\"id\":\"chatcmpl-bench\",\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
              "data: {\"id\":\"chatcmpl-bench\",\"choices\":[],\"usage\":{\"prompt_tokens\":1200,\"completion_tokens\":" +
              std::to_string(r.events) + "}}\n\ndata: [DONE]\n\n";
    return r;
}

const Recording& anthropic()
{
    static const Recording r = anthropicRecording();
    return r;
}
const Recording& openAI()
{
    static const Recording r = openAIRecording();
    return r;
}

std::vector<std::string> payloads(const std::string& body)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(body.data() + start, end - start);
        if (line.starts_with("data: ") && line != "data: [DONE]")
            out.emplace_back(line.substr(6));
    }
    return out;
}

double processCPUSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int serverPort = 0;
pid_t serverPid = -1;

// The loopback provider runs in a child process so its CPU time is not counted here. It sends
// each recording in pieces of the size the path names: /anthropic/256 sends 256-byte pieces.
void startServer()
{
    (void)anthropic();
    (void)openAI();
    int ports[2];
    if (pipe(ports) != 0)
        std::abort();
    serverPid = fork();
    if (serverPid == 0) {
        close(ports[0]);
        httplib::Server server;
        auto serve = [&](const Recording& recording) {
            return [&recording](const httplib::Request& request, httplib::Response& response) {
                const std::size_t piece = std::stoul(request.matches[1]);
                response.set_chunked_content_provider("text/event-stream", [&recording, piece](std::size_t, httplib::DataSink& sink) {
                    for (std::size_t at = 0; at < recording.body.size(); at += piece)
                        if (!sink.write(recording.body.data() + at, std::min(piece, recording.body.size() - at)))
                            return false;
                    sink.done();
                    return true;
                });
            };
        };
        server.Post(R"(/anthropic/(\d+)/v1/messages)", serve(anthropic()));
        server.Post(R"(/openai/(\d+)/v1/chat/completions)", serve(openAI()));
        int port = server.bind_to_any_port("127.0.0.1");
        if (write(ports[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(ports[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(ports[1]);
    if (read(ports[0], &serverPort, sizeof serverPort) != sizeof serverPort)
        std::abort();
    close(ports[0]);
}

void stopServer()
{
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
    }
}

std::string base(const char* provider, std::int64_t piece)
{
    return "http://127.0.0.1:" + std::to_string(serverPort) + "/" + provider + "/" + std::to_string(piece);
}

void report(benchmark::State& state, const Recording& recording, std::size_t events, double wall, double cpu)
{
    const double megabytes = static_cast<double>(recording.body.size()) / 1e6;
    const double bytesPerEvent = static_cast<double>(recording.body.size()) / static_cast<double>(recording.events);
    const double cpuPerMB = cpu / megabytes;
    state.counters["events_per_s"] = static_cast<double>(events) / wall;
    state.counters["cpu_ms_per_MB"] = cpuPerMB * 1000;
    state.counters["core_pct_at_500tps"] = cpuPerMB * (500 * bytesPerEvent / 1e6) * 100;
    state.counters["MB"] = megabytes;
}

template <typename Parser>
void parseOnly(benchmark::State& state, const Recording& recording)
{
    const auto lines = payloads(recording.body);
    std::size_t events = 0;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = processCPUSeconds();
        Parser parser;
        events = 0;
        for (const auto& line : lines)
            events += parser.feed(line).value().size();
        events += parser.finish().size();
        cpu += processCPUSeconds() - cpuStarted;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    report(state, recording, events, wall / iterations, cpu / iterations);
}

void BM_AnthropicParser(benchmark::State& state) { parseOnly<AnthropicStreamParser>(state, anthropic()); }
void BM_OpenAIParser(benchmark::State& state) { parseOnly<OpenAIStreamParser>(state, openAI()); }

// The transport and the wire alone: every line of the body, nothing parsed.
void BM_TransportLines(benchmark::State& state)
{
    URLSessionTransport transport;
    std::size_t lines = 0;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = processCPUSeconds();
        base::HttpRequest request(base("openai", state.range(0)) + "/v1/chat/completions", base::HttpMethod::post);
        auto opened = Wire::open(request, transport);
        if (!opened)
            state.SkipWithError(opened.error().description().c_str());
        lines = 0;
        while (opened && opened->next())
            ++lines;
        cpu += processCPUSeconds() - cpuStarted;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    report(state, openAI(), lines, wall / iterations, cpu / iterations);
}

void chatThrough(benchmark::State& state, const ModelBackend& backend, const Recording& recording)
{
    ChatRequest request;
    request.messages = {ChatMessage::user("Tell me a long story.")};
    request.maxTokens = 4096;
    std::size_t events = 0;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = processCPUSeconds();
        auto stream = backend.chat(request, "bench");
        events = 0;
        while (stream.next())
            ++events;
        if (auto outcome = stream.outcome(); !outcome)
            state.SkipWithError(outcome.error().description().c_str());
        cpu += processCPUSeconds() - cpuStarted;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    report(state, recording, events, wall / iterations, cpu / iterations);
}

void BM_AnthropicChat(benchmark::State& state)
{
    AnthropicBackend backend("anthropic", base("anthropic", state.range(0)), [] { return std::optional<std::string>("k"); },
                             {}, std::make_shared<URLSessionTransport>());
    chatThrough(state, backend, anthropic());
}

void BM_OpenAIChat(benchmark::State& state)
{
    OpenAICompatibleBackend backend("openai", base("openai", state.range(0)) + "/v1",
                                    [] { return std::optional<std::string>("k"); }, {},
                                    OpenAICompatibleBackend::Features::standard(), {}, true,
                                    std::make_shared<URLSessionTransport>());
    chatThrough(state, backend, openAI());
}

} // namespace

BENCHMARK(BM_AnthropicParser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAIParser)->Unit(benchmark::kMillisecond)->Iterations(3);
// Pieces of 16 KiB (a fast link delivering in bulk) and of 128 bytes (about one event per read,
// as a stream arriving at reading pace does).
BENCHMARK(BM_TransportLines)->Arg(16384)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnthropicChat)->Arg(16384)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenAIChat)->Arg(16384)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    startServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServer();
    return 0;
}
