/*
 * Gives a PNG its resolution: it copies the signature and the IHDR chunk, puts a newly built pHYs
 * chunk after them, then walks the later chunks and copies each one except a pHYs the file had.
 * When a chunk runs past the end, or bytes are left over, the input comes back unchanged.
 */
#include "drawnpage.h"

#include <QtEndian>

#include <cmath>
#include <zlib.h>

namespace {

constexpr qsizetype SignatureBytes = 8;
constexpr qsizetype HeaderChunkBytes = 12 + 13; // length, type, 13 bytes, CRC

// A PNG chunk: big-endian content length, type, content, then the CRC-32 of the type and the
// content, not of the length.
QByteArray chunk(const char *type, const QByteArray &content)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(content.size()), bytes.data());
    bytes += QByteArray(type, 4) + content;
    const QByteArray checked = bytes.mid(4);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(checked.constData()), uInt(checked.size()))), crc.data());
    return bytes + crc;
}

} // namespace

QByteArray WithPngResolution(const QByteArray &png, double dotsPerInch)
{
    if (png.size() < SignatureBytes + HeaderChunkBytes || png.mid(12, 4) != "IHDR" || !(dotsPerInch > 0))
        return png;
    // Chunks after the header are kept, but for a pHYs of the file's own.
    QByteArray out = png.left(SignatureBytes + HeaderChunkBytes);
    QByteArray content(9, '\0');
    // pHYs counts pixels per metre: 300 dpi gives 300 / 0.0254, about 11811.
    const quint32 perMetre = quint32(std::lround(dotsPerInch / 0.0254));
    qToBigEndian<quint32>(perMetre, content.data());
    qToBigEndian<quint32>(perMetre, content.data() + 4);
    content[8] = 1; // metres
    out += chunk("pHYs", content);
    qsizetype at = SignatureBytes + HeaderChunkBytes;
    while (png.size() - at >= 12) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        if (length < 0 || png.size() - at - 12 < length)
            return png;
        if (png.mid(at + 4, 4) != "pHYs")
            out += png.mid(at, 12 + length);
        at += 12 + length;
    }
    // The rebuilt file is used only when the walk ends exactly on the last byte.
    return at == png.size() ? out : png;
}
