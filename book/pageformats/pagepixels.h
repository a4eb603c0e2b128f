#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A page's pixels as the compact form is made from them: upright as the PDF page shows it,
// 8 bits a sample, gray (1 channel) or RGB (3), transparency laid over white.
struct PagePixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> samples; // rows of width x channels bytes
    double dotsPerInchX = 0;           // the resolution the file gives the page as shown; 0 when none
    double dotsPerInchY = 0;

    const std::uint8_t *row(int y) const { return samples.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels); }
};

class PageFileReading;

// The pixels of a page file's reading: its facts first, then its form for the PDF engine
// (a JPEG's bytes decoded by libjpeg, the other kinds' decoded pixels). Null when the page has
// more than maxPixels (it is not decoded); throws PageFileUnreadable (naming the file) when it
// cannot be read.
std::unique_ptr<PagePixels> DecodePagePixels(const PageFileReading &page, std::int64_t maxPixels);
