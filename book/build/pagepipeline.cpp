/*
 * Runs the page pipeline. Workers claim the next page number under the mutex, call prepare with
 * the lock released, and file each result in m_ready by page number. take hands pages to the
 * writer strictly in order. One condition variable, m_changed, wakes every waiter on any change: a
 * page ready, a page taken, memory released or stop. MemoryGrant ties reserved bytes to an object,
 * so they come back when it is destroyed or reassigned.
 */
#include "pagepipeline.h"

#include <QThread>

#include <algorithm>
#include <chrono>

namespace {
// More workers than this gain nothing: the writer and the disk set the pace by then.
constexpr int MaxWorkers = 4;
// How often a writer waiting for a page looks at the cancel flag, which is set from
// another thread without waking it.
constexpr auto CancelPoll = std::chrono::milliseconds(20);
} // namespace

int PagePipeline::workersForMachine()
{
    // A 16-core machine gets 4 workers, a single core 1.
    return std::clamp(QThread::idealThreadCount(), 1, MaxWorkers);
}

MemoryGrant::MemoryGrant(MemoryGrant &&other) noexcept : m_pipeline(other.m_pipeline), m_bytes(other.m_bytes)
{
    // The moved-from grant is emptied so that only one of the two gives the bytes back.
    other.m_pipeline = nullptr;
}

MemoryGrant &MemoryGrant::operator=(MemoryGrant &&other) noexcept
{
    if (this != &other) {
        // This grant's own bytes go back before it takes over the other's, so reassigning a held
        // grant loses no budget.
        release();
        m_pipeline = other.m_pipeline;
        m_bytes = other.m_bytes;
        other.m_pipeline = nullptr;
    }
    return *this;
}

MemoryGrant::~MemoryGrant()
{
    release();
}

void MemoryGrant::release()
{
    if (m_pipeline)
        m_pipeline->releaseMemory(m_bytes);
    m_pipeline = nullptr;
}

PagePipeline::PagePipeline(int totalPages, int workers, int ahead, std::size_t memoryBudget, Prepare prepare,
                           const std::atomic_bool *cancel)
    : m_total(totalPages), m_ahead(std::max(1, ahead)), m_prepare(std::move(prepare)), m_cancel(cancel),
      m_memoryBudget(memoryBudget)
{
    // No more workers than the window or the book can keep busy: workers 8, ahead 5 and 3 pages
    // gives 3. With 0 pages there is still 1 worker, and it returns at once because page 1 exceeds
    // total 0.
    workers = std::clamp(workers, 1, std::max(1, std::min(m_ahead, totalPages)));
    m_workers.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

PagePipeline::~PagePipeline()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a worker between testing its predicate and waiting cannot
        // miss it.
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void PagePipeline::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A worker sleeps while the window of `ahead` pages past the writer is full; each take
        // widens it by one.
        m_changed.wait(lock, [this] { return m_stop || m_nextToPrepare > m_total || m_nextToPrepare < m_nextToTake + m_ahead; });
        if (m_stop || m_nextToPrepare > m_total || cancelled())
            return;
        const int page = m_nextToPrepare++;
        lock.unlock();
        // prepare runs unlocked so that several pages are prepared at once; it may call
        // reserveMemory, which takes the mutex itself.
        PreparedPage prepared = m_prepare(page, *this);
        lock.lock();
        // Pages can finish out of order; the map keeps each one until take reaches it.
        m_ready.emplace(page, std::move(prepared));
        m_changed.notify_all();
    }
}

MemoryGrant PagePipeline::reserveMemory(std::size_t bytes)
{
    std::unique_lock lock(m_mutex);
    // The holders never wait for anything while they hold, so the memory comes back.
    m_changed.wait(lock, [&] { return m_stop || m_memoryHeld == 0 || m_memoryHeld + bytes <= m_memoryBudget; });
    m_memoryHeld += bytes;
    return MemoryGrant(this, bytes);
}

void PagePipeline::releaseMemory(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_memoryHeld -= bytes;
    }
    // Wakes workers waiting in reserveMemory to test their budget again.
    m_changed.notify_all();
}

std::optional<PreparedPage> PagePipeline::take()
{
    std::unique_lock lock(m_mutex);
    const int page = m_nextToTake;
    for (;;) {
        if (cancelled())
            return std::nullopt;
        const auto it = m_ready.find(page);
        if (it != m_ready.end()) {
            PreparedPage prepared = std::move(it->second);
            m_ready.erase(it);
            ++m_nextToTake;
            lock.unlock();
            m_changed.notify_all();
            return prepared;
        }
        // A timed wait, because setting the cancel flag wakes nobody; each pass tests cancel and
        // the map again.
        m_changed.wait_for(lock, CancelPoll);
    }
}
