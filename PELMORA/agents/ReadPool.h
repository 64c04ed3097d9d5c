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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

// Reads a list of files on worker threads and hands what each yields to the calling thread in
// the list's order, batch by batch, so the caller sees exactly what one thread reading the files
// one after another would. Memory stays bounded whatever the files' sizes: each worker holds at
// most `aheadBytes` of handed-over batches (or one batch, if larger) until they are taken in and
// freed, so the whole run holds a fixed number of batches per worker. Waking a thread is dear,
// so a worker is woken only when its own batches are done with, and the items of a batch are
// freed by the worker that made them (while it is still at work).
template <typename Item>
class ReadPool {
public:
    struct Limits {
        unsigned workers = 1;
        std::size_t batchBytes = 512u << 10; // a batch is handed over once its items are this large
        std::size_t aheadBytes = 1u << 20;   // per worker, handed over and not yet freed
    };

private:
    struct Batch {
        std::vector<Item> items;
        std::size_t bytes = 0;
        unsigned worker = 0;
    };
    struct Slot {
        std::deque<Batch> batches;
        bool done = false;
    };
    struct Worker {
        std::condition_variable wake;
        bool waiting = false;
        std::size_t aheadBytes = 0;           // handed over and not yet freed
        std::vector<std::vector<Item>> spent; // taken in by the caller, to be freed here
        std::size_t spentBytes = 0;
        bool gone = true; // not at work (not started, or out of files): the caller frees its batches
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable ownerWake;
        std::vector<Slot> slots;
        std::unique_ptr<Worker[]> workers;
        unsigned workerCount = 0;
        std::size_t aheadBytes = 0;
        std::size_t next = 0;
        std::size_t head = 0;
        bool ownerWaiting = false;
        // Workers begin once all are started: a running worker would keep the starting thread
        // off its core, and the last workers would start late.
        std::condition_variable startWake;
        bool started = false;
        bool stop = false;
        std::exception_ptr failure;
    };

public:
    class Sink;
    // produce(file, worker, sink) runs on a worker (worker numbers count from 0, one per
    // thread) or on the calling thread (the number after the last worker's), which reads a file
    // itself when no worker has taken it by the time its turn comes; consume(file, items) and
    // finish(file) run on the calling thread, in order. When no thread can be started,
    // everything runs on the calling thread.
    using Produce = std::function<void(std::size_t file, unsigned worker, Sink& sink)>;
    using Consume = std::function<void(std::size_t file, const std::vector<Item>& items)>;
    using Finish = std::function<void(std::size_t file)>;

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
        Sink(Shared& shared, std::size_t file, unsigned worker, std::size_t batchBytes, const Consume* direct = nullptr)
            : m_shared(shared), m_file(file), m_worker(worker), m_batchBytes(batchBytes), m_direct(direct) {}

        // Takes the worker's batches the caller is done with out of the books; the caller of
        // this frees them once the mutex is let go.
        static void collect(Worker& self, std::vector<std::vector<Item>>& into) {
            for (auto& items : self.spent)
                into.push_back(std::move(items));
            self.spent.clear();
            self.aheadBytes -= self.spentBytes;
            self.spentBytes = 0;
        }

        void handOver(bool last) {
            if (m_direct) {
                if (!m_items.empty())
                    (*m_direct)(m_file, m_items);
                m_items.clear();
                m_bytes = 0;
                return;
            }
            bool wakeOwner = false;
            std::vector<std::vector<Item>> spent;
            {
                std::unique_lock lock(m_shared.mutex);
                Worker& self = m_shared.workers[m_worker];
                collect(self, spent);
                if (!m_items.empty()) {
                    while (!m_shared.stop && self.aheadBytes > 0 && self.aheadBytes + m_bytes > m_shared.aheadBytes) {
                        if (!spent.empty()) {
                            // Free what was done with before waiting, so it is not held meanwhile;
                            // more may come back in the while.
                            lock.unlock();
                            spent.clear();
                            lock.lock();
                        } else {
                            self.waiting = true;
                            self.wake.wait(lock);
                            self.waiting = false;
                        }
                        collect(self, spent);
                    }
                    if (!m_shared.stop) {
                        m_shared.slots[m_file].batches.push_back({std::move(m_items), m_bytes, m_worker});
                        self.aheadBytes += m_bytes;
                    }
                }
                if (last)
                    m_shared.slots[m_file].done = true;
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
        const Consume* m_direct;
        std::vector<Item> m_items;
        std::size_t m_bytes = 0;
    };

    static void run(std::size_t files, const Limits& limits, const Produce& produce, const Consume& consume,
                    const Finish& finish) {
        Shared shared;
        shared.slots.resize(files);
        shared.workerCount = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, limits.workers), files));
        shared.workers = std::make_unique<Worker[]>(shared.workerCount);
        shared.aheadBytes = limits.aheadBytes;

        auto stopAll = [&] {
            // Called with the mutex held; whoever waits must see the stop.
            shared.stop = true;
            for (unsigned w = 0; w < shared.workerCount; ++w)
                shared.workers[w].wake.notify_one();
            shared.ownerWake.notify_one();
            shared.startWake.notify_all();
        };

        auto work = [&](unsigned worker) {
            Worker& self = shared.workers[worker];
            {
                std::unique_lock lock(shared.mutex);
                shared.startWake.wait(lock, [&] { return shared.started || shared.stop; });
            }
            while (true) {
                std::size_t file = 0;
                std::vector<std::vector<Item>> spent;
                {
                    std::unique_lock lock(shared.mutex);
                    // A file is taken only with room to go on with it: a worker that would have
                    // to wait holds none, so the caller reads the file itself when it gets there
                    // instead of waiting for a worker that is not running.
                    while (true) {
                        Sink::collect(self, spent);
                        if (shared.stop || shared.next >= files) {
                            self.gone = true;
                            return;
                        }
                        if (2 * self.aheadBytes <= shared.aheadBytes)
                            break;
                        if (!spent.empty()) {
                            lock.unlock();
                            spent.clear();
                            lock.lock();
                            continue;
                        }
                        self.waiting = true;
                        self.wake.wait(lock);
                        self.waiting = false;
                    }
                    file = shared.next++;
                }
                spent.clear();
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

        const unsigned caller = shared.workerCount;
        auto claimHead = [&](std::size_t file) {
            std::lock_guard lock(shared.mutex);
            // A worker that failed ends the run at once, not only when its file comes up.
            if (shared.failure)
                std::rethrow_exception(shared.failure);
            shared.head = file;
            if (shared.next != file)
                return false;
            ++shared.next;
            return true;
        };
        // With one worker this thread reads the first file itself beside it. With more, the first
        // file is left to them: this thread has the merging to do, and a file it reads holds up
        // every file behind it (it still reads one no worker has taken when its turn comes).
        const bool takeFirst = shared.workerCount == 1;
        bool mine = takeFirst && claimHead(0);
        // A file read on this thread: its items go straight to consume, as one thread reads.
        auto readHere = [&](std::size_t file) {
            Sink sink(shared, file, caller, limits.batchBytes, &consume);
            produce(file, caller, sink);
            sink.handOver(true);
            finish(file);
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
        for (unsigned w = 0; w < shared.workerCount; ++w) {
            {
                std::lock_guard lock(shared.mutex);
                shared.workers[w].gone = false;
            }
            try {
                threads.emplace_back(work, w);
            } catch (const std::system_error&) {
                // Out of threads: those started do the work.
                std::lock_guard lock(shared.mutex);
                shared.workers[w].gone = true;
                break;
            }
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.started = true;
        }
        shared.startWake.notify_all();
        if (threads.empty()) {
            for (std::size_t file = 0; file < files; ++file)
                readHere(file);
            return;
        }

        for (std::size_t file = 0; file < files; ++file) {
            if (file > 0)
                mine = claimHead(file);
            if (mine) {
                // No worker has started this file: reading it here costs what one thread would,
                // where waiting would cost more.
                readHere(file);
                continue;
            }
            Slot& slot = shared.slots[file];
            while (true) {
                Batch batch;
                {
                    std::unique_lock lock(shared.mutex);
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
                }
                consume(file, batch.items);
                Worker* wake = nullptr;
                {
                    // Done with: back to its maker to free, which may then go on.
                    std::lock_guard lock(shared.mutex);
                    Worker& maker = shared.workers[batch.worker];
                    if (!maker.gone) {
                        maker.spent.push_back(std::exchange(batch.items, {}));
                        maker.spentBytes += batch.bytes;
                        // Woken once half its room is free again, not for every batch.
                        if (maker.waiting && 2 * (maker.aheadBytes - maker.spentBytes) <= shared.aheadBytes) {
                            maker.waiting = false;
                            wake = &maker;
                        }
                    }
                }
                if (wake)
                    wake->wake.notify_one();
            }
            finish(file);
        }
    }
};

} // namespace pelmora
