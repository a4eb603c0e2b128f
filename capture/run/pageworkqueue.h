#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Stored pages worked on one at a time by a thread of its own, below the window's thread and
// the browser engine's priority, so that a run's ticks are never held up: a page arrives
// every few seconds and takes a second or less. What is done with a page (its text read, its
// compact form made) is the work given; what it keeps is kept beside the pages, where the
// build finds it, and a page that fails here is done again by the build, which reports it.
class TPageWorkQueue
{
public:
    // work runs on the queue's thread with a page file, the language it was queued with and
    // a flag raised when the queue is destroyed, for work that can stop early.
    using Work = std::function<void(const QString &pageFile, const QString &language, const std::atomic_bool &abandon)>;

    explicit TPageWorkQueue(Work work);
    ~TPageWorkQueue(); // drops the queue, raises the flag and waits for the page in hand

    void Enqueue(const QString &pageFile, const QString &language = {});
    // Forgets the pages not begun yet (the build takes them on both cores).
    void Clear();

private:
    void run();

    const Work m_work;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<QString, QString>> m_queue;
    bool m_stop = false;
    std::atomic_bool m_abandon = false;
    std::thread m_thread;
};
