// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <future>
#include <memory>
#include <type_traits>

namespace pelmora {

// Runs the work on the main loop and waits for its result; inline when there is no loop. Work
// abandoned by its caller's deadline keeps the caller's thread parked here until the loop has run
// it, so whatever the work refers to outlives it. Never call this on the main thread itself.
template <typename Work> auto onMainThread(RunLoop* main, Work work) -> decltype(work()) {
    using R = decltype(work());
    if (!main)
        return work();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    main->post([promise, &work] {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

} // namespace pelmora
