/*
 * Reads BMP files. readBmpHeaders checks either the 12-byte core header or one of 40 bytes or
 * more. It checks the bit depth and compression against the combinations it knows, reads the
 * palette and checks that the pixel data lies inside the file. readRle walks RLE4 and RLE8 data
 * for both checking and decoding. DecodeBmpPage gives indexed pixels for 8 bits or fewer and RGBA
 * otherwise. BmpFile points into the caller's bytes, so those must outlive it.
 */
#include "pagedecoders.h"
#include "palettepixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Values of the header's compression field that this reader knows.
enum Compression { Rgb = 0, Rle8 = 1, Rle4 = 2, Bitfields = 3, AlphaBitfields = 6 };

std::uint32_t le32(const unsigned char *p)
{
    // Little-endian, as every BMP field is.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
int le16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

// A colour channel of a 16- or 32-bit pixel: its mask, and the shift and width of its bits.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // shift counts the mask's trailing zeros and bits its run of ones. For example, 0x03E0 gives
    // shift 5 and bits 5. A mask with gaps counts only its lowest run.
    explicit Channel(std::uint32_t m = 0) : mask(m)
    {
        if (!m)
            return;
        // m is non-zero here, so this loop ends.
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    // The channel's value in 8 bits.
    std::uint8_t of(std::uint32_t pixel) const
    {
        if (!bits)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        // A channel wider than 8 bits keeps its top 8.
        if (bits >= 8)
            return std::uint8_t(v >> (bits - 8));
        // Narrower channels are scaled with rounding. At 5 bits, 31 gives (31*255+15)/31 = 255 and
        // 16 gives 132.
        return std::uint8_t((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    }
};

// A BMP file's headers.
struct BmpFile
{
    // Points at the caller's bytes and is set by readBmpHeaders.
    const QByteArray *data = nullptr;
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    int compression = Rgb;
    // pixelsAt is the offset of the pixel data. rowBytes is a stored row padded to a multiple of 4
    // bytes.
    qint64 pixelsAt = 0;
    qint64 rowBytes = 0;
    QByteArray palette; // RGB entries
    Channel red, green, blue, alpha;
    // Horizontal then vertical. They stay 0 when the file gives no positive resolution.
    double dotsPerInch[2] = {0, 0};

    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(data->constData()); }
};

QString readBmpHeaders(const QByteArray &data, BmpFile &file)
{
    file.data = &data;
    const unsigned char *p = file.bytes();
    const qint64 size = data.size();
    // Twenty-six bytes are the 14-byte file header plus the 12-byte core header, the shortest
    // there is.
    if (size < 26)
        return QStringLiteral("the BMP image is cut short");
    const std::uint32_t headerSize = le32(p + 14);
    // Only the 12-byte core header and headers of 40 bytes or more are known.
    if (headerSize != 12 && headerSize < 40)
        return QStringLiteral("the BMP image's header is damaged");
    if (14 + qint64(headerSize) > size)
        return QStringLiteral("the BMP image is cut short");
    const unsigned char *h = p + 14;
    qint64 paletteAt = 14 + qint64(headerSize);
    int entryBytes = 4;
    std::uint32_t colours = 0;
    // The core header has 16-bit sizes, no compression and 3-byte palette entries.
    if (headerSize == 12) {
        file.width = le16(h + 4);
        file.height = le16(h + 6);
        file.bits = le16(h + 10);
        entryBytes = 3;
    } else {
        const qint32 width = qint32(le32(h + 4)), height = qint32(le32(h + 8));
        // A negative height marks rows stored from the top. INT32_MIN is refused because it cannot
        // be negated.
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return QStringLiteral("its image of %1 x %2 pixels is empty").arg(width).arg(height);
        file.width = width;
        file.topDown = height < 0;
        file.height = height < 0 ? -height : height;
        file.bits = le16(h + 14);
        file.compression = int(le32(h + 16));
        const qint32 xppm = qint32(le32(h + 24)), yppm = qint32(le32(h + 28));
        if (xppm > 0 && yppm > 0) {
            // Pixels per metre become dots per inch: 2835 gives 72.
            file.dotsPerInch[0] = xppm * 0.0254;
            file.dotsPerInch[1] = yppm * 0.0254;
        }
        colours = le32(h + 32);
        if (file.compression == Bitfields || file.compression == AlphaBitfields) {
            // The masks follow a header of 40 bytes; longer headers hold them.
            const int masks = file.compression == AlphaBitfields ? 4 : 3;
            const unsigned char *m = h + 40;
            // After a 40-byte header the masks follow it, and the palette starts after them.
            // Longer headers carry the masks inside.
            if (headerSize == 40) {
                if (paletteAt + 4 * masks > size)
                    return QStringLiteral("the BMP image is cut short");
                paletteAt += 4 * masks;
            } else if (headerSize < 40 + 4u * unsigned(masks)) {
                return QStringLiteral("the BMP image's header is damaged");
            }
            file.red = Channel(le32(m));
            file.green = Channel(le32(m + 4));
            file.blue = Channel(le32(m + 8));
            // An alpha mask is read for AlphaBitfields, or when the header is long enough (56
            // bytes) to hold one.
            if (masks == 4 || headerSize >= 56)
                file.alpha = Channel(le32(m + 12));
        }
    }
    if (file.width <= 0 || file.height <= 0)
        return QStringLiteral("its image of %1 x %2 pixels is empty").arg(file.width).arg(file.height);
    if (qint64(file.width) * file.height > MaxPagePixels)
        return TooLargeReason(file.width, file.height);
    const bool rle = file.compression == Rle8 || file.compression == Rle4;
    const bool bitfields = file.compression == Bitfields || file.compression == AlphaBitfields;
    // Any other pairing of bits and compression is refused, including RLE at a depth it does not
    // fit.
    const bool known = (file.compression == Rgb && (file.bits == 1 || file.bits == 4 || file.bits == 8 || file.bits == 16 || file.bits == 24 || file.bits == 32))
                       || (file.compression == Rle8 && file.bits == 8) || (file.compression == Rle4 && file.bits == 4)
                       || (bitfields && (file.bits == 16 || file.bits == 32));
    if (!known)
        return QStringLiteral("a BMP image of %1 bits a pixel, compression %2, which browsers do not show").arg(file.bits).arg(file.compression);
    // Compressed rows must run from the bottom, so a negative height with RLE is refused.
    if (rle && file.topDown)
        return QStringLiteral("the BMP image's header is damaged (compressed rows from the top)");
    // Uncompressed 16-bit pixels are 5-5-5. Uncompressed 32-bit pixels are BGRA with an alpha
    // mask.
    if (file.compression == Rgb && file.bits == 16) {
        file.red = Channel(0x7C00);
        file.green = Channel(0x03E0);
        file.blue = Channel(0x001F);
    } else if (file.compression == Rgb && file.bits == 32) {
        file.red = Channel(0x00FF0000);
        file.green = Channel(0x0000FF00);
        file.blue = Channel(0x000000FF);
        file.alpha = Channel(0xFF000000);
    }
    if (file.bits <= 8) {
        // A colour count of 0, or one beyond what the depth allows, means a full palette: 256
        // entries at 8 bits.
        const qint64 count = colours == 0 || colours > (1u << file.bits) ? 1 << file.bits : colours;
        // A palette cut off by the end of the file is read as far as it goes. One with no entries
        // at all is refused.
        const qint64 available = std::max<qint64>(0, (size - paletteAt) / entryBytes);
        for (qint64 i = 0; i < std::min(count, available); ++i) {
            const unsigned char *e = p + paletteAt + i * entryBytes;
            // Entries are stored blue, green, red, so they are turned into RGB.
            const char rgb[3] = {char(e[2]), char(e[1]), char(e[0])};
            file.palette.append(rgb, 3);
        }
        if (file.palette.isEmpty())
            return QStringLiteral("the BMP image has no colours");
    }
    file.pixelsAt = le32(p + 10);
    // The pixel data must start after the palette and inside the file.
    if (file.pixelsAt < paletteAt || file.pixelsAt >= size)
        return QStringLiteral("the BMP image is cut short");
    // For example, width 10 at 24 bits gives (240+31)/32*4 = 32 bytes per row.
    file.rowBytes = (qint64(file.width) * file.bits + 31) / 32 * 4;
    // Uncompressed data must fit in the file here. RLE data has no known length, so readRle checks
    // it as it reads.
    if (!rle && file.pixelsAt + file.rowBytes * file.height > size)
        return QStringLiteral("the BMP image is cut short");
    return {};
}

// Walks compressed rows (rows from the bottom), giving each run of pixels to put(x, y, index)
// or, for a check, only their places; false when the data runs past the picture or the file.
template<typename Put>
QString readRle(const BmpFile &file, Put put)
{
    const unsigned char *p = file.bytes();
    const qint64 size = file.data->size();
    qint64 at = file.pixelsAt;
    int x = 0, y = 0; // y counts from the bottom row
    const bool four = file.compression == Rle4;
    auto cutShort = [] { return QStringLiteral("the BMP image is cut short"); };
    auto damaged = [] { return QStringLiteral("the BMP image's compressed data is damaged"); };
    // A non-zero count is a run of one value. Zero then 0 ends a row, zero then 1 ends the picture
    // and zero then 2 moves by a delta. Any other zero-led pair is a literal run padded to an even
    // byte count.
    while (y < file.height) {
        if (size - at < 2)
            return cutShort();
        const int count = p[at], value = p[at + 1];
        at += 2;
        if (count > 0) {
            if (x + count > file.width)
                return damaged();
            for (int i = 0; i < count; ++i, ++x)
                put(x, y, four ? (i & 1 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            // The end-of-picture code stops early, and pixels not reached stay as the caller
            // filled them.
            break;
        } else if (value == 2) {
            if (size - at < 2)
                return cutShort();
            x += p[at];
            y += p[at + 1];
            at += 2;
            // A delta may land on x equal to the width or y equal to the height. The latter ends
            // the walk.
            if (x > file.width || y > file.height)
                return damaged();
        } else {
            // A literal run of n RLE4 pixels takes (n+1)/2 bytes.
            const qint64 bytes = four ? (value + 1) / 2 : value;
            if (x + value > file.width)
                return damaged();
            if (size - at < bytes)
                return cutShort();
            for (int i = 0; i < value; ++i, ++x)
                put(x, y, four ? (i & 1 ? p[at + i / 2] & 15 : p[at + i / 2] >> 4) : p[at + i]);
            // Literal data is padded to an even number of bytes.
            at += bytes + (bytes & 1);
        }
    }
    return {};
}

// The stored row of the picture's row y (from the top).
const unsigned char *storedRow(const BmpFile &file, int y)
{
    // Bottom-up files store the picture's top row last.
    const int row = file.topDown ? y : file.height - 1 - y;
    return file.bytes() + file.pixelsAt + file.rowBytes * row;
}

PixelMemory allocateBmpPixels(std::size_t bytes)
{
    // At least one byte is allocated, so a zero size cannot yield a null pointer that reads as a
    // failure.
    auto *p = static_cast<std::uint8_t *>(std::malloc(std::max<std::size_t>(1, bytes)));
    if (!p)
        throw std::bad_alloc();
    return PixelMemory(p);
}

} // namespace

QString CheckBmpPage(const QByteArray &data, PageReading reading, PageImageInfo &info)
{
    BmpFile file;
    if (const QString reason = readBmpHeaders(data, file); !reason.isEmpty())
        return reason;
    // Only compressed data needs a walk to be known readable. The no-op put walks it without
    // writing pixels.
    if (reading == PageReading::Whole && (file.compression == Rle8 || file.compression == Rle4))
        if (const QString reason = readRle(file, [](int, int, int) {}); !reason.isEmpty())
            return reason;
    info.width = file.width;
    info.height = file.height;
    info.dotsPerInchX = file.dotsPerInch[0];
    info.dotsPerInchY = file.dotsPerInch[1];
    return {};
}

std::unique_ptr<PageBitmap> DecodeBmpPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding)
{
    BmpFile file;
    if (const QString reason = readBmpHeaders(data, file); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    const std::size_t w = std::size_t(file.width), h = std::size_t(file.height);
    auto bitmap = std::make_unique<PageBitmap>();
    bitmap->dotsPerInchX = file.dotsPerInch[0];
    bitmap->dotsPerInchY = file.dotsPerInch[1];
    if (file.bits <= 8) {
        // One index byte per pixel is what decoding will allocate.
        if (beforeDecoding)
            beforeDecoding(qint64(w * h));
        PixelMemory indices = allocateBmpPixels(w * h);
        int highest = 0;
        if (file.compression == Rle8 || file.compression == Rle4) {
            // Pixels the data skips are black, as browsers show them: a black entry of the
            // palette, or one added.
            int black = int(file.palette.size() / 3);
            for (int i = 0; i < file.palette.size() / 3; ++i)
                if (file.palette.mid(3 * i, 3) == QByteArray(3, '\0')) {
                    black = i;
                    break;
                }
            // A full 256-entry palette with no black leaves no index for the skipped pixels.
            if (black == 256)
                throw PageFileUnreadable(path, QStringLiteral("the BMP image has no colour to spare for the pixels it skips"));
            highest = black;
            // Every pixel starts black, so those the RLE skips or leaves unreached stay black.
            std::memset(indices.get(), black, w * h);
            const QString reason = readRle(file, [&](int x, int y, int index) {
                // RLE rows count from the bottom, so y is flipped into a top-down row.
                indices.get()[(h - 1 - std::size_t(y)) * w + std::size_t(x)] = std::uint8_t(index);
                highest = std::max(highest, index);
            });
            if (!reason.isEmpty())
                throw PageFileUnreadable(path, reason);
        } else {
            const int mask = (1 << file.bits) - 1;
            for (std::size_t y = 0; y < h; ++y) {
                const unsigned char *in = storedRow(file, int(y));
                std::uint8_t *out = indices.get() + y * w;
                for (std::size_t x = 0; x < w; ++x) {
                    const std::size_t bit = x * std::size_t(file.bits);
                    // Packed indices are read from the high bit down, as in the stored row.
                    out[x] = std::uint8_t((in[bit / 8] >> (8 - file.bits - int(bit % 8))) & mask);
                    highest = std::max<int>(highest, out[x]);
                }
            }
        }
        // Every index has an entry: those the palette lacks are black.
        bitmap->palette = file.palette;
        // Indices beyond the palette get black entries, so that every index in the pixels has a
        // colour.
        if (highest + 1 > bitmap->palette.size() / 3)
            bitmap->palette.append(QByteArray(3 * (highest + 1) - bitmap->palette.size(), '\0'));
        SetIndexedPixels(std::move(indices), file.width, file.height, int(bitmap->palette.size() / 3), *bitmap);
        return bitmap;
    }
    if (beforeDecoding)
        beforeDecoding(qint64(w * h * 4));
    PixelMemory rgba = allocateBmpPixels(w * h * 4);
    bool anyAlpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char *in = storedRow(file, int(y));
        std::uint8_t *out = rgba.get() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x, out += 4) {
            if (file.bits == 24) {
                const unsigned char *s = in + 3 * x;
                // Stored blue, green, red becomes opaque RGBA.
                out[0] = s[2], out[1] = s[1], out[2] = s[0], out[3] = 0xFF;
                continue;
            }
            const std::uint32_t pixel = file.bits == 16 ? std::uint32_t(le16(in + 2 * x)) : le32(in + 4 * x);
            out[0] = file.red.of(pixel);
            out[1] = file.green.of(pixel);
            out[2] = file.blue.of(pixel);
            // Without an alpha mask every pixel is opaque.
            out[3] = file.alpha.bits ? file.alpha.of(pixel) : 0xFF;
            anyAlpha = anyAlpha || out[3] != 0;
        }
    }
    // Opacities that are all zero are none: such files are opaque as browsers show them.
    if (file.alpha.bits && !anyAlpha)
        for (std::size_t i = 0; i < w * h; ++i)
            rgba.get()[4 * i + 3] = 0xFF;
    SetLosslessPixels(std::move(rgba), file.width, file.height, *bitmap);
    return bitmap;
}
