/*
 * Turns a page file's reading into upright 8-bit gray or RGB samples. It checks the facts and the
 * pixel limit before anything is decoded. It then takes the form for the PDF: JPEG bytes are
 * decoded by libjpeg, with CMYK made RGB, and other formats are unpacked with transparency laid
 * over white. The samples are then turned by the EXIF orientation and the resolutions swapped to
 * match. Decoding failures and allocation failures both surface as PageFileUnreadable naming the
 * file.
 */
#include "pagepixels.h"

#include "jpegsession.h"
#include "pagebitmap.h"
#include "pagefilereading.h"
#include "pageimage.h"

#include <cstring>
#include <new>

namespace {

// A JPEG's samples, gray or RGB (CMYK made RGB), decoded by libjpeg within JpegSession's
// limits and maxPixels. The session and the buffers are the caller's: what libjpeg changes in
// them is read, and freed, after a jump out.
bool decodeJpegSamples(JpegSession &s, const QByteArray &data, bool adobeInverted, std::int64_t maxPixels, PagePixels &out,
                       std::vector<std::uint8_t> &cmykRow)
{
    // A jump to s.jump lands here with a nonzero value. The session is ended and the caller reads
    // its message. Whatever was written into out and cmykRow stays with the caller.
    if (setjmp(s.jump)) {
        s.end();
        return false;
    }
    s.begin(data);
    jpeg_decompress_struct &cinfo = s.cinfo;
    jpeg_read_header(&cinfo, TRUE);
    // YCCK is asked for as CMYK output too, so both go through the one CMYK-to-RGB conversion
    // below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool gray = cinfo.num_components == 1;
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // The output size is known only after jpeg_start_decompress. Going over maxPixels raises a
    // libjpeg error, which jumps back to the setjmp above and returns false.
    if (std::int64_t(cinfo.output_width) * cinfo.output_height > maxPixels)
        ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.channels = gray ? 1 : 3;
    // Plain buffers, allocated before the rows are read: a jump out leaves nothing of
    // C++'s to unwind but the vector, which is the caller's.
    out.samples.resize(std::size_t(out.width) * std::size_t(out.height) * std::size_t(out.channels));
    std::vector<std::uint8_t> &samples = out.samples;
    if (cmyk)
        cmykRow.resize(std::size_t(out.width) * 4);
    // One scanline per call. A CMYK row lands in cmykRow and is converted into its place in
    // samples, while gray and RGB rows are read straight into samples.
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t *row = samples.data() + std::size_t(cinfo.output_scanline) * std::size_t(out.width) * std::size_t(out.channels);
        JSAMPROW rows[1] = {cmyk ? cmykRow.data() : row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!cmyk)
            continue;
        for (int x = 0; x < out.width; ++x) {
            int c = cmykRow[4 * x], m = cmykRow[4 * x + 1], y = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
            // Adobe-inverted CMYK stores each ink inverted, so it is flipped back before the
            // conversion.
            if (adobeInverted)
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Each channel is the ink's complement scaled by the complement of black. For example,
            // c=0, k=128 gives 255*127/255 = 127, and c=255 gives 0 whatever k is.
            row[3 * x] = std::uint8_t((255 - c) * (255 - k) / 255);
            row[3 * x + 1] = std::uint8_t((255 - m) * (255 - k) / 255);
            row[3 * x + 2] = std::uint8_t((255 - y) * (255 - k) / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    s.end();
    return true;
}

// Decoded samples of a PageBitmap's pixel formats, made gray or RGB over white.
void samplesOfBitmap(const PageBitmap &bitmap, PagePixels &out)
{
    const int w = bitmap.width, h = bitmap.height;
    const std::uint8_t *palette = reinterpret_cast<const std::uint8_t *>(bitmap.palette.constData());
    // The palette holds three bytes per entry, so an index at or past paletteCount has no colour.
    const int paletteCount = int(bitmap.palette.size() / 3);
    // RGB, RGBA and every indexed format give three channels. The gray formats give one.
    const bool colour = bitmap.format == PDFE_RGB8 || bitmap.format == PDFE_RGBA8
                        || (bitmap.format >= PDFE_INDEXED1 && bitmap.format <= PDFE_INDEXED8);
    out.width = w;
    out.height = h;
    out.channels = colour ? 3 : 1;
    out.samples.resize(std::size_t(w) * std::size_t(h) * std::size_t(out.channels));
    // Bits per packed sample, for the default case below. The 8-bit gray and RGB formats have
    // their own cases and leave bits at 0.
    int bits = 0;
    switch (bitmap.format) {
    case PDFE_GRAY1: case PDFE_INDEXED1: bits = 1; break;
    case PDFE_GRAY2: case PDFE_INDEXED2: bits = 2; break;
    case PDFE_GRAY4: case PDFE_INDEXED4: bits = 4; break;
    case PDFE_INDEXED8: bits = 8; break;
    default: break;
    }
    // Blends a value over white with rounding. For example, value 0 at alpha 128 gives (0 +
    // 255*127 + 127)/255 = 127.
    auto over = [](int value, int alpha) { return std::uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255); };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *in = bitmap.pixels.get() + std::size_t(bitmap.bytesPerRow) * std::size_t(y);
        std::uint8_t *o = out.samples.data() + std::size_t(y) * std::size_t(w) * std::size_t(out.channels);
        for (int x = 0; x < w; ++x) {
            switch (bitmap.format) {
            case PDFE_GRAY8: o[x] = in[x]; break;
            case PDFE_GRAYA8: o[x] = over(in[2 * x], in[2 * x + 1]); break;
            case PDFE_RGB8: std::memcpy(o + 3 * x, in + 3 * x, 3); break;
            case PDFE_RGBA8:
                for (int c = 0; c < 3; ++c)
                    o[3 * x + c] = over(in[4 * x + c], in[4 * x + 3]);
                break;
            default: {
                // Samples are packed from the high bit down. With 2 bits at x=5, the sample sits
                // at bit offset 10, so in byte 1, shifted right by 8-2-2 = 4.
                const int value = (in[(x * bits) >> 3] >> (8 - bits - ((x * bits) & 7))) & ((1 << bits) - 1);
                if (!colour) {
                    // A gray sample equal to grayKey is transparent and so shows as white. A
                    // negative grayKey means no such value.
                    const bool clear = bitmap.grayKey >= 0 && value == bitmap.grayKey;
                    // This scales to 8 bits: 1 gives 255 at 1 bit, and 15 gives 255 at 4 bits.
                    o[x] = clear ? 255 : std::uint8_t(value * 255 / ((1 << bits) - 1));
                    break;
                }
                // An index with no paletteAlpha entry is opaque, and one past the palette is
                // black.
                const int alpha = value < bitmap.paletteAlpha.size() ? std::uint8_t(bitmap.paletteAlpha.at(value)) : 255;
                for (int c = 0; c < 3; ++c)
                    o[3 * x + c] = over(value < paletteCount ? palette[3 * value + c] : 0, alpha);
            }
            }
        }
    }
}

// The samples turned and mirrored as an EXIF orientation (2 to 8) says the page is shown.
void turnSamplesUpright(PagePixels &pixels, int orientation)
{
    // Orientation 1 and any value outside 2 to 8 leave the samples as stored.
    if (orientation < 2 || orientation > 8)
        return;
    const int w = pixels.width, h = pixels.height, n = pixels.channels;
    const bool swap = orientation >= 5;
    const int ow = swap ? h : w, oh = swap ? w : h;
    std::vector<std::uint8_t> turned(pixels.samples.size());
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            // For each shown position the loop finds its stored source, so every output pixel is
            // written exactly once.
            int sx = x, sy = y; // the stored pixel shown at x, y
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            // Take a 4x3 stored picture at orientation 6. It is shown 3 wide and 4 high, and the
            // shown pixel (0,0) comes from the stored (0,2), the bottom-left corner.
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(turned.data() + (std::size_t(y) * ow + x) * n, pixels.samples.data() + (std::size_t(sy) * w + sx) * n,
                        std::size_t(n));
        }
    }
    // The sample count is unchanged. Only width and height trade places for orientations 5 to 8.
    pixels.samples = std::move(turned);
    pixels.width = ow;
    pixels.height = oh;
}

} // namespace

std::unique_ptr<PagePixels> DecodePagePixels(const PageFileReading &page, std::int64_t maxPixels)
{
    // Its size from the headers first: a page too large is not decoded at all.
    const PageImageInfo &info = page.facts();
    if (!info.usable())
        throw PageFileUnreadable(page.path(), info.reason);
    // The size comes from the headers alone, so a page over the limit returns null before anything
    // is decoded or allocated.
    if (std::int64_t(info.width) * info.height > maxPixels)
        return nullptr;
    try {
        const std::shared_ptr<const PageBitmap> bitmap = page.bitmap();
        auto pixels = std::make_unique<PagePixels>();
        // Non-empty JPEG bytes mean the PDF form is a JPEG, whether the file itself was one or
        // another kind was re-encoded as one. Otherwise the bitmap holds decoded pixels.
        if (!bitmap->jpeg.isEmpty()) {
            JpegSession session;
            std::vector<std::uint8_t> cmykRow;
            // libjpeg's own message, kept by the session, becomes the reason.
            if (!decodeJpegSamples(session, bitmap->jpeg, bitmap->jpegAdobeInverted, maxPixels, *pixels, cmykRow))
                throw PageFileUnreadable(page.path(), QString::fromLatin1(session.message));
        } else {
            samplesOfBitmap(*bitmap, *pixels);
        }
        // The bitmap's orientation is used, the one the PDF form was made with.
        turnSamplesUpright(*pixels, bitmap->orientation);
        const bool swap = bitmap->orientation >= 5;
        // For the quarter turns the horizontal and vertical resolutions swap along with width and
        // height.
        pixels->dotsPerInchX = swap ? bitmap->dotsPerInchY : bitmap->dotsPerInchX;
        pixels->dotsPerInchY = swap ? bitmap->dotsPerInchX : bitmap->dotsPerInchY;
        return pixels;
    } catch (const std::bad_alloc &) {
        throw PageFileUnreadable(page.path(), QStringLiteral("out of memory"));
    }
}
