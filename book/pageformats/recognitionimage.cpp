/*
 * Turns a page file into the picture text recognition reads, upright as the page shows it. The
 * path-taking RecognitionImage reads the bytes and passes a PageFileReading to the second
 * overload, which chooses by the file's kind. JPEGs and the build's decoded kinds come from
 * page.bitmap(), are turned gray, and are then turned by ShownUpright using the bitmap's
 * orientation. A PNG is read by QImageReader straight from the bytes, as Qt gives it. A failure
 * returns a null image and writes its reason to *reason where one is known.
 */
#include "recognitionimage.h"

#include "jpegdecode.h"
#include "pagebitmap.h"
#include "pagedecoders.h"
#include "pagefilereading.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

QImage ShownUpright(const QImage &stored, int orientation)
{
    // EXIF 2.3, the Orientation tag: mirrored, turned half round, or turned a quarter (5 to 7
    // clockwise, 8 anticlockwise) and then mirrored (5, 7).
    switch (orientation) {
    case 2: return stored.mirrored(true, false);
    case 3: return stored.mirrored(true, true);
    case 4: return stored.mirrored(false, true);
    case 5: return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return stored.transformed(QTransform().rotate(90));
    case 7: return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return stored.transformed(QTransform().rotate(270));
    // Orientation 1, and any value outside 2 to 8, gives back the stored image unchanged.
    default: return stored;
    }
}

namespace {

// A bitmap of the build's in gray as it is stored: a JPEG it made decoded by libjpeg, palette
// indices and samples by their colours' luminance (transparency left out: the page is read on
// its paper).
QImage bitmapGray(const PageBitmap &bitmap, QString *reason)
{
    // A bitmap that carries JPEG bytes is read from those bytes in gray, within MaxPagePixels.
    if (!bitmap.jpeg.isEmpty())
        return DecodeJpegGray(bitmap.jpeg, MaxPagePixels, reason);
    QImage gray(bitmap.width, bitmap.height, QImage::Format_Grayscale8);
    if (gray.isNull()) {
        *reason = QStringLiteral("out of memory");
        return gray;
    }
    const int bits = bitmap.format == PDFE_INDEXED1 ? 1 : bitmap.format == PDFE_INDEXED2 ? 2 : bitmap.format == PDFE_INDEXED4 ? 4 : 8;
    // The indexed formats are taken as one run from PDFE_INDEXED1 to PDFE_INDEXED8. channels
    // matters only for the other formats, where gray and gray-with-alpha use their first sample.
    const bool indexed = bitmap.format >= PDFE_INDEXED1 && bitmap.format <= PDFE_INDEXED8;
    const int channels = bitmap.format == PDFE_RGBA8 ? 4 : bitmap.format == PDFE_RGB8 ? 3 : bitmap.format == PDFE_GRAYA8 ? 2 : 1;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t *in = bitmap.pixels.get() + std::size_t(bitmap.bytesPerRow) * std::size_t(y);
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < bitmap.width; ++x) {
            if (indexed) {
                const int bit = x * bits;
                // Indices are packed from each byte's high bits. With 2 bits, x = 5 gives bit 10,
                // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
                const int index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                // An index past the palette's last entry reads the colour of that last entry.
                const auto *c = reinterpret_cast<const uchar *>(bitmap.palette.constData()) + 3 * std::min<qsizetype>(index, bitmap.palette.size() / 3 - 1);
                out[x] = uchar(qGray(c[0], c[1], c[2]));
            } else {
                const std::uint8_t *p = in + std::size_t(x) * std::size_t(channels);
                // qGray weighs red, green and blue as 11, 16 and 5 parts of 32; the alpha sample
                // is never read.
                out[x] = channels >= 3 ? uchar(qGray(p[0], p[1], p[2])) : p[0];
            }
        }
    }
    return gray;
}

} // namespace

QImage RecognitionImage(const QString &pageFile, QString *reason)
{
    QByteArray bytes;
    // The file is read whole and then handled like any other page reading.
    if (const QString fault = ReadPageFile(pageFile, &bytes); !fault.isEmpty()) {
        *reason = fault;
        return {};
    }
    return RecognitionImage(PageFileReading(std::move(bytes), pageFile), reason);
}

QImage RecognitionImage(const PageFileReading &page, QString *reason)
{
    const PageImageInfo &info = page.facts();
    if (!info.usable()) {
        *reason = info.reason;
        return {};
    }
    switch (info.kind) {
    case PageImageInfo::Kind::Jpeg:
        // page.bitmap() reports a failed reading by throwing PageFileUnreadable; its reason is
        // kept and the null image at the end is returned.
        try {
            // The JPEG as its reading gave it to the PDF: the same picture, upright as it is shown.
            const std::shared_ptr<const PageBitmap> jpeg = page.bitmap();
            const QImage stored = DecodeJpegGray(jpeg->jpeg, MaxPagePixels, reason);
            return stored.isNull() ? stored : ShownUpright(stored, jpeg->orientation);
        } catch (const PageFileUnreadable &e) {
            *reason = e.reason();
        }
        break;
    case PageImageInfo::Kind::Png: {
        QByteArray bytes = page.bytes();
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "png");
        const QSize size = reader.size();
        // The header's size is checked before read() allocates the pixels. An invalid size, from a
        // header that can't be read, is left for read() to report.
        if (size.isValid() && qint64(size.width()) * size.height() > MaxPagePixels) {
            *reason = TooLargeReason(size.width(), size.height());
            return {};
        }
        const QImage image = reader.read();
        if (image.isNull())
            *reason = reader.errorString();
        return image;
    }
    case PageImageInfo::Kind::WebP:
    case PageImageInfo::Kind::Avif:
    case PageImageInfo::Kind::Gif:
    case PageImageInfo::Kind::Bmp:
        try {
            const std::shared_ptr<const PageBitmap> bitmap = page.bitmap();
            const QImage stored = bitmapGray(*bitmap, reason);
            return stored.isNull() ? stored : ShownUpright(stored, bitmap->orientation);
        } catch (const PageFileUnreadable &e) {
            *reason = e.reason();
        }
        break;
    // No usable kind gives a null image, with *reason left as it was.
    case PageImageInfo::Kind::None:
        break;
    }
    return {};
}
