// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

// Reads a list of files on worker threads and hands what each yields to the calling thread in
// the list's order, batch by batch, so the caller sees exactly what one thread reading the files
// one after another would. Memory stays bounded whatever the files' sizes: a worker hands over
// full batches and waits while too many are held, except for the file the caller is at, which
// may always have two batches waiting (so the caller is never left waiting on a worker that
// waits on it). Waking a thread is dear, so only the thread that can go on is woken, and the
// items of a batch are freed by the worker that made them.
template <typename Item>
class ReadPool {
public:
    struct Limits {
        unsigned workers = 1;
        std::size_t batchBytes = 512u << 10; // a batch is handed over once its items are this large
        std::size_t heldBatches = 8;         // batches handed over and not yet taken, all files together
    };

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    struct Batch {
        std::vector<Item> items;
        unsigned worker = 0;
    };
    struct Slot {
        std::deque<Batch> batches;
        bool done = false;
    };
    struct Worker {
        std::condition_variable wake;
        std::size_t waitsWith = kNone; // the file whose batch it waits to hand over
        std::vector<std::vector<Item>> spent; // taken in by the caller, to be freed here
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable ownerWake;
        std::vector<Slot> slots;
        std::unique_ptr<Worker[]> workers;
        unsigned workerCount = 0;
        std::size_t next = 0;
        std::size_t head = 0;
        std::size_t held = 0;
        std::size_t heldBatches = 0;
        bool ownerWaiting = false;
        bool stop = false;
        std::exception_ptr failure;

        bool mayHandOver(std::size_t file) const {
            return stop || held < heldBatches || (file == head && slots[file].batches.size() < 2);
        }
        // Wakes the workers that can go on now (called with the mutex held): the one at the
        // caller's file, and the one with the earliest file when a batch may be handed over.
        void wakeWorkers() {
            Worker* first = nullptr;
            for (unsigned w = 0; w < workerCount; ++w) {
                Worker& worker = workers[w];
                if (worker.waitsWith == kNone)
                    continue;
                if (worker.waitsWith == head && mayHandOver(head)) {
                    worker.waitsWith = kNone;
                    worker.wake.notify_one();
                } else if (!first || worker.waitsWith < first->waitsWith) {
                    first = &worker;
                }
            }
            if (first && held < heldBatches) {
                first->waitsWith = kNone;
                first->wake.notify_one();
            }
        }
    };

public:
    // Collects one file's items on a worker.
    class Sink {
    public:
        void add(Item item, std::size_t bytes) {
            m_items.push_back(std::move(item));
            m_bytes += bytes;
            if (m_bytes >= m_batchBytes)
                handOver(false);
        }

    private:
        friend class ReadPool;
        Sink(Shared& shared, std::size_t file, unsigned worker, std::size_t batchBytes)
            : m_shared(shared), m_file(file), m_worker(worker), m_batchBytes(batchBytes) {}

        void handOver(bool last) {
            bool wakeOwner = false;
            std::vector<std::vector<Item>> spent;
            {
                std::unique_lock lock(m_shared.mutex);
                Worker& self = m_shared.workers[m_worker];
                spent.swap(self.spent);
                Slot& slot = m_shared.slots[m_file];
                if (!m_items.empty()) {
                    while (!m_shared.mayHandOver(m_file)) {
                        self.waitsWith = m_file;
                        self.wake.wait(lock);
                        self.waitsWith = kNone;
                    }
                    if (!m_shared.stop) {
                        slot.batches.push_back({std::move(m_items), m_worker});
                        ++m_shared.held;
                    }
                }
                if (last)
                    slot.done = true;
                wakeOwner = m_shared.ownerWaiting && m_file == m_shared.head;
            }
            if (wakeOwner)
                m_shared.ownerWake.notify_one();
            m_items = {};
            m_bytes = 0;
        }

        Shared& m_shared;
        std::size_t m_file;
        unsigned m_worker;
        std::size_t m_batchBytes;
        std::vector<Item> m_items;
        std::size_t m_bytes = 0;
    };

    // produce(file, worker, sink) runs on a worker (worker numbers count from 0, one per
    // thread); consume(file, items) and finish(file) run on the calling thread, in order.
    using Produce = std::function<void(std::size_t file, unsigned worker, Sink& sink)>;
    using Consume = std::function<void(std::size_t file, const std::vector<Item>& items)>;
    using Finish = std::function<void(std::size_t file)>;

    static void run(std::size_t files, const Limits& limits, const Produce& produce, const Consume& consume,
                    const Finish& finish) {
        Shared shared;
        shared.slots.resize(files);
        shared.workerCount = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, limits.workers), files));
        shared.workers = std::make_unique<Worker[]>(shared.workerCount);
        shared.heldBatches = std::max<std::size_t>(1, limits.heldBatches);

        auto stopAll = [&] {
            // Called with the mutex held; whoever waits must see the stop.
            shared.stop = true;
            for (unsigned w = 0; w < shared.workerCount; ++w)
                shared.workers[w].wake.notify_one();
            shared.ownerWake.notify_one();
        };

        auto work = [&](unsigned worker) {
            while (true) {
                std::size_t file = 0;
                {
                    std::lock_guard lock(shared.mutex);
                    if (shared.stop || shared.next >= files)
                        return;
                    file = shared.next++;
                }
                Sink sink(shared, file, worker, limits.batchBytes);
                try {
                    produce(file, worker, sink);
                    sink.handOver(true);
                } catch (...) {
                    std::lock_guard lock(shared.mutex);
                    if (!shared.failure)
                        shared.failure = std::current_exception();
                    stopAll();
                    return;
                }
            }
        };

        std::vector<std::thread> threads;
        // Whatever way this ends, the workers are told to stop and are waited for.
        struct Joiner {
            Shared& shared;
            std::vector<std::thread>& threads;
            const decltype(stopAll)& stop;
            ~Joiner() {
                {
                    std::lock_guard lock(shared.mutex);
                    stop();
                }
                for (auto& thread : threads)
                    thread.join();
            }
        } joiner{shared, threads, stopAll};
        threads.reserve(shared.workerCount);
        for (unsigned w = 0; w < shared.workerCount; ++w)
            threads.emplace_back(work, w);

        Batch batch;
        for (std::size_t file = 0; file < files; ++file) {
            Slot& slot = shared.slots[file];
            {
                std::lock_guard lock(shared.mutex);
                shared.head = file;
                shared.wakeWorkers();
            }
            while (true) {
                {
                    std::unique_lock lock(shared.mutex);
                    if (!batch.items.empty())
                        shared.workers[batch.worker].spent.push_back(std::move(batch.items));
                    while (!shared.stop && slot.batches.empty() && !slot.done) {
                        shared.ownerWaiting = true;
                        shared.ownerWake.wait(lock);
                        shared.ownerWaiting = false;
                    }
                    if (shared.stop) {
                        if (shared.failure)
                            std::rethrow_exception(shared.failure);
                        return;
                    }
                    if (slot.batches.empty())
                        break;
                    batch = std::move(slot.batches.front());
                    slot.batches.pop_front();
                    --shared.held;
                    shared.wakeWorkers();
                }
                consume(file, batch.items);
            }
            finish(file);
        }
    }
};

} // namespace pelmora
