#pragma once

#include "storedbook.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

class ShelfCache;

// Where the stored books are: the work folder, a folder per book, and the folder their PDFs go
// to unless a book's record names another.
struct ShelfFolders
{
    QString workFolder; // no trailing "/" needed
    QString pdfFolder;
};

// The program's own: the data folder's "tmp" and the data folder (SetupFolders has run).
ShelfFolders AppShelfFolders();

// Every book folder of the work folder as a stored book, in the order of their folders' names:
// each folder's record, its listing (the cache's when the folder has not changed since) and its
// newest PDF with whether it is searchable. Reads records, folder listings and the first bytes
// of files, never an image; changes nothing but the cache. A folder that cannot be read, a
// damaged or missing record and files not of the book are told in the book's problems. Folders
// are listed on up to threads threads. Stops early, with what it has, when *cancel turns true.
// Safe on any thread, one scan per cache at a time.
//
// When many folders have changed since the cache knew them (the first scan of all, say), a
// first look is given to firstLook before they are listed in full: those folders by their
// names alone (BookFolderListing::namesOnly), PDFs whose text layer is not known yet as Unknown.
using ShelfFirstLook = std::function<void(const QList<StoredBook> &books)>;
QList<StoredBook> ScanShelf(const ShelfFolders &folders, ShelfCache &cache, int threads = 2,
                            const std::atomic_bool *cancel = nullptr, const ShelfFirstLook &firstLook = {});
