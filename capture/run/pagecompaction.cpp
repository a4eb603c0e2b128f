#include "pagecompaction.h"

#include "apperror.h"
#include "compactmaker.h"
#include "pdfenginelibrary.h"
#include "pdfexport.h"

#include <memory>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

TPageCompaction::TPageCompaction() : m_thread([this] { work(); })
{
}

TPageCompaction::~TPageCompaction()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void TPageCompaction::Enqueue(const QString &pageFile)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(pageFile);
    }
    m_wake.notify_one();
}

void TPageCompaction::Clear()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

void TPageCompaction::work()
{
    // Below the window's thread and the engine, as the recognition is.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
    std::unique_ptr<TPDFEngineLibrary> library; // loaded on first use, the masks' coder
    for (;;) {
        QString page;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            page = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            if (!library)
                library = std::make_unique<TPDFEngineLibrary>(TCustomPDFExport::LibraryPath());
            LoadOrMakeCompactForm(page, LibraryMaskCoder(*library));
        } catch (const AppError &) {
            // The build makes the form again and reports what fails.
        } catch (const std::exception &) {
        }
    }
}
