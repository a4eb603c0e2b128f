#pragma once

#include <QByteArray>
#include <QString>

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

// Pages with more pixels than this are not split (an A4 page at 600 dpi has 35 megapixels): the
// split's memory stays within a few hundred megabytes whatever a page file claims.
constexpr std::int64_t MaxSplitPixels = 40'000'000;

// Decodes a page file's bytes through the program's page reading (InspectPageImage,
// DecodePageBitmap) to PagePixels, a JPEG by libjpeg. Null when the page has more than
// MaxSplitPixels (it is not decoded); throws PageFileUnreadable (naming path) when it cannot
// be read.
std::unique_ptr<PagePixels> DecodePagePixels(const QByteArray &bytes, const QString &path);
