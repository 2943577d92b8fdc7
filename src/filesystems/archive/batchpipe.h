#pragma once
// Hands items from one producing thread to a consuming thread of its own, in
// batches: the consumer sees every item, in the order pushed. Opening a big
// archive runs its stages side by side this way (reading headers, making
// records, placing them in the tree), so it costs about its slowest stage
// rather than their sum.
#include "base/heap.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

template <typename T>
class BatchPipe {
public:
    // consume runs on the pipe's thread. At most `queued` full batches wait;
    // the producer waits beyond that. bytesPerItem: about how many bytes
    // of small blocks consume makes for each item; its thread's heap is
    // readied for them ahead, a few thousand items at a time (see
    // heap::prepareThreadHeap).
    explicit BatchPipe(std::function<void(T &)> consume, size_t batch = 1024, size_t queued = 16,
                       size_t bytesPerItem = 0)
        : m_consume(std::move(consume)), m_batchSize(batch), m_queued(queued), m_bytesPerItem(bytesPerItem)
    {
        m_batch.reserve(m_batchSize);
        m_thread = std::thread([this] { run(); });
    }
    ~BatchPipe() { finish(); }
    BatchPipe(const BatchPipe &) = delete;
    BatchPipe &operator=(const BatchPipe &) = delete;

    // The producer's thread only.
    void push(T item)
    {
        m_batch.push_back(std::move(item));
        if (m_batch.size() < m_batchSize)
            return;
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_queue.size() < m_queued; });
        m_queue.push_back(std::move(m_batch));
        m_batch = {};
        if (!m_spare.empty()) {
            m_batch = std::move(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        m_cond.notify_all();
        m_batch.reserve(m_batchSize);
    }

    // Waits until every item pushed is consumed (the producer's thread).
    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            if (!m_batch.empty())
                m_queue.push_back(std::move(m_batch));
            m_batch = {};
            m_closed = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        for (;;) {
            std::vector<T> batch;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_cond.notify_all();
            if (m_bytesPerItem && m_consumed >= m_readiedFor) {
                heap::prepareThreadHeap(HeapStep * m_bytesPerItem);
                m_readiedFor = m_consumed + HeapStep;
            }
            m_consumed += batch.size();
            for (T &item : batch)
                m_consume(item);
            batch.clear();
            // Emptied batches are filled again: a fresh one is fresh memory
            // to fault in (and big enough to be mapped and unmapped each time).
            std::lock_guard lock(m_mutex);
            if (m_spare.size() < m_queued)
                m_spare.push_back(std::move(batch));
        }
    }

    static constexpr size_t HeapStep = 32768; // items the heap is readied for at a time

    std::function<void(T &)> m_consume;
    const size_t m_batchSize;
    const size_t m_queued;
    const size_t m_bytesPerItem;
    size_t m_consumed = 0;   // the pipe's thread
    size_t m_readiedFor = 0; // the pipe's thread
    std::vector<T> m_batch; // the producer's
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::vector<T>> m_queue;   // guarded by m_mutex
    std::vector<std::vector<T>> m_spare;  // guarded by m_mutex
    bool m_closed = false;                // guarded by m_mutex
    std::thread m_thread;
};

} // namespace pf
