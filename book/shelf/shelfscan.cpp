#include "shelfscan.h"

#include "apperror.h"
#include "bookfolderlisting.h"
#include "bookidentity.h"
#include "bookinfo.h"
#include "folders.h"
#include "pdftextlayer.h"
#include "shelfcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

namespace {

const QString PartPrefix = QStringLiteral(" (pages ");
// Folders to list in full before a first look by their names is worth giving.
constexpr qsizetype FirstLookFolders = 50;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The names in a folder (no "." and ".."), without looking at them.
QStringList namesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

struct PdfFile
{
    QString path;
    ShelfCache::Stamp stamp;
    bool part = false;
};

// The PDFs of the PDF folder by the name of their book's PDF: "<name>.pdf" and
// "<name> (pages 10-50).pdf" both under "<name>".
QHash<QString, QList<PdfFile>> pdfsByBook(const QString &pdfFolder)
{
    QHash<QString, QList<PdfFile>> pdfs;
    const QString folder = withSlash(pdfFolder);
    for (const QString &name : namesIn(pdfFolder)) {
        if (!name.endsWith(QLatin1String(".pdf")))
            continue;
        const std::optional<ShelfCache::Stamp> stamp = StampOf(folder + name);
        if (!stamp)
            continue;
        QString book = name.chopped(4);
        const qsizetype part = book.lastIndexOf(PartPrefix);
        const bool isPart = part > 0 && book.endsWith(QLatin1Char(')'));
        if (isPart)
            book.truncate(part);
        pdfs[book].append({folder + name, *stamp, isPart});
    }
    return pdfs;
}

// The record and what follows from it: the id, title, address and page count. Returns the
// path of the PDF the record says was written last.
QString readRecord(StoredBook &book)
{
    book.id = book.folderName;
    const std::optional<BookInfo> info = LoadBookInfo(book.folder);
    if (!info) {
        book.record = QFileInfo::exists(BookInfoPath(book.folder)) ? StoredBook::Record::Damaged : StoredBook::Record::Missing;
        return {};
    }
    book.title = info->title;
    book.totalPages = info->totalPages;
    if (info->address.isEmpty())
        return info->pdf;
    try {
        const QString id = BookIdFromUrl(info->address);
        if (BookFolderName(id) != book.folderName) {
            // Nothing in it is this book's.
            book.record = StoredBook::Record::OtherBook;
            book.title.clear();
            book.totalPages = 0;
            return {};
        }
        book.id = id;
        book.address = info->address;
    } catch (const AppError &) {
        // An address without a usable id: the folder's name stands for it.
    }
    return info->pdf;
}

// A folder of its own (not a link to one): its stamp.
std::optional<ShelfCache::Stamp> folderStamp(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return StampOf(path);
}

// The book's newest PDF among those named after it in the PDF folder and the one its record
// says was written last.
std::optional<PdfFile> newestPdf(const StoredBook &book, const QString &recorded, const QHash<QString, QList<PdfFile>> &pdfs,
                                 const QString &pdfFolder)
{
    QList<PdfFile> candidates;
    try {
        candidates = pdfs.value(BookPdfName(book.id));
    } catch (const AppError &) {
    }
    if (!recorded.isEmpty() && QFileInfo(recorded).absolutePath() != QFileInfo(pdfFolder).absoluteFilePath()) {
        if (const std::optional<ShelfCache::Stamp> stamp = StampOf(recorded); stamp)
            candidates.append({recorded, *stamp, false});
    }
    std::optional<PdfFile> newest;
    for (const PdfFile &pdf : std::as_const(candidates)) {
        // Of two written at the same moment the whole book's goes first.
        if (!newest || pdf.stamp.changedNs > newest->stamp.changedNs
            || (pdf.stamp.changedNs == newest->stamp.changedNs && newest->part && !pdf.part))
            newest = pdf;
    }
    return newest;
}

// What is known of a book folder during a scan.
struct Entry
{
    StoredBook book;
    ShelfCache::Stamp stamp;
    std::optional<BookFolderListing> cached;
    qint64 madeNs = 0;
    QString recordedPdf;
};

// The books of the entries with their PDFs. Whether a PDF is searchable is read from its end
// when readPdfs, else taken from the cache or left unknown.
QList<StoredBook> assemble(const QList<Entry> &entries, const QHash<QString, QList<PdfFile>> &pdfs, const QString &pdfFolder,
                           ShelfCache &cache, bool readPdfs)
{
    QList<StoredBook> books;
    books.reserve(entries.size());
    for (const Entry &entry : entries) {
        StoredBook book = entry.book;
        if (const std::optional<PdfFile> pdf = newestPdf(book, entry.recordedPdf, pdfs, pdfFolder); pdf) {
            ShelfPdf found;
            found.path = pdf->path;
            found.bytes = pdf->stamp.size;
            found.modified = QDateTime::fromMSecsSinceEpoch(pdf->stamp.changedNs / 1'000'000);
            if (const std::optional<ShelfPdf::Text> known = cache.pdfText(pdf->path, pdf->stamp); known) {
                found.text = *known;
            } else if (readPdfs) {
                found.text = PdfTextLayer(pdf->path);
                cache.keepPdfText(pdf->path, pdf->stamp, found.text);
            }
            book.pdf = found;
        }
        books.append(std::move(book));
    }
    return books;
}

// Runs work(i) for i in 0..count-1 on up to threads threads.
template<typename Work>
void forEachIndex(qsizetype count, int threads, const std::atomic_bool *cancel, Work work)
{
    std::atomic<qsizetype> next = 0;
    auto worker = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            if (cancel && cancel->load())
                return;
            work(i);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min<qsizetype>(threads, count); ++t)
        helpers.emplace_back(worker);
    worker();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

ShelfFolders AppShelfFolders()
{
    return {AppFolders().workFolder, AppFolders().dataFolder};
}

QList<StoredBook> ScanShelf(const ShelfFolders &folders, ShelfCache &cache, int threads, const std::atomic_bool *cancel,
                            const ShelfFirstLook &firstLook)
{
    const QString work = withSlash(folders.workFolder);
    QStringList names = namesIn(folders.workFolder);
    names.sort();

    QList<Entry> entries;
    entries.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        const std::optional<ShelfCache::Stamp> stamp = folderStamp(work + name);
        if (!stamp)
            continue; // only folders of their own are books: a link could lead anywhere
        Entry entry;
        entry.book.folderName = name;
        entry.book.folder = work + name + QLatin1Char('/');
        entry.stamp = *stamp;
        entry.cached = cache.listing(name, *stamp);
        entries.append(std::move(entry));
    }
    const qsizetype toList = std::count_if(entries.cbegin(), entries.cend(), [](const Entry &e) { return !e.cached; });
    const QHash<QString, QList<PdfFile>> pdfs = pdfsByBook(folders.pdfFolder);

    // The records, and the folders by their names when a first look is due.
    const bool lookFirst = firstLook && toList >= FirstLookFolders;
    forEachIndex(entries.size(), threads, cancel, [&](qsizetype i) {
        Entry &entry = entries[i];
        entry.recordedPdf = readRecord(entry.book);
        if (entry.cached)
            entry.book.listing = *entry.cached;
        else if (lookFirst)
            entry.book.listing = ListBookFolder(entry.book.folder, FolderLook::Names);
    });
    if (lookFirst && !(cancel && cancel->load()))
        firstLook(assemble(entries, pdfs, folders.pdfFolder, cache, false));

    forEachIndex(entries.size(), threads, cancel, [&](qsizetype i) {
        Entry &entry = entries[i];
        if (entry.cached)
            return;
        entry.madeNs = nowNs();
        entry.book.listing = ListBookFolder(entry.book.folder);
    });
    if (cancel && cancel->load())
        return {};
    for (const Entry &entry : std::as_const(entries)) {
        if (!entry.cached && entry.book.listing.error.isEmpty())
            cache.keepListing(entry.book.folderName, entry.stamp, entry.madeNs, entry.book.listing);
    }
    QList<StoredBook> books = assemble(entries, pdfs, folders.pdfFolder, cache, true);
    QSet<QString> folderNames, pdfPaths;
    for (const StoredBook &book : std::as_const(books)) {
        folderNames.insert(book.folderName);
        if (book.pdf)
            pdfPaths.insert(book.pdf->path);
    }
    cache.keepOnly(folderNames, pdfPaths);
    return books;
}
