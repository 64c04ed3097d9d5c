// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

    enum class Claim {
        owned,       // this process holds the name now
        taken,       // another process holds it
        unavailable, // no session bus; nobody can be asked
    };

    using Handler = std::function<void(const std::string& object)>;

    virtual ~AppBus() = default;

    // Tries once to take the name, never waiting in line for it, so of two copies started
    // together exactly one owns it. Later calls give the first answer again.
    virtual Claim claim() = 0;
    // Hands a notification to the holder of the name; true once the holder took it.
    // Waits a bounded time; never starts a program to answer.
    virtual bool post(std::string_view name, std::string_view object) = 0;
    // Runs the handler for each notification of that name that reaches this process while
    // it holds the name. Only notifications from processes of this same user arrive.
    virtual int observe(std::string name, Handler handler) = 0;
    // Unknown ids are ignored.
    virtual void unobserve(int id) = 0;
};

} // namespace pelmora
