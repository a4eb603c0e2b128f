#pragma once

#include "pageworkqueue.h"

#include <QString>

// Recognises the text of pages as they are stored, on a thread of its own (TPageWorkQueue):
// a page takes about a second to read. The results are kept beside the pages (ocr/), where
// the build finds them; a page that fails here is tried again by the build, which says so in
// the log if it fails again.
class TPageRecognition
{
public:
    TPageRecognition();
    // Destroying it drops the queue and abandons the page in hand (nothing kept for it).

    void Enqueue(const QString &pageFile, const QString &language) { m_queue.Enqueue(pageFile, language); }
    // Forgets the pages not begun yet (the build takes them on both cores).
    void Clear() { m_queue.Clear(); }

private:
    TPageWorkQueue m_queue;
};
