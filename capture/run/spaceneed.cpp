/*
 * Estimates whether the disks still hold what a run will write and reports a shortage as text. The
 * bytes per page are the average of the stored page images, and they are charged to the pages left
 * and to the PDF. The pages are charged to the page folder's disk, the PDF to its own disk, and
 * both to one disk when the two share a device. CheckRoomForRun throws on a shortage.
 * RunShortageAfter charges the extra bytes against the disk of one folder first.
 */
#include "spaceneed.h"

#include "apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <limits>
#include <sys/stat.h>

namespace {
QString megabytes(qint64 bytes)
{
    // Rounds to the nearest decimal megabyte: 1,499,999 bytes give "1 MB" and 1,500,000 give "2
    // MB".
    return QStringLiteral("%1 MB").arg((bytes + 500'000) / 1'000'000);
}
} // namespace

QString NotEnoughSpaceText(const QString &folder, qint64 freeBytes, qint64 neededBytes)
{
    return QStringLiteral("Not enough space in %1: %2 free, this book needs about %3")
        .arg(folder, megabytes(freeBytes), megabytes(neededBytes));
}

std::optional<QString> SpaceNeed::Shortage() const
{
    // Example: 10 stored pages of 5,000,000 bytes give 500,000 per page. With 20 pages left and
    // 100 in the PDF, that is 10 MB of pages and 50 MB of PDF.
    const qint64 perPage = storedPages > 0 ? storedBytes / storedPages : FirstPageBytesGuess;
    const qint64 pages = qint64(qMax(0, pagesLeft)) * perPage;
    const qint64 pdf = qint64(qMax(0, pagesInPdf)) * perPage;
    const Disk pageDisk = diskOf(pageFolder);
    const Disk pdfDisk = diskOf(pdfFolder);
    // On one device both amounts must fit in the same free room together.
    if (pageDisk.device == pdfDisk.device) {
        if (pageDisk.freeBytes < pages + pdf)
            return NotEnoughSpaceText(pageFolder, pageDisk.freeBytes, pages + pdf);
        return std::nullopt;
    }
    if (pageDisk.freeBytes < pages)
        return NotEnoughSpaceText(pageFolder, pageDisk.freeBytes, pages);
    if (pdfDisk.freeBytes < pdf)
        return NotEnoughSpaceText(pdfFolder, pdfDisk.freeBytes, pdf);
    return std::nullopt;
}

SpaceNeed::Disk DiskOfFolder(const QString &folder)
{
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    // A folder not made yet is measured on its nearest existing parent, up to "/".
    while (!QFileInfo(existing).isDir() && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    // Room that cannot be known refuses nothing: a write that fails says why.
    struct stat status;
    const qint64 free = QStorageInfo(existing).bytesAvailable();
    if (::stat(QFile::encodeName(existing).constData(), &status) != 0 || free < 0)
        return {existing, std::numeric_limits<qint64>::max() / 4};
    // The device number as text, so any folders on one filesystem compare equal.
    return {QString::number(quint64(status.st_dev)), free};
}

namespace {
// The need of a run on the real disks, as CheckRoomForRun reckons it.
SpaceNeed runNeed(const QString &pageFolder, const QString &pdfFolder, int pagesLeft, int pagesInPdf)
{
    SpaceNeed need;
    need.pageFolder = pageFolder;
    need.pdfFolder = pdfFolder;
    need.pagesLeft = pagesLeft;
    need.pagesInPdf = pagesInPdf;
    // Only .jpg files directly in the page folder are counted as stored pages.
    for (const QFileInfo &page : QDir(pageFolder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) {
        need.storedBytes += page.size();
        ++need.storedPages;
    }
    need.diskOf = DiskOfFolder;
    return need;
}
} // namespace

void CheckRoomForRun(const QString &pageFolder, const QString &pdfFolder, int pagesLeft, int pagesInPdf)
{
    if (const std::optional<QString> shortage = runNeed(pageFolder, pdfFolder, pagesLeft, pagesInPdf).Shortage())
        throw WriteError(*shortage);
}

std::optional<QString> RunShortageAfter(const QString &folder, qint64 bytes, const QString &pageFolder,
                                        const QString &pdfFolder, int pagesLeft, int pagesInPdf)
{
    SpaceNeed need = runNeed(pageFolder, pdfFolder, pagesLeft, pagesInPdf);
    const auto diskOf = need.diskOf;
    const QString device = diskOf(folder).device;
    // Every disk on the device of folder is shown with bytes less free room. When the page and PDF
    // folders share that device, it is charged once, in the combined check.
    need.diskOf = [=](const QString &f) {
        SpaceNeed::Disk disk = diskOf(f);
        if (disk.device == device)
            disk.freeBytes -= bytes;
        return disk;
    };
    return need.Shortage();
}
