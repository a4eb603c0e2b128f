/*
 * Turns a page's pixels into what the split needs: a luminance plane, a softened copy of it,
 * per-square paper and ink thresholds, and the ink as horizontal runs joined into connected
 * components. The maker calls them in order: Luminance, then MeasureLevels on that plane, then
 * FindInk on its Softened copy with those levels. FindInk indexes the levels' square grid and the
 * page's samples by the same x and y, so all the inputs must share one width and height. Runs are
 * joined with a union-find over run indices, so each run ends up with one component number and
 * each component with a box, an area and a colour sum.
 */
#include "inkruns.h"

#include <algorithm>
#include <numeric>

namespace {

// The value below which `share` of the histogram's count lies.
int percentile(const std::uint32_t *histogram, std::uint32_t count, double share)
{
    // For example, with count 1000 and share 0.9, wanted is 900, and the result is the first value
    // at which more than 900 samples have been seen. An empty histogram returns 255.
    const std::uint32_t wanted = std::uint32_t(count * share);
    std::uint32_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > wanted)
            return v;
    }
    return 255;
}

// Union-find over run indices, with path halving.
int findRoot(std::vector<std::int32_t> &parent, int i)
{
    // Path halving points each node visited at its grandparent, which keeps later finds short.
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

} // namespace

std::vector<std::uint8_t> Luminance(const PagePixels &page)
{
    const std::size_t count = std::size_t(page.width) * std::size_t(page.height);
    // A one-channel page's samples are already its luminance. Otherwise the samples are read as
    // three per pixel.
    if (page.channels == 1)
        return page.samples;
    std::vector<std::uint8_t> luma(count);
    const std::uint8_t *s = page.samples.data();
    for (std::size_t i = 0; i < count; ++i, s += 3)
        luma[i] = std::uint8_t((77 * s[0] + 150 * s[1] + 29 * s[2]) >> 8);
    return luma;
}

std::vector<std::uint8_t> Softened(const std::vector<std::uint8_t> &luma, int width, int height)
{
    std::vector<std::uint8_t> out(luma.size());
    // Holds three rows of horizontal 1-2-1 sums. The largest sum, 4·255 = 1020, fits in 16 bits.
    std::vector<std::uint16_t> across(std::size_t(width) * 3);
    // Rows filtered across, three at a time (y-1, y, y+1, kept in a ring), then down.
    auto filterRow = [&](int y, std::uint16_t *row) {
        // Clamping y, and x below, repeats the edge pixels, so the filter needs no special case at
        // the borders.
        const std::uint8_t *in = luma.data() + std::size_t(std::clamp(y, 0, height - 1)) * std::size_t(width);
        for (int x = 0; x < width; ++x)
            row[x] = std::uint16_t(in[std::max(0, x - 1)] + 2 * in[x] + in[std::min(width - 1, x + 1)]);
    };
    // Slot 0 gets row -1 (which clamps to row 0) and slot 1 gets row 0. Each pass then fills slot
    // (y+2)%3 with row y+1, so up, mid and down always hold rows y-1, y and y+1.
    filterRow(-1, across.data());
    filterRow(0, across.data() + width);
    for (int y = 0; y < height; ++y) {
        filterRow(y + 1, across.data() + std::size_t((y + 2) % 3) * std::size_t(width));
        const std::uint16_t *up = across.data() + std::size_t(y % 3) * std::size_t(width);
        const std::uint16_t *mid = across.data() + std::size_t((y + 1) % 3) * std::size_t(width);
        const std::uint16_t *down = across.data() + std::size_t((y + 2) % 3) * std::size_t(width);
        std::uint8_t *o = out.data() + std::size_t(y) * std::size_t(width);
        // The weights sum to 16 and the +8 rounds. For example, a flat area of 200 gives (800 +
        // 1600 + 800 + 8) >> 4 = 200.
        for (int x = 0; x < width; ++x)
            o[x] = std::uint8_t((up[x] + 2 * mid[x] + down[x] + 8) >> 4);
    }
    return out;
}

PageLevels MeasureLevels(const std::vector<std::uint8_t> &luma, int width, int height, int dotsPerInch)
{
    PageLevels levels;
    // The square size scales with the dpi. 300 dpi gives 32-pixel squares, 600 dpi gives 64, and
    // anything under 75 dpi gives 8.
    levels.cell = std::max(8, 32 * dotsPerInch / 300);
    const int cell = levels.cell;
    // Rounding up leaves partial squares at the right and bottom edges.
    levels.cellsX = (width + cell - 1) / cell;
    levels.cellsY = (height + cell - 1) / cell;
    const std::size_t cells = std::size_t(levels.cellsX) * std::size_t(levels.cellsY);
    std::vector<std::uint8_t> bright(cells);
    std::uint32_t whole[256] = {};
    std::uint32_t wholeCount = 0;
    // The brightest tenth of each square is paper unless ink or a picture covers nearly all of
    // it; every other pixel of every other row is enough to tell.
    for (int cy = 0; cy < levels.cellsY; ++cy) {
        for (int cx = 0; cx < levels.cellsX; ++cx) {
            std::uint32_t histogram[256] = {};
            std::uint32_t count = 0;
            const int yEnd = std::min(height, (cy + 1) * cell), xEnd = std::min(width, (cx + 1) * cell);
            for (int y = cy * cell; y < yEnd; y += 2) {
                const std::uint8_t *row = luma.data() + std::size_t(y) * std::size_t(width);
                for (int x = cx * cell; x < xEnd; x += 2)
                    ++histogram[row[x]];
                // Counts the even offsets sampled in the row. A 32-wide square counts 16; a 5-wide
                // edge square counts 3 (offsets 0, 2 and 4).
                count += std::uint32_t((xEnd - cx * cell + 1) / 2);
            }
            for (int v = 0; v < 256; ++v)
                whole[v] += histogram[v];
            wholeCount += count;
            bright[std::size_t(cy) * levels.cellsX + cx] = std::uint8_t(percentile(histogram, count, 0.9));
        }
    }
    // Paper around each square: the brightest of its neighbours, then smoothed, so that a
    // square covered by a heading's strokes takes the paper beside it.
    std::vector<std::uint8_t> widest(cells);
    // The 3x3 maximum repeats edge squares by clamping the neighbour index.
    for (int cy = 0; cy < levels.cellsY; ++cy)
        for (int cx = 0; cx < levels.cellsX; ++cx) {
            int best = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = std::clamp(cx + dx, 0, levels.cellsX - 1), y = std::clamp(cy + dy, 0, levels.cellsY - 1);
                    best = std::max(best, int(bright[std::size_t(y) * levels.cellsX + x]));
                }
            widest[std::size_t(cy) * levels.cellsX + cx] = std::uint8_t(best);
        }
    levels.paper.resize(cells);
    for (int cy = 0; cy < levels.cellsY; ++cy)
        for (int cx = 0; cx < levels.cellsX; ++cx) {
            // Only neighbours that exist are averaged, so corner squares average 4 values and edge
            // squares 6.
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = cx + dx, y = cy + dy;
                    if (x >= 0 && y >= 0 && x < levels.cellsX && y < levels.cellsY)
                        sum += widest[std::size_t(y) * levels.cellsX + x], ++n;
                }
            levels.paper[std::size_t(cy) * levels.cellsX + cx] = std::uint8_t(sum / n);
        }

    // The ink: the darkest hundredth of the page (text covers a few hundredths of a page).
    levels.ink = percentile(whole, wholeCount, 0.01);
    std::vector<std::uint8_t> sortedPaper = levels.paper;
    // nth_element on a copy finds the median paper level without changing levels.paper.
    std::nth_element(sortedPaper.begin(), sortedPaper.begin() + std::ptrdiff_t(cells / 2), sortedPaper.end());
    const int pagePaper = sortedPaper[cells / 2];
    // For example, paper at 230 and ink at 180 differ by 50, so the page counts as having ink.
    levels.hasInk = pagePaper - levels.ink >= 48;
    // Ink below halfway from the paper to the ink, and never within the paper's grain.
    levels.inkBelow.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const int paper = levels.paper[i];
        // For example, with paper 230 and ink 30, the threshold is min(198, 130) = 130. With faint
        // ink at 200 it is min(198, 215) = 198. Dark paper such as 20 gives -12, which is clamped
        // to 0, so no pixel in that square counts as ink.
        const int threshold = std::min(paper - 32, paper - (paper - levels.ink) / 2);
        levels.inkBelow[i] = std::uint8_t(std::clamp(threshold, 0, 255));
    }
    return levels;
}

PageInk FindInk(const PagePixels &page, const std::vector<std::uint8_t> &luma, const PageLevels &levels, std::size_t maxRuns)
{
    PageInk ink;
    const int width = page.width, height = page.height, cell = levels.cell;
    std::vector<std::int32_t> parent;
    std::size_t previousBegin = 0, previousEnd = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = luma.data() + std::size_t(y) * std::size_t(width);
        // This row's thresholds come from its row of squares, and each pixel takes the threshold
        // at x / cell.
        const std::uint8_t *thresholds = levels.inkBelow.data() + std::size_t(y / cell) * levels.cellsX;
        const std::size_t begin = ink.runs.size();
        int x = 0;
        while (x < width) {
            while (x < width && row[x] >= thresholds[x / cell])
                ++x;
            if (x == width)
                break;
            const int start = x;
            while (x < width && row[x] < thresholds[x / cell])
                ++x;
            // The limit is checked before a run is added. Once it is passed, the runs are cleared
            // and no components are built.
            if (ink.runs.size() >= maxRuns) {
                ink.tooBusy = true;
                ink.runs.clear();
                return ink;
            }
            const auto index = std::int32_t(ink.runs.size());
            // A run stores its last pixel inclusively, and it starts as its own root.
            ink.runs.push_back({start, x - 1, y, index});
            parent.push_back(index);
        }
        // Join each run with the runs of the row above that touch it, diagonals too.
        std::size_t j = previousBegin;
        // The runs of both rows are in x order, so j only moves forward, as in a merge. Two runs
        // touch when the one above satisfies x1 >= run.x0 - 1 and x0 <= run.x1 + 1; for example,
        // runs 10..12 and 13..15 touch diagonally.
        for (std::size_t i = begin; i < ink.runs.size(); ++i) {
            const InkRun &run = ink.runs[i];
            while (j < previousEnd && ink.runs[j].x1 < run.x0 - 1)
                ++j;
            for (std::size_t k = j; k < previousEnd && ink.runs[k].x0 <= run.x1 + 1; ++k) {
                const int a = findRoot(parent, int(i)), b = findRoot(parent, int(k));
                if (a != b)
                    parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
        }
        previousBegin = begin;
        previousEnd = ink.runs.size();
    }

    // Components numbered in the order of their first run; their boxes, areas and core colours.
    std::vector<std::int32_t> number(ink.runs.size(), -1);
    for (std::size_t i = 0; i < ink.runs.size(); ++i) {
        const int root = findRoot(parent, int(i));
        if (number[std::size_t(root)] < 0) {
            number[std::size_t(root)] = std::int32_t(ink.components.size());
            InkComponent c;
            // Runs are visited in row order, so y0 is the first run's row and y1 ends as the last
            // run's row.
            c.x0 = ink.runs[i].x0, c.x1 = ink.runs[i].x1, c.y0 = c.y1 = ink.runs[i].y;
            ink.components.push_back(c);
        }
        InkRun &run = ink.runs[i];
        run.component = number[std::size_t(root)];
        InkComponent &c = ink.components[std::size_t(run.component)];
        c.x0 = std::min(c.x0, run.x0);
        c.x1 = std::max(c.x1, run.x1);
        c.y1 = run.y;
        c.area += run.x1 - run.x0 + 1;
        const std::uint8_t *row = luma.data() + std::size_t(run.y) * std::size_t(width);
        const std::uint8_t *samples = page.row(run.y);
        for (int x = run.x0; x <= run.x1; ++x) {
            // A core pixel is darker than the midpoint between the threshold thresholdAt returns
            // and the page's ink level. For example, 130 and 30 give a core limit of 80. The
            // colour is summed from the page's samples, not from the luminance.
            const int core = (levels.thresholdAt(x, run.y) + levels.ink) / 2;
            if (row[x] > core)
                continue;
            ++c.coreCount;
            for (int ch = 0; ch < page.channels; ++ch)
                c.sum[ch] += samples[x * page.channels + ch];
        }
    }
    // Components without a core take the mean of all their pixels.
    for (const InkRun &run : ink.runs) {
        InkComponent &c = ink.components[std::size_t(run.component)];
        if (c.coreCount > 0)
            continue;
        const std::uint8_t *samples = page.row(run.y);
        for (int x = run.x0; x <= run.x1; ++x)
            for (int ch = 0; ch < page.channels; ++ch)
                c.sum[ch] += samples[x * page.channels + ch];
    }
    for (InkComponent &c : ink.components)
        if (c.coreCount == 0)
            c.coreCount = c.area;
    return ink;
}
