#include "jbig2symbols.h"

#include "jbig2segments.h"
#include "mqcoder.h"

#include <algorithm>
#include <map>

namespace pdfe {

namespace {

// Symbols compared with a piece of ink, at most: the most recent of the sizes near its own.
constexpr int MaxCandidates = 48;
// Strips of the text region, 8 rows each (LOGSBSTRIPS 3): a line's letters share one or two.
constexpr int LogStrips = 3;
constexpr int Strips = 1 << LogStrips;

// A piece of ink (8-connected) as its own bitmap, a byte a pixel, 1 for ink.
struct Piece
{
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int px, int py) const
    {
        return px >= 0 && py >= 0 && px < w && py < h ? pixels[std::size_t(py) * std::size_t(w) + std::size_t(px)] : 0;
    }
};

// An integer coded with one of JBIG2's arithmetic integer coders (IADH, IADW, IAEX, IADT, ...),
// each with contexts of its own.
class IntegerCoder
{
public:
    void encode(MqEncoder &coder, int value) { code(coder, value < 0, value < 0 ? -std::int64_t(value) : value); }
    // Out of band: the end of a height class or of a strip.
    void encodeOutOfBand(MqEncoder &coder) { code(coder, true, 0); }

private:
    void bit(MqEncoder &coder, int b)
    {
        coder.encode(m_contexts[m_prev], b);
        m_prev = m_prev < 256 ? (m_prev << 1) | b : (((m_prev << 1) | b) & 511) | 256;
    }
    void code(MqEncoder &coder, bool negative, std::int64_t magnitude)
    {
        m_prev = 1;
        bit(coder, negative);
        // The range the value falls in, by a prefix, then the value's offset in it.
        static const struct { std::int64_t offset; int bits; } ranges[] = {{0, 2}, {4, 4}, {20, 6}, {84, 8}, {340, 12}, {4436, 32}};
        int range = 0;
        while (range < 5 && magnitude >= ranges[range + 1].offset)
            ++range;
        for (int i = 0; i < range; ++i)
            bit(coder, 1);
        if (range < 5)
            bit(coder, 0);
        const std::int64_t rest = magnitude - ranges[range].offset;
        for (int i = ranges[range].bits - 1; i >= 0; --i)
            bit(coder, int((rest >> i) & 1));
    }

    std::uint8_t m_contexts[512] = {};
    int m_prev = 1;
};

// The pieces of ink of a bitmap: runs joined with the runs that touch them on the row above.
std::vector<Piece> piecesOf(const std::uint8_t *rows, std::size_t rowBytes, int width, int height)
{
    struct Run
    {
        int x0, x1, y;
    };
    std::vector<Run> runs;
    std::vector<int> parent;
    auto root = [&](int i) {
        while (parent[std::size_t(i)] != i)
            i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        return i;
    };
    std::size_t previousBegin = 0, previousEnd = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rows + rowBytes * std::size_t(y);
        const std::size_t begin = runs.size();
        for (int x = 0; x < width;) {
            if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && ((row[x >> 3] >> (7 - (x & 7))) & 1))
                ++x;
            parent.push_back(int(runs.size()));
            runs.push_back({start, x - 1, y});
        }
        std::size_t j = previousBegin;
        for (std::size_t i = begin; i < runs.size(); ++i) {
            while (j < previousEnd && runs[j].x1 < runs[i].x0 - 1)
                ++j;
            for (std::size_t k = j; k < previousEnd && runs[k].x0 <= runs[i].x1 + 1; ++k) {
                const int a = root(int(i)), b = root(int(k));
                if (a != b)
                    parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
        }
        previousBegin = begin;
        previousEnd = runs.size();
    }
    std::vector<int> pieceOf(runs.size(), -1);
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int r = root(int(i));
        if (pieceOf[std::size_t(r)] < 0) {
            pieceOf[std::size_t(r)] = int(pieces.size());
            pieces.push_back({runs[i].x0, runs[i].y, runs[i].x1 - runs[i].x0 + 1, 1, {}});
        }
        pieceOf[i] = pieceOf[std::size_t(r)];
        Piece &p = pieces[std::size_t(pieceOf[i])];
        const int x0 = std::min(p.x, runs[i].x0), x1 = std::max(p.x + p.w - 1, runs[i].x1);
        p.x = x0;
        p.w = x1 - x0 + 1;
        p.h = runs[i].y - p.y + 1;
    }
    for (Piece &p : pieces)
        p.pixels.assign(std::size_t(p.w) * std::size_t(p.h), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Piece &p = pieces[std::size_t(pieceOf[i])];
        std::uint8_t *row = p.pixels.data() + std::size_t(runs[i].y - p.y) * std::size_t(p.w);
        std::fill(row + (runs[i].x0 - p.x), row + (runs[i].x1 - p.x) + 1, 1);
    }
    return pieces;
}

// Pixels where a piece differs from a symbol laid over it as a refinement lays it: the
// symbol's pixel (x - dx, y - dy) under the piece's (x, y). Gives up past limit.
int difference(const Piece &piece, const Piece &symbol, int dx, int dy, int limit)
{
    int count = 0;
    const int x0 = std::min(0, dx), y0 = std::min(0, dy);
    const int x1 = std::max(piece.w, symbol.w + dx), y1 = std::max(piece.h, symbol.h + dy);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            count += piece.at(x, y) != symbol.at(x - dx, y - dy);
        if (count > limit)
            return count;
    }
    return count;
}

// Codes a piece as a refinement of a symbol (template 0, adaptive pixels (-1,-1) both),
// exactly: every pixel of the piece in its context of the piece's pixels coded before it and
// the symbol's around it.
void codeRefinement(MqEncoder &coder, std::vector<std::uint8_t> &contexts, const Piece &piece, const Piece &symbol, int dx, int dy)
{
    for (int y = 0; y < piece.h; ++y)
        for (int x = 0; x < piece.w; ++x) {
            const int rx = x - dx, ry = y - dy;
            const unsigned context = piece.at(x - 1, y) | (piece.at(x + 1, y - 1) << 1) | (piece.at(x, y - 1) << 2)
                                     | (piece.at(x - 1, y - 1) << 3) | (symbol.at(rx + 1, ry + 1) << 4) | (symbol.at(rx, ry + 1) << 5)
                                     | (symbol.at(rx - 1, ry + 1) << 6) | (symbol.at(rx + 1, ry) << 7) | (symbol.at(rx, ry) << 8)
                                     | (symbol.at(rx - 1, ry) << 9) | (symbol.at(rx + 1, ry - 1) << 10) | (symbol.at(rx, ry - 1) << 11)
                                     | (symbol.at(rx - 1, ry - 1) << 12);
            coder.encode(contexts[context], piece.at(x, y));
        }
}

// A symbol's rows packed as generic coding takes them.
std::vector<std::uint8_t> packed(const Piece &symbol)
{
    const std::size_t rowBytes = (std::size_t(symbol.w) + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(symbol.h), 0);
    for (int y = 0; y < symbol.h; ++y)
        for (int x = 0; x < symbol.w; ++x)
            if (symbol.at(x, y))
                rows[std::size_t(y) * rowBytes + std::size_t(x >> 3)] |= std::uint8_t(0x80 >> (x & 7));
    return rows;
}

} // namespace

std::vector<std::uint8_t> EncodeJbig2Symbols(const std::uint8_t *rows, std::size_t rowBytes, int width, int height)
{
    std::vector<Piece> pieces = piecesOf(rows, rowBytes, width, height);
    if (pieces.empty())
        return {};

    // Each piece is an instance of a symbol: the first of its shape is the symbol, those like
    // it (nearly the same size, a few pixels apart) refine it.
    struct Instance
    {
        int piece;
        int symbol;
        bool refined;
    };
    std::vector<int> symbolPieces;                  // the piece each symbol is
    std::map<std::pair<int, int>, std::vector<int>> bySize; // symbols by width and height
    std::vector<Instance> instances;
    for (int i = 0; i < int(pieces.size()); ++i) {
        const Piece &piece = pieces[std::size_t(i)];
        int ink = 0;
        for (std::uint8_t v : piece.pixels)
            ink += v;
        // Close enough to refine: a small share of the piece's ink.
        int best = -1, bestDifference = std::max(2, ink / 10) + 1;
        int looked = 0;
        for (int dh = -2; dh <= 2 && looked < MaxCandidates; ++dh)
            for (int dw = -2; dw <= 2 && looked < MaxCandidates; ++dw) {
                const auto found = bySize.find({piece.w + dw, piece.h + dh});
                if (found == bySize.end())
                    continue;
                for (auto s = found->second.rbegin(); s != found->second.rend() && looked < MaxCandidates; ++s, ++looked) {
                    const Piece &symbol = pieces[std::size_t(symbolPieces[std::size_t(*s)])];
                    const int d = difference(piece, symbol, (piece.w - symbol.w) >> 1, (piece.h - symbol.h) >> 1, bestDifference);
                    if (d < bestDifference)
                        best = *s, bestDifference = d;
                }
            }
        if (best < 0) {
            best = int(symbolPieces.size());
            symbolPieces.push_back(i);
            bySize[{piece.w, piece.h}].push_back(best);
            instances.push_back({i, best, false});
            continue;
        }
        const Piece &symbol = pieces[std::size_t(symbolPieces[std::size_t(best)])];
        instances.push_back({i, best, bestDifference > 0 || symbol.w != piece.w || symbol.h != piece.h});
    }

    // The dictionary: symbols in classes of one height, lowest first, each class narrowest
    // first; a symbol's number is its place in that order.
    std::vector<int> order(symbolPieces.size());
    for (int s = 0; s < int(order.size()); ++s)
        order[std::size_t(s)] = s;
    auto shapeOf = [&](int s) -> const Piece & { return pieces[std::size_t(symbolPieces[std::size_t(s)])]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return shapeOf(a).h != shapeOf(b).h ? shapeOf(a).h < shapeOf(b).h : shapeOf(a).w < shapeOf(b).w;
    });
    std::vector<int> numberOf(order.size());
    for (int n = 0; n < int(order.size()); ++n)
        numberOf[std::size_t(order[std::size_t(n)])] = n;

    MqEncoder dictionaryCoder(0);
    {
        IntegerCoder heights, widths, exports;
        std::vector<std::uint8_t> contexts(65536, 0);
        int classHeight = 0;
        for (std::size_t n = 0; n < order.size();) {
            const int h = shapeOf(order[n]).h;
            heights.encode(dictionaryCoder, h - classHeight);
            classHeight = h;
            int symbolWidth = 0;
            for (; n < order.size() && shapeOf(order[n]).h == h; ++n) {
                const Piece &symbol = shapeOf(order[n]);
                widths.encode(dictionaryCoder, symbol.w - symbolWidth);
                symbolWidth = symbol.w;
                const std::vector<std::uint8_t> symbolRows = packed(symbol);
                CodeGenericBitmap(dictionaryCoder, contexts, symbolRows.data(), (std::size_t(symbol.w) + 7) / 8, symbol.w, symbol.h, false);
            }
            widths.encodeOutOfBand(dictionaryCoder);
        }
        // Every symbol exported: a run of none left out, then a run of all.
        exports.encode(dictionaryCoder, 0);
        exports.encode(dictionaryCoder, int(order.size()));
    }
    const std::vector<std::uint8_t> dictionary = dictionaryCoder.finish();

    // The text region: the instances by strips of rows (their bottom rows), left to right.
    std::sort(instances.begin(), instances.end(), [&](const Instance &a, const Instance &b) {
        const Piece &pa = pieces[std::size_t(a.piece)], &pb = pieces[std::size_t(b.piece)];
        const int sa = (pa.y + pa.h - 1) / Strips, sb = (pb.y + pb.h - 1) / Strips;
        return sa != sb ? sa < sb : pa.x < pb.x;
    });
    int codeLength = 0;
    while ((std::size_t(1) << codeLength) < order.size())
        ++codeLength;
    MqEncoder textCoder(0);
    {
        IntegerCoder stripDelta, firstS, deltaS, inStrip, refine, deltaW, deltaH, deltaX, deltaY;
        std::vector<std::uint8_t> idContexts(std::size_t(2) << codeLength, 0);
        std::vector<std::uint8_t> refinementContexts(8192, 0);
        stripDelta.encode(textCoder, 0); // the first strip is counted from row 0
        int stripT = 0, firstX = 0, curS = 0;
        for (std::size_t i = 0; i < instances.size();) {
            const Piece &head = pieces[std::size_t(instances[i].piece)];
            const int strip = (head.y + head.h - 1) / Strips * Strips;
            stripDelta.encode(textCoder, (strip - stripT) / Strips);
            stripT = strip;
            bool first = true;
            for (; i < instances.size(); ++i) {
                const Instance &instance = instances[i];
                const Piece &piece = pieces[std::size_t(instance.piece)];
                const int bottom = piece.y + piece.h - 1;
                if (bottom / Strips * Strips != strip)
                    break;
                if (first) {
                    firstS.encode(textCoder, piece.x - firstX);
                    firstX = piece.x;
                    first = false;
                } else {
                    deltaS.encode(textCoder, piece.x - curS);
                }
                curS = piece.x;
                inStrip.encode(textCoder, bottom - strip);
                // The symbol's number, its bits from the highest in a tree of contexts.
                const int number = numberOf[std::size_t(instance.symbol)];
                unsigned prev = 1;
                for (int b = codeLength - 1; b >= 0; --b) {
                    const int bit = (number >> b) & 1;
                    textCoder.encode(idContexts[prev], bit);
                    prev = (prev << 1) | unsigned(bit);
                }
                refine.encode(textCoder, instance.refined ? 1 : 0);
                if (instance.refined) {
                    const Piece &symbol = shapeOf(instance.symbol);
                    const int rdw = piece.w - symbol.w, rdh = piece.h - symbol.h;
                    deltaW.encode(textCoder, rdw);
                    deltaH.encode(textCoder, rdh);
                    deltaX.encode(textCoder, 0);
                    deltaY.encode(textCoder, 0);
                    codeRefinement(textCoder, refinementContexts, piece, symbol, rdw >> 1, rdh >> 1);
                }
                curS += piece.w - 1;
            }
            deltaS.encodeOutOfBand(textCoder);
        }
    }
    const std::vector<std::uint8_t> text = textCoder.finish();

    std::vector<std::uint8_t> out;
    out.reserve(dictionary.size() + text.size() + 128);
    PutPageInformation(out, width, height);
    // The dictionary: arithmetic coded, generic template 0 symbols, no refinement or
    // aggregation, contexts neither used nor kept; all its symbols new and exported.
    PutSegmentHeader(out, 1, 0, {}, std::uint32_t(2 + 8 + 4 + 4 + dictionary.size()));
    out.push_back(0);
    out.push_back(0);
    PutTemplate0AdaptivePixels(out);
    PutJbig2Word(out, std::uint32_t(order.size()));
    PutJbig2Word(out, std::uint32_t(order.size()));
    out.insert(out.end(), dictionary.begin(), dictionary.end());
    // The immediate text region over the page, of the dictionary's symbols: arithmetic coded,
    // refinement on (template 0, adaptive pixels (-1,-1) both), strips of 8 rows, instances
    // placed by their bottom left corner, combined by OR.
    PutSegmentHeader(out, 2, 6, {1}, std::uint32_t(17 + 2 + 4 + 4 + text.size()));
    PutRegionInformation(out, width, height, 0, 0);
    const std::uint16_t flags = 0x0002 | (LogStrips << 2);
    out.push_back(std::uint8_t(flags >> 8));
    out.push_back(std::uint8_t(flags));
    for (int i = 0; i < 4; ++i)
        out.push_back(0xFF);
    PutJbig2Word(out, std::uint32_t(instances.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

} // namespace pdfe
