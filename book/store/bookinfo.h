#pragma once

#include <QString>
#include <optional>

// What the program knows of a book beyond its pages, kept in the page folder beside them
// (book.json) so that a rebuild after a restart names the PDF the same way, and the list of
// stored books knows how complete the book is and where its PDF went.
struct BookInfo
{
    QString title;   // the book's title, as the PDF's Title
    QString address; // the viewer address it was captured from
    int totalPages = 0; // the book's page count as the viewer told it ("pages"); 0 not known
    QString pdf{};   // the path of the PDF last written of it ("pdf"); empty when none is known
};

// <pageFolder>/book.json
QString BookInfoPath(const QString &pageFolder);

// Writes the record atomically (a reader sees the old record or the new one, never a part).
// Members the program does not know, and a page count or PDF that info leaves empty, are kept
// as the record had them. False when it could not be written.
bool SaveBookInfo(const QString &pageFolder, const BookInfo &info);

// Notes in the record kept in pageFolder that its PDF was written at pdfPath. A folder without
// a record, or with one that cannot be read, is left as it is (false).
bool RecordBookPdf(const QString &pageFolder, const QString &pdfPath);

// The record kept in pageFolder; none when there is no record or it cannot be read.
std::optional<BookInfo> LoadBookInfo(const QString &pageFolder);

// What the viewer tells of the book on display, as the book script prints it: its page count
// ("totalSeq") and the members of the record above it knows ("title" is the page's title,
// which BookTitleFromPageTitle makes the book's).
struct ViewerBook
{
    qint64 totalPages = -1; // -1: the viewer gave no count, or none that is a whole number
    BookInfo info;
};

// The book script's JSON record; a record that cannot be read tells nothing (count -1).
ViewerBook ReadViewerBook(const QString &json);
