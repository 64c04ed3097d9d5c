// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as one message from the browser extension. The first byte says
// whether a running copy is on the bus (it then echoes what it is sent); the rest is the frame's
// payload. A message that is no object with a text "type" gets no answer; any other gets at most
// one, written as one whole frame of a JSON object that carries the message's id.
#include "browser/BridgeHost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

using namespace pelmora;
using namespace pelmora::browser;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

void check(bool good)
{
    if (!good)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool running = (data[0] & 1) != 0;
    const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    HostLinks::Clock::time_point clock{};
    std::vector<std::string> frames;
    std::deque<std::function<void()>> posted;
    HostLinks links;
    links.running = [running] { return running; };
    links.call = [running](std::string_view, const HostLinks::Fields& fields,
                           std::chrono::milliseconds) -> std::optional<HostLinks::Fields> {
        if (!running)
            return std::nullopt;
        const auto body = fields.find("body");
        return HostLinks::Fields{{"body", body == fields.end() ? std::string() : body->second}};
    };
    links.launch = [] {};
    links.now = [&clock] { return clock; };
    links.sleepUntil = [&clock](HostLinks::Clock::time_point when) { clock = std::max(clock, when); };
    const auto files = [](const JSONObject&) { return JSONObject{{"ok", JSONValue(true)}}; };
    links.save = files;
    links.shelf = files;
    links.reveal = files;
    links.spawn = [](std::function<void()> work) { work(); };
    links.post = [&posted](std::function<void()> task) { posted.push_back(std::move(task)); };
    links.write = [&frames](std::string_view frame) {
        frames.emplace_back(frame);
        return true;
    };

    HostSession session("1", "Chromium", links);
    session.handle(payload);
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.pop_front();
        task();
    }
    bool allAnswered = false;
    session.whenAnswered([&allAnswered] { allAnswered = true; });
    check(allAnswered);

    const auto parsed = JSONValue::parse(payload);
    const JSONObject* message = parsed && parsed->isObject() ? parsed->asObject() : nullptr;
    const JSONValue* type = message ? message->find("type") : nullptr;
    if (!type || !type->isString()) {
        check(frames.empty());
        return 0;
    }
    check(frames.size() <= 1);
    for (const std::string& frame : frames) {
        std::uint32_t length = 0;
        check(frame.size() >= sizeof length);
        std::memcpy(&length, frame.data(), sizeof length);
        check(length == frame.size() - sizeof length && length <= HostSession::kMaxAnswer);
        const auto answer = JSONValue::parse(std::string_view(frame).substr(sizeof length));
        check(answer && answer->isObject());
        const JSONValue* id = message->find("id");
        const JSONValue* answeredId = answer->asObject()->find("id");
        check((id == nullptr) == (answeredId == nullptr));
        if (id)
            check(*id == *answeredId);
    }
    return 0;
}
