// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmora {

// The application's own name on the session bus. The process that holds it is the running
// copy; other processes of the same person reach it by posting named notifications to it.
// Main thread only; handlers run on the main thread.
class AppBus {
public:
    // The well-known name and where the running copy answers.
    static constexpr std::string_view kName = "com.pelmora.menu";
    static constexpr std::string_view kPath = "/com/pelmora/menu";
    static constexpr std::string_view kInterface = "com.pelmora.menu";
    // The notification that hands the running copy one "pelmora:" link.
    static constexpr std::string_view kOpenLink = "com.pelmora.menu.open";

    enum class Claim {
        owned,       // this process holds the name now
        taken,       // another process holds it
        unavailable, // no session bus; nobody can be asked
    };

    using Handler = std::function<void(const std::string& object)>;

    // Named texts carried by a call and by its answer.
    using Fields = std::map<std::string, std::string>;

    // The one answer to a call. A call that is never answered (every copy of its Reply
    // gone, or decline()) gets an error, so the caller never waits on nothing.
    class Reply {
    public:
        using Send = std::function<void(const std::optional<Fields>&)>;
        explicit Reply(Send send, std::optional<long> caller = std::nullopt)
            : m_state(std::make_shared<State>(std::move(send))), m_caller(caller) {}
        // The calling process as the bus knows it; none when the bus could not tell.
        std::optional<long> caller() const { return m_caller; }
        // The first answer or refusal is sent; later ones do nothing.
        void answer(const Fields& fields) const { m_state->send(fields); }
        void decline() const { m_state->send(std::nullopt); }
        bool sent() const { return m_state->done; }
        // Runs `heard` once, on the main thread, if the caller goes away (its connection closed)
        // before it was answered; no answer can reach it then.
        void whenCallerGone(std::function<void()> heard) const { m_state->gone = std::move(heard); }
        // For the bus: the caller went away. Neither keeps the call alive.
        void callerGone() const { m_state->leave(); }
        std::function<void()> callerGoneSignal() const {
            return [state = std::weak_ptr<State>(m_state)] {
                if (const auto alive = state.lock())
                    alive->leave();
            };
        }

    private:
        struct State {
            explicit State(Send s) : sender(std::move(s)) {}
            ~State() {
                if (!done && sender)
                    sender(std::nullopt);
            }
            State(const State&) = delete;
            State& operator=(const State&) = delete;
            void send(const std::optional<Fields>& fields) {
                if (done)
                    return;
                done = true;
                gone = nullptr;
                if (sender)
                    sender(fields);
            }
            void leave() {
                if (done)
                    return;
                done = true;
                if (const auto heard = std::exchange(gone, nullptr))
                    heard();
            }
            Send sender;
            std::function<void()> gone;
            bool done = false;
        };
        std::shared_ptr<State> m_state;
        std::optional<long> m_caller;
    };
    using CallHandler = std::function<void(const Fields& fields, Reply reply)>;

    // Most a call may carry, keys and values together; larger calls are refused unread.
    static constexpr std::size_t kCallBytesLimit = 256 * 1024;
    static constexpr std::size_t kCallFieldsLimit = 32;
    // A file name with a control character (a line break among them) is never passed on: the
    // files of a call are one a line.
    static constexpr std::string_view kControlInFileName =
        "A file name holds a control character; nothing was opened.";
    static bool controlCharacterIn(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7f)
                return true;
            // U+0080 to U+009F.
            if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x9F)
                return true;
        }
        return false;
    }

    virtual ~AppBus() = default;

    // Tries once to take the name, never waiting in line for it, so of two copies started
    // together exactly one owns it. Later calls give the first answer again.
    virtual Claim claim() = 0;
    // Whether a process of this same user holds the name now (this one included).
    virtual bool held() = 0;
    // Hands a notification to the holder of the name; true once the holder took it.
    // Waits a bounded time; never starts a program to answer.
    virtual bool post(std::string_view name, std::string_view object) = 0;
    // Runs the handler for each notification of that name that reaches this process while
    // it holds the name. Only notifications from processes of this same user arrive.
    virtual int observe(std::string name, Handler handler) = 0;
    // Unknown ids are ignored.
    virtual void unobserve(int id) = 0;

    // Calls the holder of the name with the fields and waits up to the limit for its answer.
    // None when nobody holds the name, the holder is another user's process, it refused,
    // went away before answering, or the limit passed. Never starts a program to answer.
    virtual std::optional<Fields> call(std::string_view name, const Fields& fields,
                                       std::chrono::milliseconds limit) = 0;
    // Handles the calls of that name that reach this process while it holds the name, from
    // processes of this same user only. A call that no handler takes is refused at once; a
    // later handler of the same name replaces an earlier one.
    virtual int answer(std::string name, CallHandler handler) = 0;
    // Unknown ids are ignored.
    virtual void unanswer(int id) = 0;
};

} // namespace pelmora
