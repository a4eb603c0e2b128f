#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The qualities at which a lossy picture (a lossy WebP, an AVIF) goes into the PDF as a JPEG:
// the lowest at which a sample of its rows comes back within MaxJpegDifference levels of 255 a
// sample on average, so a smooth page is small and a detailed one keeps its detail; the PDF
// then stays within a few times the site's file and its page is the picture as the browser
// draws it. Measured on real WebP and AVIF files (formats_bench, corpus_compare.py): 1.25 keeps
// every page within about 2 levels of the browser's drawing in poppler, MuPDF and pdf.js (whose
// JPEG decoder adds most of that), and the PDF within 2.5 times the file.
constexpr int MinLossyJpegQuality = 50;
constexpr int MaxLossyJpegQuality = 95;
constexpr int LossyPageJpegQuality = 90; // where no sample is taken
constexpr double MaxJpegDifference = 1.25;

// A picture to write as a JPEG: gray (1 component) or colour (3), its chroma at half the
// resolution both ways (4:2:0, as most lossy pictures store it) or at full resolution.
struct JpegPicture
{
    int width = 0;
    int height = 0;
    int components = 3;
    bool halfChroma = true;
    int quality = LossyPageJpegQuality;
};

// Writes the rows fill gives, a band at a time: fill(y, count, rows) puts rows y .. y + count
// - 1, each width x components samples (gray, or R, G, B), one after the other at rows; false
// stops the writing. Baseline, with Huffman tables made for the picture. Returns the reason
// it failed (memory, a fill that stopped), empty with the file in out when it was written.
QString EncodeJpeg(const JpegPicture &picture, const std::function<bool(int y, int count, std::uint8_t *rows)> &fill,
                   QByteArray &out);

// The planes of a picture coded as Y, Cb and Cr with its chroma at half resolution both ways
// (4:2:0) and in studio range (Y 16-235, chroma 16-240, as a lossy WebP holds them). They
// become a JPEG's own planes, stretched to its full range, without a turn through RGB: the
// chroma keeps its samples, so the JPEG adds only its own loss.
struct YuvPlanes
{
    const std::uint8_t *y = nullptr;
    const std::uint8_t *u = nullptr;
    const std::uint8_t *v = nullptr;
    int yStride = 0;
    int uvStride = 0;
};
QString EncodeStudioYuvJpeg(int width, int height, const YuvPlanes &planes, int quality, QByteArray &out);

// The quality for the picture: bands of rows spread over it (rows(y, count, out) puts rows y ..
// y + count - 1 as fill does; y is even) written as a JPEG at qualities from
// MinLossyJpegQuality to MaxLossyJpegQuality, read back by libjpeg and compared with the rows.
int ChooseJpegQuality(const JpegPicture &picture, const std::function<bool(int y, int count, std::uint8_t *rows)> &rows);
// The same for planes, compared with their JPEG of quality 100.
int ChooseStudioYuvQuality(int width, int height, const YuvPlanes &planes);
