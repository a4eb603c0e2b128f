#include "shelfwatch.h"

#include <QSet>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Changes within this time of each other make one scan: a stored page is a few file events.
constexpr int SettleMs = 250;
// Folders given to the file system watcher at a time: each takes a fraction of a millisecond of
// the GUI thread, a thousand at once would hold it a tenth of a second.
constexpr int WatchesAtATime = 50;
// Threads a scan lists folders on.
constexpr int ScanThreads = 2;
// How much a scan gives way to the window once the reader sees the books: the nice value of its
// threads (the threads it starts inherit it; Qt's thread priorities do nothing for ordinary
// threads on Linux). The first look at them, which the reader waits for, runs at the window's own.
constexpr int RefreshNiceness = 10;

// The calling thread, and the threads it starts from now on, give way to the window.
void giveWay()
{
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), RefreshNiceness);
}
} // namespace

ShelfWatch::ShelfWatch(const ShelfFolders &folders, const QString &cacheFile, QObject *parent)
    : QObject(parent), m_folders(folders), m_cacheFile(cacheFile)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ShelfWatch::startScan);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ShelfWatch::Refresh);
    m_watchMore.setInterval(0);
    connect(&m_watchMore, &QTimer::timeout, this, &ShelfWatch::watchSome);
    startScan();
}

ShelfWatch::~ShelfWatch()
{
    ++m_generation;
    m_cancel = true;
    if (m_thread)
        m_thread->wait();
}

void ShelfWatch::Refresh()
{
    if (m_thread) {
        m_again = true; // after the scan under way, which may have missed it
        return;
    }
    m_settle.start();
}

void ShelfWatch::startScan()
{
    if (m_thread) {
        m_again = true;
        return;
    }
    m_settle.stop();
    m_again = false;
    m_cancel = false;
    const quint64 generation = ++m_generation;
    m_thread.reset(QThread::create([this, generation] {
        if (m_cacheLoaded)
            giveWay();
        if (!m_cacheLoaded) {
            m_cache.load(m_cacheFile, m_folders.workFolder);
            m_cacheLoaded = true;
        }
        const QList<StoredBook> books = ScanShelf(m_folders, m_cache, ScanThreads, &m_cancel, [this, generation](const QList<StoredBook> &first) {
            QMetaObject::invokeMethod(this, [this, first, generation] { firstLookCame(first, generation); }, Qt::QueuedConnection);
            giveWay(); // the reader sees the books: the rest is counted in the background
        });
        if (m_cancel)
            return;
        if (m_cache.changed())
            m_cache.save(m_cacheFile, m_folders.workFolder);
        QMetaObject::invokeMethod(this, [this, books, generation] { scanEnded(books, generation); }, Qt::QueuedConnection);
    }));
    m_thread->start();
}

void ShelfWatch::firstLookCame(const QList<StoredBook> &books, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_books = books;
    emit Scanned(m_books, true);
}

void ShelfWatch::scanEnded(const QList<StoredBook> &books, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_thread->wait();
    m_thread.reset();
    m_books = books;
    watchFolders();
    emit Scanned(m_books, false);
    if (m_again)
        m_settle.start();
}

void ShelfWatch::watchFolders()
{
    // The work folder (books come and go), the PDF folder and each book's folder (pages).
    QStringList wanted{m_folders.workFolder, m_folders.pdfFolder};
    for (const StoredBook &book : std::as_const(m_books))
        wanted << book.folder;
    for (QString &path : wanted) {
        if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
    }
    const QSet<QString> want(wanted.cbegin(), wanted.cend());
    const QStringList watched = m_watcher.directories();
    const QSet<QString> have(watched.cbegin(), watched.cend());
    QStringList gone;
    for (const QString &path : watched) {
        if (!want.contains(path))
            gone << path;
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    m_toWatch.clear();
    for (const QString &path : std::as_const(wanted)) {
        if (!have.contains(path))
            m_toWatch << path;
    }
    watchSome();
}

void ShelfWatch::watchSome()
{
    // A folder that cannot be watched is scanned again on the program's own changes.
    const QStringList some = m_toWatch.mid(0, WatchesAtATime);
    m_toWatch.remove(0, some.size());
    if (!some.isEmpty())
        m_watcher.addPaths(some);
    if (m_toWatch.isEmpty())
        m_watchMore.stop();
    else if (!m_watchMore.isActive())
        m_watchMore.start();
}
