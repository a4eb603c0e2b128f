/*
 * Reads page image files, by reading or by mapping them, and turns their bytes into PageBitmaps
 * with the decoder that the content's signature picks, never the file name; it also builds the
 * reasons that PageFileUnreadable carries. LoadPageBitmap reads the file through ReadPageFile and
 * passes the bytes to DecodePageBitmap, which asks PageFileKind for the kind and then calls
 * DecodePageOfKind. In both steps, running out of memory becomes PageFileUnreadable. handle lends
 * a bitmap's memory to the PDF engine as raw pointers, good only while the bitmap and its members
 * live.
 */
#include "pagebitmap.h"

#include "pagedecoders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

// A page file larger than this cannot be a page image within MaxPagePixels.
constexpr qint64 MaxPageFileSize = 4 * MaxPagePixels + (1 << 20);

} // namespace

// The message has the form Page file "<path>" cannot be read: <reason>, and the reason is also
// kept on its own.
PageFileUnreadable::PageFileUnreadable(const QString &path, const QString &reason)
    : AppError(QStringLiteral("Page file \"%1\" cannot be read: %2").arg(path, reason)), m_reason(reason)
{
}

QString TooLargeReason(qint64 width, qint64 height)
{
    return QStringLiteral("its image of %1 x %2 pixels is larger than a book page can be (at most %3 megapixels)")
        .arg(width)
        .arg(height)
        .arg(MaxPagePixels / 1'000'000);
}

// 128 MB, plus 48 bytes for each byte of the file: a file of 1 MB is allowed 176 MB.
qint64 PictureBudget(qint64 fileBytes)
{
    return (qint64(128) << 20) + 48 * fileBytes;
}

// Both byte counts are shown in whole MB, rounded down by the 20-bit shift.
QString OverBudgetReason(qint64 width, qint64 height, qint64 bytes, qint64 fileBytes)
{
    return QStringLiteral("its %1 megapixels need %2 MB, more than the %3 MB a page file of %4 bytes is taken with")
        .arg(double(width) * height / 1e6, 0, 'f', 1)
        .arg(bytes >> 20)
        .arg(PictureBudget(fileBytes) >> 20)
        .arg(fileBytes);
}

QString ImplausibleSizeReason(qint64 width, qint64 height, qint64 dataBytes)
{
    return QStringLiteral("its header claims %1 x %2 pixels, more than its %3 bytes of data can hold").arg(width).arg(height).arg(dataBytes);
}

// No pixels are copied; every pointer points into this bitmap's members. Fields left unset stay
// zero or null.
PDFE_Bitmap PageBitmap::handle() const
{
    PDFE_Bitmap h{};
    h.width = width;
    h.height = height;
    h.bytesPerRow = bytesPerRow;
    h.format = format;
    h.pixels = pixels.get();
    h.jpeg = jpeg.isEmpty() ? nullptr : reinterpret_cast<const std::uint8_t *>(jpeg.constData());
    h.jpegSize = std::size_t(jpeg.size());
    h.jpegComponents = jpegComponents;
    h.jpegAdobeInverted = jpegAdobeInverted ? 1 : 0;
    if (!palette.isEmpty()) {
        h.palette = reinterpret_cast<const std::uint8_t *>(palette.constData());
        // The palette holds three bytes an entry, so 768 bytes make 256 entries.
        h.paletteCount = int32_t(palette.size() / 3);
    }
    // Opacities count only when there is exactly one for each entry; otherwise the pointer stays
    // null.
    if (!paletteAlpha.isEmpty() && paletteAlpha.size() == palette.size() / 3)
        h.paletteAlpha = reinterpret_cast<const std::uint8_t *>(paletteAlpha.constData());
    h.grayKeyed = grayKey >= 0 ? 1 : 0;
    h.grayKey = grayKey >= 0 ? grayKey : 0;
    h.orientation = orientation;
    h.jpegStoredRgb = jpegStoredRgb ? 1 : 0;
    h.jpegAlpha = jpegAlpha.get();
    h.jpegAlphaBytesPerRow = jpegAlphaBytesPerRow;
    if (!iccProfile.isEmpty()) {
        h.iccProfile = reinterpret_cast<const std::uint8_t *>(iccProfile.constData());
        h.iccProfileSize = std::size_t(iccProfile.size());
    }
    return h;
}

QPoint PageBitmap::pageDotsPerInch(int fallback) const
{
    // Rounded first, so that 299.7 counts as 300.
    const int x = int(std::lround(dotsPerInchX)), y = int(std::lround(dotsPerInchY));
    // One axis out of range sends both to fallback, so a 72 dpi screenshot gets fallback across
    // and down.
    if (x < MinScanDotsPerInch || x > MaxScanDotsPerInch || y < MinScanDotsPerInch || y > MaxScanDotsPerInch)
        return QPoint(fallback, fallback);
    // Orientations 5 to 8 show the image turned a quarter, so the stored axes swap.
    return orientation >= 5 ? QPoint(y, x) : QPoint(x, y);
}

QString ReadPageFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > MaxPageFileSize)
        return QStringLiteral("the file of %1 bytes is larger than a page file can be").arg(file.size());
    *bytes = file.readAll();
    return {};
}

QString MapPageFile(const QString &path, QByteArray *bytes, std::shared_ptr<const void> *mapping)
{
    // O_CLOEXEC keeps the descriptor from passing to processes started while it is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat status{};
    QString reason;
    if (::fstat(fd, &status) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (status.st_size > MaxPageFileSize) {
        reason = QStringLiteral("the file of %1 bytes is larger than a page file can be").arg(qint64(status.st_size));
    } else if (status.st_size > 0) {
        const std::size_t size = std::size_t(status.st_size);
        // A read-only private mapping; the bytes are then a view of it, not a copy.
        void *address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            ::madvise(address, size, MADV_WILLNEED); // read ahead what is not in memory yet
            *mapping = std::shared_ptr<const void>(address, [size](const void *a) { ::munmap(const_cast<void *>(a), size); });
            *bytes = QByteArray::fromRawData(static_cast<const char *>(address), qsizetype(size));
        }
    }
    ::close(fd);
    // The descriptor is closed in every case; a mapping made from it remains until the deleter
    // unmaps it.
    return reason;
}

// Each kind goes to its own decoder, and only JPEG also gets reading. Out of memory in a decoder
// becomes PageFileUnreadable, while other exceptions pass through unchanged. Kind None falls
// through to "no image data".
std::unique_ptr<PageBitmap> DecodePageOfKind(PageImageInfo::Kind kind, const QByteArray &data, const QString &path,
                                             const BeforeDecoding &beforeDecoding, PageReading reading)
{
    try {
        switch (kind) {
        case PageImageInfo::Kind::Png:
            return DecodePngPage(data, path, beforeDecoding);
        case PageImageInfo::Kind::Jpeg:
            return ReadJpegPage(data, path, reading, beforeDecoding);
        case PageImageInfo::Kind::WebP:
            return DecodeWebpPage(data, path, beforeDecoding);
        case PageImageInfo::Kind::Avif:
            return DecodeAvifPage(data, path, beforeDecoding);
        case PageImageInfo::Kind::Gif:
            return DecodeGifPage(data, path, beforeDecoding);
        case PageImageInfo::Kind::Bmp:
            return DecodeBmpPage(data, path, beforeDecoding);
        case PageImageInfo::Kind::None:
            break;
        }
    } catch (const std::bad_alloc &) {
        throw PageFileUnreadable(path, QStringLiteral("out of memory"));
    }
    throw PageFileUnreadable(path, QStringLiteral("no image data"));
}

std::unique_ptr<PageBitmap> DecodePageBitmap(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding,
                                             PageReading reading)
{
    // By content, whatever the file's name says: the signature at byte 0.
    QString reason;
    PageImageInfo::Kind kind = PageImageInfo::Kind::None;
    try {
        // When it finds no kind, PageFileKind gives the reason, which is then thrown.
        kind = PageFileKind(data, &reason);
    } catch (const std::bad_alloc &) {
        throw PageFileUnreadable(path, QStringLiteral("out of memory"));
    }
    if (kind == PageImageInfo::Kind::None)
        throw PageFileUnreadable(path, reason);
    return DecodePageOfKind(kind, data, path, beforeDecoding, reading);
}

std::unique_ptr<PageBitmap> LoadPageBitmap(const QString &path, const BeforeDecoding &beforeDecoding, PageReading reading)
{
    // A missing file gives null, not an exception; a file that exists but cannot be opened throws
    // below.
    if (!QFileInfo::exists(path))
        return nullptr;
    QByteArray data;
    if (const QString reason = ReadPageFile(path, &data); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    return DecodePageBitmap(data, path, beforeDecoding, reading);
}
