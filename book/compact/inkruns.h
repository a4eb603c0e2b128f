#pragma once

#include "pagepixels.h"

#include <cstdint>
#include <vector>

// The page's light: its luminance, the paper's level around each part of the page and the
// level below which a pixel is ink there.
struct PageLevels
{
    int cell = 32;                    // the side of the squares the levels are kept for, in pixels
    int cellsX = 0;
    int cellsY = 0;
    std::vector<std::uint8_t> paper;  // the paper's luminance, by square
    std::vector<std::uint8_t> inkBelow; // the ink threshold, by square
    int ink = 0;                      // the luminance of the page's ink
    bool hasInk = false;              // whether anything on the page stands out from the paper

    int paperAt(int x, int y) const { return paper[std::size_t(y / cell) * cellsX + x / cell]; }
    int thresholdAt(int x, int y) const { return inkBelow[std::size_t(y / cell) * cellsX + x / cell]; }
};

// Luminance of the page's samples (gray as it is, RGB weighted as video luma is).
std::vector<std::uint8_t> Luminance(const PagePixels &page);

// The luminance softened by a [1 2 1] filter both ways: the scan's grain no longer frays the
// edges of the letters found in it, which then cost far fewer bits.
std::vector<std::uint8_t> Softened(const std::vector<std::uint8_t> &luma, int width, int height);

// The levels of a page of this luminance scanned at dotsPerInch.
PageLevels MeasureLevels(const std::vector<std::uint8_t> &luma, int width, int height, int dotsPerInch);

// A run of ink pixels on a row, from x0 to x1 inclusive, and the component it belongs to.
struct InkRun
{
    std::int32_t x0;
    std::int32_t x1;
    std::int32_t y;
    std::int32_t component;
};

// A connected piece of ink (8-connected), with its box, its pixels and the mean colour of its
// darker half (its core: the ink itself, without the blurred edges).
struct InkComponent
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // box, inclusive
    std::int64_t area = 0;
    double sum[3] = {0, 0, 0};
    std::int64_t coreCount = 0;         // the pixels summed: the core, or all when it has none
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

struct PageInk
{
    std::vector<InkRun> runs;       // in row order
    std::vector<InkComponent> components;
    bool tooBusy = false;           // more runs than a page of text has: the page is no text page
};

// The ink of the page: runs of pixels below the ink threshold, joined into components.
// Gives up (tooBusy) past maxRuns runs.
PageInk FindInk(const PagePixels &page, const std::vector<std::uint8_t> &luma, const PageLevels &levels, std::size_t maxRuns);
