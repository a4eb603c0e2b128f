#pragma once

#include "storedbook.h"

#include <QHash>
#include <QString>

// What the last scans found in each book folder and PDF, so that a folder not changed since is
// not listed again, nor a PDF read again. A folder's listing is taken as it was while the
// folder's own time of change and identity are the same, and only when the listing was made
// well after that time: a change within the file system's tick of the listing might not move
// the time. (The program replaces files by renaming, which changes the folder's time; a file
// rewritten in place by another program is not noticed until the folder changes.)
class ShelfCache
{
public:
    // The identity and time of change of a folder or file.
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedNs = 0; // modification time, in nanoseconds since the epoch
        qint64 size = 0;
        bool operator==(const Stamp &) const = default;
    };

    // The folder's listing when it is known for stamp; none otherwise.
    std::optional<BookFolderListing> listing(const QString &folder, const Stamp &stamp) const;
    // Keeps the listing made at madeNs (nanoseconds since the epoch) of a folder with stamp.
    void keepListing(const QString &folder, const Stamp &stamp, qint64 madeNs, const BookFolderListing &listing);

    std::optional<ShelfPdf::Text> pdfText(const QString &path, const Stamp &stamp) const;
    void keepPdfText(const QString &path, const Stamp &stamp, ShelfPdf::Text text);

    // Forgets the folders and PDFs not named (gone since).
    void keepOnly(const QSet<QString> &folders, const QSet<QString> &pdfs);

    // The cache file: read when it is this program's and of the same work folder, else the
    // cache starts empty; written whole and atomically. Both false when the file could not be
    // used; the cache works on without it.
    bool load(const QString &file, const QString &workFolder);
    bool save(const QString &file, const QString &workFolder);
    // Whether anything changed since the last load or save.
    bool changed() const { return m_changed; }

    // ~/.cache/Brindlewick/Quillmoor Downloader/shelf.cache (the desktop's cache folder).
    static QString DefaultFile();

private:
    struct Folder
    {
        Stamp stamp;
        qint64 madeNs = 0;
        BookFolderListing listing;
    };
    struct Pdf
    {
        Stamp stamp;
        ShelfPdf::Text text = ShelfPdf::Text::Unknown;
    };
    QHash<QString, Folder> m_folders;
    QHash<QString, Pdf> m_pdfs;
    bool m_changed = false;
};

// The stamp of a path (links not followed); none when it cannot be looked at.
std::optional<ShelfCache::Stamp> StampOf(const QString &path);
