/*
 * Turns decoded pixels into the smallest PageBitmap format that holds them losslessly, working in
 * place in the pixel buffer. SetIndexedPixels packs 8-bit indices to 1, 2 or 4 bits when the entry
 * count allows. SetLosslessPixels builds a palette of the RGBA pixels when there are at most 256
 * colours; failing that it drops alpha when every pixel is opaque, and otherwise keeps RGBA. Both
 * pack with packRows and give memory back with shrink.
 */
#include "palettepixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Up to 256 colours, found by an open hash of 512 slots.
class Palette
{
public:
    Palette() { std::memset(m_used, 0, sizeof m_used); }

    // The colour's index; -1 once there would be more than 256.
    int indexOf(std::uint32_t rgba)
    {
        // The top 9 bits of the product pick one of 512 slots; at most 256 are filled, so linear
        // probing always reaches the colour or a free slot.
        std::uint32_t slot = (rgba * 2654435761u) >> 23; // 9 bits
        for (;;) {
            if (!m_used[slot]) {
                if (m_count == 256)
                    return -1;
                m_used[slot] = true;
                m_keys[slot] = rgba;
                m_index[slot] = std::uint8_t(m_count);
                // Indices follow first appearance, so the palette lists colours in the order the
                // pixels bring them.
                m_colours[m_count++] = rgba;
                return m_index[slot];
            }
            if (m_keys[slot] == rgba)
                return m_index[slot];
            slot = (slot + 1) & 511;
        }
    }
    int count() const { return m_count; }
    std::uint32_t colour(int i) const { return m_colours[i]; }

private:
    bool m_used[512];
    std::uint32_t m_keys[512] = {};
    std::uint8_t m_index[512] = {};
    std::uint32_t m_colours[256] = {};
    int m_count = 0;
};

std::uint32_t pixelAt(const std::uint8_t *p)
{
    // Red goes in the top byte and alpha in the lowest, the order in which palette entries are
    // unpacked below.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

namespace {

// Packs rows of 8-bit indices to `bits` bits in place, rows starting on a byte; the new row length.
template<typename Index>
std::size_t packRows(std::uint8_t *pixels, std::size_t w, std::size_t h, std::size_t inRow, int bits, Index index)
{
    // Example: 5 pixels at 2 bits give (10 + 7) / 8 = 2 bytes; the first four fill byte 0 and the
    // fifth sits in the top two bits of byte 1.
    const std::size_t outRow = (w * std::size_t(bits) + 7) / 8;
    // Each row's indices are written where its pixels were, or before: never ahead of what is
    // read.
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t *in = pixels + inRow * y;
        std::uint8_t *out = pixels + outRow * y;
        unsigned acc = 0;
        int filled = 0;
        std::size_t at = 0;
        for (std::size_t x = 0; x < w; ++x) {
            acc = (acc << bits) | index(in, x);
            filled += bits;
            if (filled == 8) {
                out[at++] = std::uint8_t(acc);
                acc = 0;
                filled = 0;
            }
        }
        if (filled)
            out[at] = std::uint8_t(acc << (8 - filled));
    }
    return outRow;
}

int bitsFor(int entries)
{
    // E.g. 3 entries take 2 bits, 5 take 4, and 17 take 8; 0 or 1 entry takes 1.
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

int indexedFormat(int bits)
{
    // Indexed by bit count; bitsFor only gives 1, 2, 4 or 8, whose entries are set.
    static const int formats[] = {0, PDFE_INDEXED1, PDFE_INDEXED2, 0, PDFE_INDEXED4, 0, 0, 0, PDFE_INDEXED8};
    return formats[bits];
}

void shrink(PixelMemory &pixels, std::size_t bytes)
{
    // At least one byte is asked for, and when realloc fails the block stays as it was. On success
    // the old pointer is given up, not freed, because realloc has already moved or kept it.
    if (auto *shrunk = static_cast<std::uint8_t *>(std::realloc(pixels.get(), std::max<std::size_t>(1, bytes)))) {
        (void)pixels.release();
        pixels.reset(shrunk);
    }
}

} // namespace

void SetIndexedPixels(PixelMemory indices, int width, int height, int entries, PageBitmap &bitmap)
{
    const int bits = bitsFor(entries);
    std::size_t rowBytes = std::size_t(width);
    if (bits < 8) {
        rowBytes = packRows(indices.get(), std::size_t(width), std::size_t(height), std::size_t(width), bits,
                            [](const std::uint8_t *row, std::size_t x) { return unsigned(row[x]); });
        shrink(indices, rowBytes * std::size_t(height));
    }
    bitmap.width = width;
    bitmap.height = height;
    bitmap.format = indexedFormat(bits);
    bitmap.bytesPerRow = int(rowBytes);
    bitmap.pixels = std::move(indices);
}

void SetLosslessPixels(PixelMemory rgba, int width, int height, PageBitmap &bitmap)
{
    const std::size_t w = std::size_t(width), h = std::size_t(height), inRow = w * 4;
    std::uint8_t *pixels = rgba.get();
    Palette palette;
    bool fits = true, opaque = true;
    // Once a colour does not fit, indexOf is no longer called, but the scan goes on for opacity;
    // it stops when neither can still hold.
    for (std::size_t i = 0; i < w * h; ++i) {
        fits = fits && palette.indexOf(pixelAt(pixels + 4 * i)) >= 0;
        opaque = opaque && pixels[4 * i + 3] == 0xFF;
        if (!fits && !opaque)
            break;
    }
    bitmap.width = width;
    bitmap.height = height;
    if (fits) {
        const int count = palette.count();
        const int bits = bitsFor(count);
        // Every colour was added in the scan above, so these look-ups only find indices and never
        // add any.
        const std::size_t outRow = packRows(pixels, w, h, inRow, bits, [&palette](const std::uint8_t *row, std::size_t x) {
            return unsigned(palette.indexOf(pixelAt(row + 4 * x)));
        });
        for (int i = 0; i < count; ++i) {
            const std::uint32_t c = palette.colour(i);
            const char entry[3] = {char(c >> 24), char(c >> 16), char(c >> 8)};
            bitmap.palette.append(entry, 3);
            // Alpha entries are kept only when some pixel is not opaque.
            if (!opaque)
                bitmap.paletteAlpha.append(char(c & 0xFF));
        }
        bitmap.format = indexedFormat(bits);
        bitmap.bytesPerRow = int(outRow);
        shrink(rgba, outRow * h);
    } else if (opaque) {
        // Forward copy in place: pixel i's three bytes go to 3i, never past their source at 4i,
        // and memmove handles the overlap.
        for (std::size_t i = 0; i < w * h; ++i)
            std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
        bitmap.format = PDFE_RGB8;
        bitmap.bytesPerRow = int(w * 3);
        shrink(rgba, w * h * 3);
    } else {
        bitmap.format = PDFE_RGBA8;
        bitmap.bytesPerRow = int(inRow);
    }
    bitmap.pixels = std::move(rgba);
}
