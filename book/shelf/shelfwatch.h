#pragma once

#include "shelfcache.h"
#include "shelfscan.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class QThread;

// The stored books as the window shows them, kept up to date: scans the shelf on a thread of
// its own (never on the GUI thread) at start and whenever the work folder, a book's folder or
// the PDF folder changes, or Refresh is called; tells each result on the thread that owns it.
// The cache of listings is kept in its file between sessions, so a start lists again only the
// folders that changed meanwhile.
class ShelfWatch : public QObject
{
    Q_OBJECT
public:
    // Starts the first scan at once.
    ShelfWatch(const ShelfFolders &folders, const QString &cacheFile, QObject *parent = nullptr);
    // Stops a scan under way at its next folder and waits for it.
    ~ShelfWatch() override;

    // Scans again shortly (changes that come together make one scan).
    void Refresh();
    // The books of the last scan.
    const QList<StoredBook> &Books() const { return m_books; }
    // A scan is under way or due.
    bool Scanning() const { return m_thread != nullptr || m_settle.isActive(); }
    // How long changes are let settle before a scan, in milliseconds.
    void SetSettleMs(int ms) { m_settle.setInterval(ms); }

signals:
    // A scan found books; firstLook: a first look by names while many folders are listed in
    // full (their rooms not known yet), the full result follows.
    void Scanned(const QList<StoredBook> &books, bool firstLook);

private:
    void startScan();
    void scanEnded(const QList<StoredBook> &books, quint64 generation);
    void firstLookCame(const QList<StoredBook> &books, quint64 generation);
    void watchFolders();
    void watchSome();

    ShelfFolders m_folders;
    QString m_cacheFile;
    ShelfCache m_cache;         // the scan thread's while a scan runs
    bool m_cacheLoaded = false;
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_cancel = false;
    quint64 m_generation = 0;
    bool m_again = false;       // a change came during the scan: one more follows
    QTimer m_settle;
    QFileSystemWatcher m_watcher;
    QStringList m_toWatch;      // folders to watch yet, a few at a time
    QTimer m_watchMore;
    QList<StoredBook> m_books;
};
