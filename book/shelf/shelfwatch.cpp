#include "shelfwatch.h"

#include <QSet>
#include <QThread>

namespace {
// Changes within this time of each other make one scan: a stored page is a few file events.
constexpr int SettleMs = 250;
// Threads a scan lists folders on.
constexpr int ScanThreads = 2;
} // namespace

ShelfWatch::ShelfWatch(const ShelfFolders &folders, const QString &cacheFile, QObject *parent)
    : QObject(parent), m_folders(folders), m_cacheFile(cacheFile)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ShelfWatch::startScan);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ShelfWatch::Refresh);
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
        if (!m_cacheLoaded) {
            m_cache.load(m_cacheFile, m_folders.workFolder);
            m_cacheLoaded = true;
        }
        const QList<StoredBook> books = ScanShelf(m_folders, m_cache, ScanThreads, &m_cancel, [this, generation](const QList<StoredBook> &first) {
            QMetaObject::invokeMethod(this, [this, first, generation] { firstLookCame(first, generation); }, Qt::QueuedConnection);
        });
        if (m_cancel)
            return;
        if (m_cache.changed())
            m_cache.save(m_cacheFile, m_folders.workFolder);
        QMetaObject::invokeMethod(this, [this, books, generation] { scanEnded(books, generation); }, Qt::QueuedConnection);
    }));
    m_thread->start(QThread::LowPriority);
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
    QStringList gone, added;
    for (const QString &path : watched) {
        if (!want.contains(path))
            gone << path;
    }
    for (const QString &path : std::as_const(wanted)) {
        if (!have.contains(path))
            added << path;
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    if (!added.isEmpty())
        m_watcher.addPaths(added); // a folder that cannot be watched is scanned on the program's own changes
}
