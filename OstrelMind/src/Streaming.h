// SPDX-License-Identifier: MIT
#pragma once

#include "Support.h"

#include <OstrelMind/ChatModel.h>
#include <OstrelMind/Wire.h>

#include <OstrelCore/EventStream.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

using ChatSink = EventSink<ChatEvent>;

inline EventStream<ChatEvent> failedStream(OstrelError error)
{
    auto [stream, sink] = EventStream<ChatEvent>::make();
    sink.finish(std::move(error));
    return std::move(stream);
}

// Runs one streamed chat on a thread of its own: opens the reply through the wire (with the
// caller's retry pacing) and hands each body line to the reader, whose
//   Result<bool> line(std::string_view, ChatSink&)
// pushes events and answers whether to read on, and whose
//   std::vector<ChatEvent> finish()
// gives the closing events once the reading ended well. Any failure ends the stream as it is;
// stopping the stream stops the download.
template <typename Reader>
EventStream<ChatEvent> streamLines(base::HttpRequest request, std::shared_ptr<const HTTPTransport> transport,
                                   std::stop_token linked, Reader reader)
{
    return EventStream<ChatEvent>::start(
        [request = std::move(request), transport = std::move(transport), pacing = Wire::current(),
         reader = std::move(reader)](ChatSink& sink) mutable {
            Wire::Binding binding(pacing);
            auto fail = [&](const OstrelError& error) { sink.finish(withoutSentKey(error, request)); };
            auto lines = Wire::open(request, *transport, sink.stopToken());
            if (!lines) {
                fail(lines.error());
                return;
            }
            bool readOn = true;
            while (readOn) {
                auto line = lines->next();
                if (!line)
                    break;
                auto more = reader.line(*line, sink);
                if (!more) {
                    fail(more.error());
                    return;
                }
                readOn = *more;
            }
            if (readOn) {
                // The body ended by itself: well, or with the error that broke it.
                if (auto outcome = lines->outcome(); !outcome) {
                    fail(outcome.error());
                    return;
                }
            }
            lines->cancel(); // nothing more is read; the download stops here
            for (auto& event : reader.finish())
                if (!sink.push(std::move(event)))
                    return;
            sink.finish();
        },
        linked);
}

} // namespace ostrel
