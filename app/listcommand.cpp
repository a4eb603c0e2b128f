/*
 * Loads the shelf cache, scans the stored books through it, and writes the cache back only when
 * the scan changed it. The books are then printed to standard output as JSON (with the data
 * folder) or as a table in the local encoding, and the function returns Complete.
 */
#include "listcommand.h"

#include "exitstatus.h"
#include "folders.h"
#include "shelfcache.h"
#include "shelflisting.h"
#include "shelfscan.h"

#include <cstdio>

int ListStoredBooks(const ListOptions &options)
{
    const ShelfFolders folders = AppShelfFolders();
    ShelfCache cache;
    const QString cacheFile = ShelfCache::DefaultFile();
    cache.load(cacheFile, folders.workFolder);
    const QList<StoredBook> books = ScanShelf(folders, cache);
    if (cache.changed())
        cache.save(cacheFile, folders.workFolder);
    const QByteArray text = options.json ? ShelfJson(books, AppFolders().dataFolder) : ShelfTable(books).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return ExitStatus::Complete;
}
