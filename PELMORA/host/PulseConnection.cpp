// SPDX-License-Identifier: MIT
#include "host/PulseConnection.h"

namespace pelmora {

PulseConnection::PulseConnection(std::string address, std::string name)
    : server(std::move(address)), clientName(std::move(name)) {
    loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
}

PulseConnection::~PulseConnection() {
    if (!loop)
        return;
    {
        PulseLoopLock lock(loop);
        dropContext();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void PulseConnection::dropContext() {
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    ready = false;
}

bool PulseConnection::good() const { return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

void PulseConnection::track(pa_operation* operation) {
    if (operation)
        operations.push_back(operation);
    else
        --pending;
}

void PulseConnection::answered() {
    --pending;
    pa_threaded_mainloop_signal(loop, 0);
}

void PulseConnection::onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto& connection = *static_cast<PulseConnection*>(userdata);
    connection.timedOut = true;
    pa_threaded_mainloop_signal(connection.loop, 0);
}

bool PulseConnection::waitUntil(const std::function<bool()>& done) {
    timedOut = false;
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(answerTime).count();
    pa_time_event* deadline =
        context ? pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(limit), &PulseConnection::onDeadline, this)
                : nullptr;
    while (!done() && !timedOut && good())
        pa_threaded_mainloop_wait(loop);
    if (deadline)
        pa_threaded_mainloop_get_api(loop)->time_free(deadline);
    const bool finished = done();
    for (pa_operation* operation : operations) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations.clear();
    return finished;
}

bool PulseConnection::connectLocked() {
    if (!loop)
        return false;
    if (context && ready && pa_context_get_state(context) == PA_CONTEXT_READY)
        return true;
    dropContext();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.c_str());
    if (!context)
        return false;
    pa_context_set_state_callback(context, &PulseConnection::onContextState, this);
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    if (!waitUntil([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        dropContext();
        return false;
    }
    ready = true;
    if (onReady)
        onReady();
    return ready;
}

int PulseConnection::error() const { return context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED; }

void PulseConnection::onContextState(pa_context* context, void* userdata) {
    auto& connection = *static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state) && connection.ready && context == connection.context) {
        connection.ready = false;
        if (connection.onLost)
            connection.onLost();
    }
    pa_threaded_mainloop_signal(connection.loop, 0);
}

} // namespace pelmora
