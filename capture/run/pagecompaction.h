#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Makes the compact form of pages as they are stored, on a thread of its own beside the text
// recognition's, so that a compact book's closing build finds them made: a page arrives every
// few seconds and its form takes under a second. The forms are kept beside the pages
// (compact/); a page that fails here is made again by the build, which reports it.
class TPageCompaction
{
public:
    TPageCompaction();
    ~TPageCompaction(); // drops the queue; the page in hand is finished first (under a second)

    void Enqueue(const QString &pageFile);
    // Forgets the pages not begun yet (the build makes them on both cores).
    void Clear();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QString> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};
