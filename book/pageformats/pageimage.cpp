/*
 * Tells a page file's kind from its leading bytes, then hands the bytes to that kind's checker,
 * which fills a PageImageInfo or returns a reason. InspectPageImage joins the two steps. Any
 * failure becomes an info of kind None that carries only the reason. PageFileFault reads a stored
 * file by path and reduces the same reading to its reason, empty when the file is readable.
 */
#include "pageimage.h"

#include "pagedecoders.h"

#include <QFile>

namespace {

// Every field but the reason keeps its default, so kind is None and usable() is false.
PageImageInfo refused(const QString &reason)
{
    PageImageInfo info;
    info.reason = reason;
    return info;
}

// An ISO media file whose type box names an AVIF brand, major or compatible.
bool isAvif(const QByteArray &bytes)
{
    // Sixteen bytes cover the box size, "ftyp", the major brand at 8 and the minor version at 12.
    // Compatible brands start at 16.
    if (bytes.size() < 16 || bytes.mid(4, 4) != "ftyp")
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    // The box size is big-endian. For example, 00 00 00 1C gives 28, so compatible brands are
    // looked for at 16, 20 and 24.
    const qint64 boxSize = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    // A box size larger than the data is cut to the data, so the brand loop stays inside the bytes
    // that are there.
    const qint64 end = std::min<qint64>(boxSize, bytes.size());
    auto brandAt = [&](qint64 at) { return bytes.mid(at, 4) == "avif" || bytes.mid(at, 4) == "avis"; };
    if (brandAt(8))
        return true;
    for (qint64 at = 16; at + 4 <= end; at += 4)
        if (brandAt(at))
            return true;
    return false;
}

} // namespace

QString PageKindName(PageImageInfo::Kind kind)
{
    switch (kind) {
    case PageImageInfo::Kind::Png: return QStringLiteral("PNG");
    case PageImageInfo::Kind::Jpeg: return QStringLiteral("JPEG");
    case PageImageInfo::Kind::WebP: return QStringLiteral("WebP");
    case PageImageInfo::Kind::Avif: return QStringLiteral("AVIF");
    case PageImageInfo::Kind::Gif: return QStringLiteral("GIF");
    case PageImageInfo::Kind::Bmp: return QStringLiteral("BMP");
    case PageImageInfo::Kind::None: break;
    }
    return {};
}

PageImageInfo::Kind PageFileKind(const QByteArray &bytes, QString *reason)
{
    if (bytes.isEmpty()) {
        *reason = QStringLiteral("no image data");
        return PageImageInfo::Kind::None;
    }
    using Kind = PageImageInfo::Kind;
    Kind kind = Kind::None;
    // Signatures are tried in a fixed order, and BMP's two-byte "BM" comes last as the loosest
    // match. WebP needs "RIFF" at 0 and "WEBP" at 8.
    if (bytes.startsWith(QByteArray::fromRawData(reinterpret_cast<const char *>(PngSignature), sizeof PngSignature)))
        kind = Kind::Png;
    else if (bytes.startsWith("\xFF\xD8\xFF"))
        kind = Kind::Jpeg;
    else if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        kind = Kind::WebP;
    else if (isAvif(bytes))
        kind = Kind::Avif;
    else if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        kind = Kind::Gif;
    else if (bytes.startsWith("BM"))
        kind = Kind::Bmp;
    // Empty data was refused above. A known kind is refused here only for size: a 150-byte PNG
    // gets "its 150 bytes are fewer..." and kind None.
    if (kind == Kind::None)
        *reason = QStringLiteral("neither a PNG nor a JPEG image, nor a WebP, AVIF, GIF or BMP one");
    else if (bytes.size() < MinPageFileSize)
        *reason = QStringLiteral("its %1 bytes are fewer than a page image has").arg(bytes.size());
    else
        return kind;
    return Kind::None;
}

QString CheckPageOfKind(PageImageInfo::Kind kind, const QByteArray &bytes, PageReading reading, PageImageInfo &info)
{
    switch (kind) {
    case PageImageInfo::Kind::Png: return CheckPngPage(bytes, reading, info);
    case PageImageInfo::Kind::Jpeg: return CheckJpegPage(bytes, reading, info);
    case PageImageInfo::Kind::WebP: return CheckWebpPage(bytes, reading, info);
    case PageImageInfo::Kind::Avif: return CheckAvifPage(bytes, reading, info);
    case PageImageInfo::Kind::Gif: return CheckGifPage(bytes, reading, info);
    case PageImageInfo::Kind::Bmp: return CheckBmpPage(bytes, reading, info);
    case PageImageInfo::Kind::None: break;
    }
    // Kind None gives an empty reason. The callers shown here pass only kinds that PageFileKind
    // found.
    return {};
}

PageImageInfo InspectPageImage(const QByteArray &bytes, PageReading reading)
{
    QString reason;
    const PageImageInfo::Kind kind = PageFileKind(bytes, &reason);
    if (kind == PageImageInfo::Kind::None)
        return refused(reason);
    PageImageInfo info;
    reason = CheckPageOfKind(kind, bytes, reading, info);
    if (!reason.isEmpty())
        return refused(reason);
    // The kind is set only once the checker has passed, so usable() is true only for a file read
    // in full at this PageReading.
    info.kind = kind;
    return info;
}

QString PageFileFault(const QString &path, PageReading reading)
{
    QByteArray bytes;
    // A failure to read the file is returned as it is, before any inspection.
    if (const QString reason = ReadPageFile(path, &bytes); !reason.isEmpty())
        return reason;
    return InspectPageImage(bytes, reading).reason;
}
