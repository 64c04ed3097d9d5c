// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

// Reads a list of files on worker threads and hands what each yields to the calling thread in
// the list's order, batch by batch, so the caller sees exactly what one thread reading the files
// one after another would. Memory stays bounded whatever the files' sizes: a worker that has
// handed over `batchesAhead` batches not yet taken in waits until the caller takes one. Waking a
// thread is dear, so a thread is woken only when it can go on, and the items of a batch are
// freed by the worker that made them (while it is still at work).
template <typename Item>
class ReadPool {
public:
    struct Limits {
        unsigned workers = 1;
        std::size_t batchBytes = 512u << 10; // a batch is handed over once its items are this large
        std::size_t batchesAhead = 2;        // per worker, handed over and not yet taken in
    };

private:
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
        bool waiting = false;
        std::size_t ahead = 0;                // batches handed over and not yet taken in
        std::vector<std::vector<Item>> spent; // taken in by the caller, to be freed here
        bool gone = false;                    // out of files: the caller frees what it takes in
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable ownerWake;
        std::vector<Slot> slots;
        std::unique_ptr<Worker[]> workers;
        unsigned workerCount = 0;
        std::size_t batchesAhead = 1;
        std::size_t next = 0;
        std::size_t head = 0;
        bool ownerWaiting = false;
        bool stop = false;
        std::exception_ptr failure;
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
                    while (!m_shared.stop && self.ahead >= m_shared.batchesAhead) {
                        self.waiting = true;
                        self.wake.wait(lock);
                        self.waiting = false;
                    }
                    if (!m_shared.stop) {
                        slot.batches.push_back({std::move(m_items), m_worker});
                        ++self.ahead;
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
        shared.batchesAhead = std::max<std::size_t>(1, limits.batchesAhead);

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
                std::vector<std::vector<Item>> spent;
                {
                    std::lock_guard lock(shared.mutex);
                    if (shared.stop || shared.next >= files) {
                        shared.workers[worker].gone = true;
                        spent.swap(shared.workers[worker].spent);
                        return;
                    }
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
        std::vector<Item> taken; // a batch taken in whose worker is gone, freed here
        for (std::size_t file = 0; file < files; ++file) {
            Slot& slot = shared.slots[file];
            {
                std::lock_guard lock(shared.mutex);
                shared.head = file;
            }
            while (true) {
                Worker* wake = nullptr;
                {
                    std::unique_lock lock(shared.mutex);
                    if (!batch.items.empty()) {
                        Worker& maker = shared.workers[batch.worker];
                        if (maker.gone)
                            taken = std::exchange(batch.items, {});
                        else
                            maker.spent.push_back(std::exchange(batch.items, {}));
                    }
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
                    Worker& maker = shared.workers[batch.worker];
                    --maker.ahead;
                    if (maker.waiting) {
                        maker.waiting = false;
                        wake = &maker;
                    }
                }
                if (wake)
                    wake->wake.notify_one();
                taken = {};
                consume(file, batch.items);
            }
            finish(file);
        }
    }
};

} // namespace pelmora
