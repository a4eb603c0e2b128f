#include "jbig2generic.h"

#include "mqcoder.h"

#include <cstring>

namespace pdfe {

namespace {

// Pixels kept left and right of a row, so that the context of any pixel reads inside it.
constexpr int Margin = 4;
// The context typical prediction codes its decision in (template 0).
constexpr std::uint32_t TypicalPredictionContext = 0x9B25;

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// A segment header: its number, its type, no segments referred to, page 1, the data's length.
void segmentHeader(std::vector<std::uint8_t> &out, std::uint32_t number, std::uint8_t type, std::uint32_t dataLength)
{
    put32(out, number);
    out.push_back(type);
    out.push_back(0);
    out.push_back(1);
    put32(out, dataLength);
}

// A row's pixels one a byte (0 or 1), with Margin zero pixels each side.
void unpack(const std::uint8_t *packed, int width, std::uint8_t *out)
{
    std::uint8_t *p = out + Margin;
    for (int x = 0; x < width; ++x)
        p[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

std::vector<std::uint8_t> EncodeJbig2Generic(const std::uint8_t *rows, std::size_t rowBytes, int width, int height)
{
    const std::size_t span = std::size_t(width) + 2 * Margin;
    // Rows y-2, y-1 and y, unpacked; the rows above the image are white.
    std::vector<std::uint8_t> lines(3 * span, 0);
    std::uint8_t *above2 = lines.data(), *above1 = above2 + span, *current = above1 + span;

    MqEncoder coder(65536);
    bool typical = false; // the last row coded was like the one above it
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *packed = rows + rowBytes * std::size_t(y);
        unpack(packed, width, current);
        // Typical prediction: the row is the same as the one above (white above the first).
        const bool same = y > 0 ? std::memcmp(packed, packed - rowBytes, (std::size_t(width) + 7) / 8) == 0
                                : std::memchr(current + Margin, 1, std::size_t(width)) == nullptr;
        coder.encode(TypicalPredictionContext, same != typical);
        typical = same;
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
                coder.encode(w0 | (w1 << 4) | (w2 << 11), p0[x]);
                w0 = ((w0 << 1) | p0[x]) & 0xF;
            }
        }
        std::uint8_t *oldest = above2;
        above2 = above1;
        above1 = current;
        current = oldest;
    }
    const std::vector<std::uint8_t> coded = coder.finish();

    std::vector<std::uint8_t> out;
    out.reserve(coded.size() + 64);
    // Page information: its size, no resolution, eventually lossless, white by default,
    // regions combined by OR, not striped.
    segmentHeader(out, 0, 48, 19);
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));
    put32(out, 0);
    put32(out, 0);
    out.push_back(0x01);
    out.push_back(0);
    out.push_back(0);
    // The region: its information field, arithmetic coding with template 0 and typical
    // prediction, the usual adaptive pixels (3,-1), (-3,-1), (2,-2), (-2,-2), then the data.
    static const std::uint8_t adaptive[8] = {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
    segmentHeader(out, 1, 38, std::uint32_t(17 + 1 + sizeof adaptive + coded.size()));
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));
    put32(out, 0);
    put32(out, 0);
    out.push_back(0);
    out.push_back(0x08);
    out.insert(out.end(), adaptive, adaptive + sizeof adaptive);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

} // namespace pdfe
