#include "jbig2segments.h"

#include <cstring>

namespace pdfe {

namespace {

// Pixels kept left and right of a row, so that the context of any pixel reads inside it.
constexpr int Margin = 4;
// The context typical prediction codes its decision in (template 0).
constexpr std::uint32_t TypicalPredictionContext = 0x9B25;

// A row's pixels one a byte (0 or 1), with Margin zero pixels each side.
void unpack(const std::uint8_t *packed, int width, std::uint8_t *out)
{
    std::uint8_t *p = out + Margin;
    for (int x = 0; x < width; ++x)
        p[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

void PutJbig2Word(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void PutSegmentHeader(std::vector<std::uint8_t> &out, std::uint32_t number, std::uint8_t type,
                      const std::vector<std::uint32_t> &referredTo, std::uint32_t dataLength)
{
    PutJbig2Word(out, number);
    out.push_back(type); // page association in one byte
    // Up to four segments referred to, no retention bits; their numbers in one byte each while
    // this segment's number is at most 256.
    out.push_back(std::uint8_t(referredTo.size() << 5));
    for (std::uint32_t segment : referredTo)
        out.push_back(std::uint8_t(segment));
    out.push_back(1);
    PutJbig2Word(out, dataLength);
}

void PutPageInformation(std::vector<std::uint8_t> &out, int width, int height)
{
    PutSegmentHeader(out, 0, 48, {}, 19);
    PutJbig2Word(out, std::uint32_t(width));
    PutJbig2Word(out, std::uint32_t(height));
    PutJbig2Word(out, 0);
    PutJbig2Word(out, 0);
    out.push_back(0x01);
    out.push_back(0);
    out.push_back(0);
}

void PutRegionInformation(std::vector<std::uint8_t> &out, int width, int height, int x, int y)
{
    PutJbig2Word(out, std::uint32_t(width));
    PutJbig2Word(out, std::uint32_t(height));
    PutJbig2Word(out, std::uint32_t(x));
    PutJbig2Word(out, std::uint32_t(y));
    out.push_back(0);
}

void PutTemplate0AdaptivePixels(std::vector<std::uint8_t> &out)
{
    static const std::uint8_t adaptive[8] = {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
    out.insert(out.end(), adaptive, adaptive + sizeof adaptive);
}

void CodeGenericBitmap(MqEncoder &coder, std::vector<std::uint8_t> &contexts, const std::uint8_t *rows, std::size_t rowBytes,
                       int width, int height, bool typicalPrediction)
{
    const std::size_t span = std::size_t(width) + 2 * Margin;
    // Rows y-2, y-1 and y, unpacked; the rows above the image are white.
    std::vector<std::uint8_t> lines(3 * span, 0);
    std::uint8_t *above2 = lines.data(), *above1 = above2 + span, *current = above1 + span;
    bool typical = false; // the last row coded was like the one above it
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *packed = rows + rowBytes * std::size_t(y);
        unpack(packed, width, current);
        bool same = false;
        if (typicalPrediction) {
            // The same as the row above (white above the first).
            same = y > 0 ? std::memcmp(packed, packed - rowBytes, (std::size_t(width) + 7) / 8) == 0
                         : std::memchr(current + Margin, 1, std::size_t(width)) == nullptr;
            coder.encode(contexts[TypicalPredictionContext], same != typical);
            typical = same;
        }
        if (!same) {
            const std::uint8_t *p2 = above2 + Margin, *p1 = above1 + Margin, *p0 = current + Margin;
            // Windows of the rows' pixels around x: row y-2 from x-2 to x+2, row y-1 from
            // x-3 to x+3, row y from x-4 to x-1, the newest pixel in the lowest bit (those
            // left of the row are white).
            std::uint32_t w2 = (std::uint32_t(p2[0]) << 1) | p2[1];
            std::uint32_t w1 = (std::uint32_t(p1[0]) << 2) | (std::uint32_t(p1[1]) << 1) | p1[2];
            std::uint32_t w0 = 0;
            for (int x = 0; x < width; ++x) {
                w2 = ((w2 << 1) | p2[x + 2]) & 0x1F;
                w1 = ((w1 << 1) | p1[x + 3]) & 0x7F;
                coder.encode(contexts[w0 | (w1 << 4) | (w2 << 11)], p0[x]);
                w0 = ((w0 << 1) | p0[x]) & 0xF;
            }
        }
        std::uint8_t *oldest = above2;
        above2 = above1;
        above1 = current;
        current = oldest;
    }
}

} // namespace pdfe
