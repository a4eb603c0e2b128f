#pragma once

#include "pageworkqueue.h"

#include <QString>

// Makes the compact form of pages as they are stored, on a thread of its own
// (TPageWorkQueue) beside the text recognition's, so that a compact book's closing build finds
// them made: a page's form takes under a second. The forms are kept beside the pages
// (compact/); a page that fails here is made again by the build, which reports it.
class TPageCompaction
{
public:
    TPageCompaction();
    // Destroying it drops the queue; the page in hand is finished first (under a second).

    void Enqueue(const QString &pageFile) { m_queue.Enqueue(pageFile); }
    // Forgets the pages not begun yet (the build makes them on both cores).
    void Clear() { m_queue.Clear(); }

private:
    TPageWorkQueue m_queue;
};
