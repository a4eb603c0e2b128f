/*
 * Keeps, for each book folder name and each PDF path, the stamp a result was made for, and hands
 * the result back only while a fresh stamp of that path still matches. A folder listing is also
 * refused when it was made less than SettleNs after the folder's change. keepListing sets
 * m_changed only when something differs, while keepPdfText always sets it. load and save carry
 * both hashes through a versioned QDataStream file tied to the work folder, and each count is
 * checked against the bytes left before a loop relies on it.
 */
#include "shelfcache.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// The file's first bytes and the version of what follows; another version is not read.
constexpr quint32 Magic = 0x514d5348; // "QMSH"
// Both are written first by save and checked by load before anything else is read.
constexpr quint32 Version = 1;
// A listing made less than this after its folder's last change is not kept for later.
constexpr qint64 SettleNs = 2'000'000'000;
// A cache file larger than this is no cache of this program's.
constexpr qint64 MaxFileSize = 512 << 20;

// The field order here must match the operator>> below, since the file holds the fields bare, one
// after another.
QDataStream &operator<<(QDataStream &out, const ShelfCache::Stamp &stamp)
{
    return out << stamp.device << stamp.inode << stamp.changedNs << stamp.size;
}

QDataStream &operator>>(QDataStream &in, ShelfCache::Stamp &stamp)
{
    return in >> stamp.device >> stamp.inode >> stamp.changedNs >> stamp.size;
}

QDataStream &operator<<(QDataStream &out, const BookFolderListing &listing)
{
    // Each run is two qint32 values after the count, which is the 8 bytes per item that the reader
    // checks.
    out << quint32(listing.pages.runs().size());
    for (const PageRuns::Run &run : listing.pages.runs())
        out << qint32(run.first) << qint32(run.last);
    out << quint32(listing.unreadable.size());
    for (const UnreadablePage &page : listing.unreadable)
        out << qint32(page.page) << page.reason;
    out << quint32(listing.foreign.size());
    for (const QString &name : listing.foreign)
        out << name;
    // These trailing fields follow the three lists and are read back in this same order.
    return out << listing.ownBytes << qint32(listing.ownFiles) << listing.error;
}

// A count of items of at least itemBytes each read from the stream; 0, with the stream marked
// damaged, when the rest of the stream cannot hold that many.
quint32 readCount(QDataStream &in, qint64 itemBytes)
{
    quint32 count = 0;
    in >> count;
    // With 100 bytes left and itemBytes 8, at most 12 items can follow, so a count of 13 marks the
    // stream damaged.
    if (count > quint64(in.device()->bytesAvailable() / itemBytes)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return 0;
    }
    return count;
}

// Counts are checked against what the stream can still hold before anything is made of them.
QDataStream &operator>>(QDataStream &in, BookFolderListing &listing)
{
    const quint32 runs = readCount(in, 8);
    // Each loop stops once the stream is no longer Ok, so a damaged count never drives further
    // reads.
    for (quint32 i = 0; i < runs && in.status() == QDataStream::Ok; ++i) {
        qint32 first = 0, last = 0;
        in >> first >> last;
        // append drops a run whose last is below its first and joins runs that touch, so the
        // stored runs are put back in order as they are read.
        listing.pages.append(first, last);
    }
    const quint32 unreadable = readCount(in, 8);
    for (quint32 i = 0; i < unreadable && in.status() == QDataStream::Ok; ++i) {
        UnreadablePage page;
        qint32 number = 0;
        in >> number >> page.reason;
        page.page = number;
        listing.unreadable << page;
    }
    // Not as a QStringList: Qt reserves room for the count it reads before reading the names.
    const quint32 foreign = readCount(in, 4);
    // A QDataStream QString starts with a 32-bit length, so each name takes at least 4 bytes.
    for (quint32 i = 0; i < foreign && in.status() == QDataStream::Ok; ++i) {
        QString name;
        in >> name;
        listing.foreign << name;
    }
    // ownFiles goes through qint32 as in the writer, so the width in the file stays fixed.
    qint32 files = 0;
    in >> listing.ownBytes >> files >> listing.error;
    listing.ownFiles = files;
    return in;
}

// Removes the entries whose keys are not in keys; whether any went.
template<typename Hash>
bool keepKeys(Hash &hash, const QSet<QString> &keys)
{
    bool removed = false;
    for (auto it = hash.begin(); it != hash.end();) {
        if (keys.contains(it.key())) {
            ++it;
        } else {
            // erase returns the entry after the removed one, so the iterator only advances by hand
            // when an entry is kept.
            it = hash.erase(it);
            removed = true;
        }
    }
    return removed;
}

} // namespace

std::optional<ShelfCache::Stamp> StampOf(const QString &path)
{
    struct stat status;
    // lstat stamps a link itself rather than what it leads to.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    ShelfCache::Stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    // A time of 5 s and 20 ns gives changedNs 5000000020.
    stamp.changedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.size = status.st_size;
    return stamp;
}

std::optional<BookFolderListing> ShelfCache::listing(const QString &folder, const Stamp &stamp) const
{
    const auto found = m_folders.constFind(folder);
    // With a change at 10.0 s and a listing made at 11.5 s, the difference of 1.5 s is under
    // SettleNs, so the kept listing is not used, even with a matching stamp.
    if (found == m_folders.cend() || !(found->stamp == stamp) || found->madeNs - stamp.changedNs < SettleNs)
        return std::nullopt;
    return found->listing;
}

void ShelfCache::keepListing(const QString &folder, const Stamp &stamp, qint64 madeNs, const BookFolderListing &listing)
{
    // operator[] adds an empty Folder for a new name; when the entry already holds the same
    // values, m_changed is not set.
    Folder &kept = m_folders[folder];
    if (kept.stamp == stamp && kept.madeNs == madeNs && kept.listing == listing)
        return;
    kept = {stamp, madeNs, listing};
    m_changed = true;
}

std::optional<ShelfPdf::Text> ShelfCache::pdfText(const QString &path, const Stamp &stamp) const
{
    const auto found = m_pdfs.constFind(path);
    if (found == m_pdfs.cend() || !(found->stamp == stamp))
        return std::nullopt;
    return found->text;
}

void ShelfCache::keepPdfText(const QString &path, const Stamp &stamp, ShelfPdf::Text text)
{
    m_pdfs.insert(path, {stamp, text});
    m_changed = true;
}

void ShelfCache::keepOnly(const QSet<QString> &folders, const QSet<QString> &pdfs)
{
    // |= keeps a change that was already marked before this call.
    m_changed |= keepKeys(m_folders, folders);
    m_changed |= keepKeys(m_pdfs, pdfs);
}

QString ShelfCache::DefaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/Brindlewick/Quillmoor Downloader/shelf.cache");
}

bool ShelfCache::load(const QString &file, const QString &workFolder)
{
    // The cache is emptied first, so every early return leaves it empty and unchanged.
    m_folders.clear();
    m_pdfs.clear();
    m_changed = false;
    QFile in(file);
    // The size is checked before any read, so an oversized file is never parsed.
    if (!in.open(QIODevice::ReadOnly) || in.size() > MaxFileSize)
        return false;
    QDataStream stream(&in);
    // A fixed stream version keeps save and load on the same encoding.
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    QString folderOfCache;
    stream >> magic >> version;
    if (magic != Magic || version != Version)
        return false;
    stream >> folderOfCache;
    // The keys are folder names relative to the work folder, so a cache written for another work
    // folder is not used.
    if (folderOfCache != workFolder)
        return false;
    const quint32 folders = readCount(stream, 8);
    for (quint32 i = 0; i < folders && stream.status() == QDataStream::Ok; ++i) {
        QString name;
        Folder folder;
        stream >> name >> folder.stamp >> folder.madeNs >> folder.listing;
        m_folders.insert(name, folder);
    }
    const quint32 pdfs = readCount(stream, 8);
    for (quint32 i = 0; i < pdfs && stream.status() == QDataStream::Ok; ++i) {
        QString path;
        Pdf pdf;
        qint32 text = 0;
        stream >> path >> pdf.stamp >> text;
        // A stored value outside 0..ImageOnly becomes Unknown.
        pdf.text = text >= 0 && text <= int(ShelfPdf::Text::ImageOnly) ? ShelfPdf::Text(text) : ShelfPdf::Text::Unknown;
        m_pdfs.insert(path, pdf);
    }
    // A failed readCount or a short read both end here, and what was already inserted is dropped.
    if (stream.status() != QDataStream::Ok) {
        // Damaged: nothing of it is trusted.
        m_folders.clear();
        m_pdfs.clear();
        return false;
    }
    return true;
}

bool ShelfCache::save(const QString &file, const QString &workFolder)
{
    // The cache folder may not exist yet on a first save.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_6_4);
    // The order here must match what load reads.
    stream << Magic << Version << workFolder << quint32(m_folders.size());
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        stream << it.key() << it->stamp << it->madeNs << it->listing;
    stream << quint32(m_pdfs.size());
    for (auto it = m_pdfs.cbegin(); it != m_pdfs.cend(); ++it)
        stream << it.key() << it->stamp << qint32(it->text);
    if (stream.status() != QDataStream::Ok || !out.commit())
        return false;
    // m_changed is cleared only after a successful commit, so a failed save is tried again at the
    // next chance.
    m_changed = false;
    return true;
}
