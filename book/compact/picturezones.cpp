#include "picturezones.h"

#include <algorithm>
#include <cmath>

namespace {
// Pieces of ink a square inch beyond which a part of the page is a picture.
constexpr double CrowdedPiecesPerSquareInch = 450;
} // namespace

bool IsPictureInk(const InkComponent &c, int dotsPerInch)
{
    const int large = dotsPerInch * 4 / 5;
    if (c.width() <= large || c.height() <= large)
        return false;
    // A frame or a table's rules enclose much but cover little: they stay lines.
    return double(c.area) / (double(c.width()) * c.height()) > 0.08;
}

std::vector<PageBox> FindPictureZones(const std::vector<std::uint8_t> &luma, int width, int height, const PageLevels &levels,
                                      const PageInk &ink, int dotsPerInch)
{
    // Blocks of 16 pixels at 300 dpi (about a nineteenth of an inch).
    const int block = std::max(4, 16 * dotsPerInch / 300);
    const int bx = (width + block - 1) / block, by = (height + block - 1) / block;
    std::vector<float> share(std::size_t(bx) * std::size_t(by), 0.f);
    // The share of each block that is not paper: darker than the paper by a quarter of the
    // way to the ink (a photograph's mid-tones, an engraving's lines and their blur).
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = luma.data() + std::size_t(y) * std::size_t(width);
        float *blocks = share.data() + std::size_t(y / block) * std::size_t(bx);
        for (int x = 0; x < width; ++x) {
            const int paper = levels.paperAt(x, y);
            const int margin = std::clamp((paper - levels.ink) / 4, 20, 60);
            if (row[x] < paper - margin)
                blocks[x / block] += 1.f;
        }
    }
    for (int y = 0; y < by; ++y)
        for (int x = 0; x < bx; ++x) {
            const int w = std::min(block, width - x * block), h = std::min(block, height - y * block);
            share[std::size_t(y) * bx + x] /= float(w * h);
        }
    // Dense where the blocks around a block are mostly not paper: lines of text, even bold,
    // leave paper between their letters and lines.
    std::vector<std::uint8_t> seed(share.size(), 0);
    for (int y = 0; y < by; ++y)
        for (int x = 0; x < bx; ++x) {
            float sum = 0;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < bx && yy < by)
                        sum += share[std::size_t(yy) * bx + xx], ++n;
                }
            seed[std::size_t(y) * bx + x] = sum / float(n) > 0.55f;
        }
    // Dense too where pieces of ink crowd more than letters do: an engraving's hatching, a
    // halftone's dots. Text has some hundred pieces a square inch, small print a few hundred.
    const std::int64_t speck = std::max<std::int64_t>(2, std::int64_t(dotsPerInch) * dotsPerInch * 3 / 90000);
    std::vector<std::uint16_t> pieces(share.size(), 0);
    for (const InkComponent &c : ink.components)
        if (c.area > speck) {
            std::uint16_t &n = pieces[std::size_t((c.y0 + c.y1) / 2 / block) * bx + std::size_t((c.x0 + c.x1) / 2 / block)];
            n = std::uint16_t(std::min(65535, n + 1));
        }
    const int reach = 2; // a window of 5 x 5 blocks
    const double windowInches = double((2 * reach + 1) * block) / dotsPerInch;
    const int crowded = int(std::ceil(CrowdedPiecesPerSquareInch * windowInches * windowInches));
    for (int y = 0; y < by; ++y)
        for (int x = 0; x < bx; ++x) {
            int n = 0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < bx && yy < by)
                        n += pieces[std::size_t(yy) * bx + xx];
                }
            if (n >= crowded)
                seed[std::size_t(y) * bx + x] = 1;
        }
    for (const InkComponent &c : ink.components) {
        if (!IsPictureInk(c, dotsPerInch))
            continue;
        for (int y = c.y0 / block; y <= c.y1 / block; ++y)
            for (int x = c.x0 / block; x <= c.x1 / block; ++x)
                seed[std::size_t(y) * bx + x] = 1;
    }

    // Connected regions of seeds (with a block's gap bridged) and their boxes.
    std::vector<PageBox> boxes;
    std::vector<std::uint8_t> seen(seed.size(), 0);
    std::vector<int> stack;
    for (int start = 0; start < int(seed.size()); ++start) {
        if (!seed[std::size_t(start)] || seen[std::size_t(start)])
            continue;
        int x0 = bx, y0 = by, x1 = -1, y1 = -1;
        stack.push_back(start);
        seen[std::size_t(start)] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % bx, y = at / bx;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= bx || yy >= by)
                        continue;
                    const std::size_t i = std::size_t(yy) * bx + xx;
                    if (seed[i] && !seen[i]) {
                        seen[i] = 1;
                        stack.push_back(int(i));
                    }
                }
        }
        PageBox box{x0 * block, y0 * block, (x1 - x0 + 1) * block, (y1 - y0 + 1) * block};
        if (box.w >= dotsPerInch / 2 && box.h >= dotsPerInch / 2)
            boxes.push_back(box);
    }
    // Boxes that overlap become one; each gets a block of margin for its soft edges.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < boxes.size() && !merged; ++j) {
                PageBox &a = boxes[i];
                const PageBox &b = boxes[j];
                if (a.x < b.x + b.w + block && b.x < a.x + a.w + block && a.y < b.y + b.h + block && b.y < a.y + a.h + block) {
                    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
                    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
                    a = {x0, y0, x1 - x0, y1 - y0};
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
    }
    for (PageBox &box : boxes) {
        const int x0 = std::max(0, box.x - block), y0 = std::max(0, box.y - block);
        const int x1 = std::min(width, box.x + box.w + block), y1 = std::min(height, box.y + box.h + block);
        box = {x0, y0, x1 - x0, y1 - y0};
    }
    return boxes;
}
