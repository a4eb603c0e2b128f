#pragma once

#include "pageruns.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A PDF of a stored book: where it is, when it was written, its size, and whether it has a
// text layer (as far as its last objects tell: unknown for a PDF the program did not write).
struct ShelfPdf
{
    enum class Text { Unknown, Searchable, ImageOnly };
    QString path;
    QDateTime modified;
    qint64 bytes = 0;
    Text text = Text::Unknown;
    bool operator==(const ShelfPdf &) const = default;
};

// A page file that is there but cannot be read (by its header), with why.
struct UnreadablePage
{
    int page = 0;
    QString reason;
    bool operator==(const UnreadablePage &) const = default;
};

// What a book's folder holds by its listing and its files' headers (no image is decoded).
struct BookFolderListing
{
    PageRuns pages;                    // page files the build can read (by their headers)
    QList<UnreadablePage> unreadable;  // page files it cannot read
    QStringList foreign;               // files and links that are not the book's own, by name
    // The room the book's own files take on the disk besides its record: its page files, its
    // subfolders (text read from the pages and whatever else is kept for them) and files left
    // half-written. What Remove pages frees.
    qint64 ownBytes = 0;
    int ownFiles = 0;                  // how many files that is, subfolders' included
    QString error;                     // why the folder could not be listed; empty when it could
    bool namesOnly = false;            // a first look by names: pages not checked, room not known
    bool operator==(const BookFolderListing &) const = default;
};

// One book of the data folder: what its folder, its record and its PDFs tell of it.
struct StoredBook
{
    enum class Record { Kept, Missing, Damaged, OtherBook };

    QString folderName;   // the book's folder in the work folder: what the list knows it by
    QString folder;       // its full path, ending with "/"
    QString id;           // the book's id from its record's address, else the folder's name
    QString title;        // from the record; empty when not known
    QString address;      // the viewer address it was captured from; empty when not known
    int totalPages = 0;   // the book's page count; 0 when not known
    Record record = Record::Kept;
    BookFolderListing listing;
    std::optional<ShelfPdf> pdf; // the book's newest PDF, whole or of a part

    // The title, else the id.
    QString displayTitle() const { return title.trimmed().isEmpty() ? id : title.trimmed(); }
    int storedPages() const;
    // The book's last page: its count, else the last page there is a page file of.
    int lastPage() const;
    // The pages not stored: of 1..totalPages when the count is known, else the gaps before the
    // last page there is a file of. Unreadable page files are missing.
    PageRuns missingPages() const;
    // Every page of a book of known count is stored.
    bool complete() const;
    // The first page not stored (1 for a book with none); 0 for a complete book.
    int firstPageNotStored() const;
    // What is wrong with the folder, a short line each; empty when nothing is.
    QStringList problems() const;

    bool operator==(const StoredBook &) const = default;
};

// "12 / 300"; "12 / ?" when the count is not known.
QString StoredPagesText(const StoredBook &book);
// "370.2 MB", "12 KB", "0 B".
QString RoomText(qint64 bytes);
