/*
 * Runs the given work on queued page files one at a time, on a single thread of lowered priority.
 * Enqueue and Clear change the deque under the mutex, and the thread takes the front under that
 * mutex and then runs the work unlocked. The destructor empties the deque, raises both flags,
 * wakes the thread and joins it.
 */
#include "pageworkqueue.h"

#include <sys/resource.h>
#include <unistd.h>

// m_thread is declared last, so the work, mutex and deque already exist when run() starts.
TPageWorkQueue::TPageWorkQueue(Work work) : m_work(std::move(work)), m_thread([this] { run(); })
{
}

TPageWorkQueue::~TPageWorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    // Raised after the deque is emptied, so only the page in hand sees it.
    m_abandon = true;
    m_wake.notify_all();
    m_thread.join();
}

void TPageWorkQueue::Enqueue(const QString &pageFile, const QString &language)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(pageFile, language);
    }
    m_wake.notify_one();
}

void TPageWorkQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

void TPageWorkQueue::run()
{
    // Below the window's thread and the engine: the work waits when they are busy.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
    for (;;) {
        std::pair<QString, QString> page;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            page = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the lock, so Enqueue and Clear never wait for a page.
        m_work(page.first, page.second, m_abandon);
    }
}
