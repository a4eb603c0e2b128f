/*
 * Writes JPEG files with libjpeg from rows of gray or RGB samples or from studio-range 4:2:0 YCbCr
 * planes, and picks a quality for a picture by bisection. EncodeJpeg and EncodeStudioYuvJpeg each
 * fill a Writing record in a function that sets the jump point, so a libjpeg error returns false
 * there and the caller turns the record into the output or a reason. The Choose functions copy
 * bands of rows spread over the picture into one short picture, encode it at trial qualities,
 * decode each result with a JpegSession and compare the samples with a reference.
 */
#include "jpegencode.h"

#include "jpegsession.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <vector>

namespace {

// Pictures up to this many pixels get Huffman tables made for them, which takes a copy of the
// picture's coefficients (3 bytes a pixel at 4:2:0) and saves a tenth of the file; larger
// ones are written with the standard tables in a single pass.
constexpr std::int64_t OptimisedUpTo = 40'000'000;
// libjpeg's own memory for one picture.
constexpr long MaxMemory = 320L << 20;

// What the writing changes while libjpeg may jump out of it: a plain record, nothing in the
// jumping function needs destroying.
struct Writing
{
    // Read after a jump out, so it lives in the caller's frame rather than in the jumping
    // function.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    unsigned char *buffer = nullptr; // jpeg_mem_dest's, malloc
    unsigned long size = 0;

    // Destroys the compressor only once start has created it, then frees the output buffer that
    // jpeg_mem_dest allocated.
    ~Writing()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// libjpeg's error exit: formats the message into the record reached through client_data, then
// jumps back to writeRows or writeYuv, which return false.
void failed(j_common_ptr cinfo)
{
    auto *w = static_cast<Writing *>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, w->message);
    std::longjmp(w->jump, 1);
}

// Warnings and trace messages while writing are dropped.
void silent(j_common_ptr, int) {}

// Creates the compressor with the picture's settings; the components' sampling is set after.
void start(Writing &w, int width, int height, int components, int quality)
{
    // The error manager and client_data must be set before jpeg_create_compress, which can already
    // fail through failed.
    w.cinfo.err = jpeg_std_error(&w.errors);
    w.errors.error_exit = failed;
    w.errors.emit_message = silent;
    w.cinfo.client_data = &w;
    jpeg_create_compress(&w.cinfo);
    w.created = true;
    w.cinfo.mem->max_memory_to_use = MaxMemory;
    jpeg_mem_dest(&w.cinfo, &w.buffer, &w.size);
    w.cinfo.image_width = JDIMENSION(width);
    w.cinfo.image_height = JDIMENSION(height);
    w.cinfo.input_components = components;
    // in_color_space has to be set before jpeg_set_defaults, which picks the JPEG colour space and
    // sampling from it.
    w.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&w.cinfo);
    // TRUE keeps the quantisation values within baseline limits.
    jpeg_set_quality(&w.cinfo, quality, TRUE);
    w.cinfo.optimize_coding = std::int64_t(width) * height <= OptimisedUpTo ? TRUE : FALSE;
}

void setSampling(jpeg_compress_struct &cinfo, bool halfChroma)
{
    // A gray picture has one component and keeps the defaults.
    if (cinfo.num_components != 3)
        return;
    // Luma at 2 x 2 against chroma at 1 x 1 gives 4:2:0; all at 1 x 1 gives full-resolution
    // chroma.
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = halfChroma ? 2 : 1;
    for (int c = 1; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
}

// band holds bandRows rows of width x components samples; rows is filled with pointers into it for
// each call to jpeg_write_scanlines.
bool writeRows(Writing &w, const JpegPicture &picture, const std::function<bool(int, int, std::uint8_t *)> &fill,
               std::uint8_t *band, JSAMPROW *rows, int bandRows)
{
    if (setjmp(w.jump))
        return false;
    start(w, picture.width, picture.height, picture.components, picture.quality);
    setSampling(w.cinfo, picture.halfChroma);
    jpeg_start_compress(&w.cinfo, TRUE);
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(picture.components);
    for (int y = 0; y < picture.height; y += bandRows) {
        // The last band may be short: height 40 with bands of 16 gives counts 16, 16 and 8.
        const int count = std::min(bandRows, picture.height - y);
        if (!fill(y, count, band)) {
            // A failed fill leaves the compressor unfinished; the Writing destructor still
            // destroys it.
            std::snprintf(w.message, sizeof w.message, "the picture could not be read");
            return false;
        }
        for (int i = 0; i < count; ++i)
            rows[i] = band + rowBytes * std::size_t(i);
        jpeg_write_scanlines(&w.cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&w.cinfo);
    return true;
}

// Studio range to full range, as a JPEG's YCbCr has it: luma 16-235 and chroma 16-240 (about
// 128) stretched to 0-255, clamped.
struct RangeTables
{
    std::uint8_t luma[256];
    std::uint8_t chroma[256];
    RangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            // Luma 16 maps to 0 and 235 to 255; 126 maps to 128.
            luma[i] = std::uint8_t(std::clamp(std::lround((i - 16) * 255.0 / 219.0), 0L, 255L));
            // Chroma 128 stays 128; 240 gives 255.5, rounded to 256 and clamped to 255.
            chroma[i] = std::uint8_t(std::clamp(std::lround((i - 128) * 255.0 / 224.0 + 128), 0L, 255L));
        }
    }
};

// One band of 16 luma rows and 8 chroma rows, as libjpeg takes raw samples: each row as wide as
// the component's blocks, the picture's last column and row repeated into the padding.
struct RawBand
{
    int lumaWidth = 0, chromaWidth = 0;
    std::vector<std::uint8_t> samples;
    JSAMPROW rows[3][16] = {};
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};

    RawBand(const jpeg_compress_struct &cinfo)
    {
        // width_in_blocks is only known after jpeg_start_compress; for a width of 100 at 4:2:0
        // luma is 13 blocks (104 samples) and chroma 7 blocks (56 samples).
        lumaWidth = int(cinfo.comp_info[0].width_in_blocks) * DCTSIZE;
        chromaWidth = int(cinfo.comp_info[1].width_in_blocks) * DCTSIZE;
        // 16 luma rows plus 8 rows for each of two chroma planes, laid out one after another.
        samples.resize(std::size_t(lumaWidth) * 16 + std::size_t(chromaWidth) * 16);
        std::uint8_t *p = samples.data();
        for (int r = 0; r < 16; ++r, p += lumaWidth)
            rows[0][r] = p;
        for (int c = 1; c < 3; ++c)
            for (int r = 0; r < 8; ++r, p += chromaWidth)
                rows[c][r] = p;
    }
};

void copyRow(std::uint8_t *out, int outWidth, const std::uint8_t *in, int inWidth, const std::uint8_t *table)
{
    for (int x = 0; x < inWidth; ++x)
        out[x] = table[in[x]];
    // Repeats the last mapped sample into the padding; inWidth must be at least 1 and no more than
    // outWidth.
    std::memset(out + inWidth, out[inWidth - 1], std::size_t(outWidth - inWidth));
}

bool writeYuv(Writing &w, int width, int height, const YuvPlanes &planes, int quality, RawBand *&band)
{
    // Built once, on first use.
    static const RangeTables tables;
    if (setjmp(w.jump))
        return false;
    start(w, width, height, 3, quality);
    jpeg_set_colorspace(&w.cinfo, JCS_YCbCr);
    setSampling(w.cinfo, true);
    // Samples go straight to libjpeg's DCT, without its colour conversion or downsampling.
    w.cinfo.raw_data_in = TRUE;
    jpeg_start_compress(&w.cinfo, TRUE);
    // Allocated after the set-up, so a jump before it leaves band null; EncodeStudioYuvJpeg
    // deletes it.
    band = new RawBand(w.cinfo);
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (int y = 0; y < height; y += 16) {
        for (int r = 0; r < 16; ++r) {
            // Rows past the bottom repeat the last row, so the final band is always 16 rows.
            const int row = std::min(y + r, height - 1);
            copyRow(band->rows[0][r], band->lumaWidth, planes.y + std::size_t(planes.yStride) * std::size_t(row), width, tables.luma);
        }
        for (int r = 0; r < 8; ++r) {
            // Band y starts at chroma row y / 2, since y steps by 16.
            const int row = std::min(y / 2 + r, chromaHeight - 1);
            copyRow(band->rows[1][r], band->chromaWidth, planes.u + std::size_t(planes.uvStride) * std::size_t(row), chromaWidth,
                    tables.chroma);
            copyRow(band->rows[2][r], band->chromaWidth, planes.v + std::size_t(planes.uvStride) * std::size_t(row), chromaWidth,
                    tables.chroma);
        }
        // 16 luma rows are one row of MCUs with luma sampled 2 x 2.
        jpeg_write_raw_data(&w.cinfo, band->planes, 16);
    }
    jpeg_finish_compress(&w.cinfo);
    return true;
}

QString outcome(bool written, const Writing &w, QByteArray &out)
{
    if (!written)
        return QString::fromLatin1(w.message[0] ? w.message : "the JPEG could not be written");
    out = QByteArray(reinterpret_cast<const char *>(w.buffer), qsizetype(w.size));
    return {};
}

// Rows spread over a picture, 16 at a time (even, so a band starts on a chroma row of 4:2:0).
constexpr int SampleBands = 16;
constexpr int SampleBandRows = 16;

std::vector<int> sampleBands(int height)
{
    std::vector<int> starts;
    // Heights up to 256 rows are sampled whole from row 0.
    if (height <= SampleBands * SampleBandRows) {
        starts.push_back(0);
        return starts;
    }
    for (int k = 0; k < SampleBands; ++k)
        starts.push_back(int(qint64(k) * (height - SampleBandRows) / (SampleBands - 1)) & ~1);
    return starts;
}

// The JPEG's samples as libjpeg reads them (gray or RGB) into samples; false when it cannot.
bool decodeInto(const QByteArray &jpeg, JpegSession &s, std::vector<std::uint8_t> &samples)
{
    if (setjmp(s.jump)) {
        s.end();
        return false;
    }
    s.begin(jpeg);
    jpeg_read_header(&s.cinfo, TRUE);
    jpeg_start_decompress(&s.cinfo);
    // Gray files decode to one sample a pixel, colour files to R, G, B, as libjpeg's default
    // output.
    const std::size_t rowBytes = std::size_t(s.cinfo.output_width) * std::size_t(s.cinfo.output_components);
    samples.resize(rowBytes * s.cinfo.output_height);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW row = samples.data() + rowBytes * s.cinfo.output_scanline;
        jpeg_read_scanlines(&s.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&s.cinfo);
    s.end();
    return true;
}

std::vector<std::uint8_t> decoded(const QByteArray &jpeg)
{
    std::vector<std::uint8_t> samples;
    JpegSession session;
    if (!decodeInto(jpeg, session, samples))
        samples.clear();
    return samples;
}

double difference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    // 255 is above MaxJpegDifference, so a mismatch counts as too far off.
    if (a.size() != b.size() || a.empty())
        return 255;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::uint64_t(std::abs(int(a[i]) - int(b[i])));
    // Mean absolute difference per sample.
    return double(sum) / double(a.size());
}

// The lowest quality whose JPEG (made by encode) reads back within MaxJpegDifference of
// reference, by bisection.
int lowestQuality(const std::vector<std::uint8_t> &reference, const std::function<QString(int, QByteArray &)> &encode)
{
    // Qualities 50 to 95: first middle 72; if it passes, high becomes 72, else low becomes 73.
    // When no tried quality passes, 95 is returned without being tested.
    int low = MinLossyJpegQuality, high = MaxLossyJpegQuality;
    while (low < high) {
        const int middle = (low + high) / 2;
        QByteArray jpeg;
        if (!encode(middle, jpeg).isEmpty())
            return LossyPageJpegQuality;
        if (difference(decoded(jpeg), reference) <= MaxJpegDifference)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

int ChooseJpegQuality(const JpegPicture &picture, const std::function<bool(int y, int count, std::uint8_t *rows)> &rows)
{
    const std::vector<int> bands = sampleBands(picture.height);
    // One band covers the whole picture up to 256 rows; otherwise each band is 16 rows.
    const int bandRows = std::min(picture.height, SampleBandRows * (bands.size() == 1 ? SampleBands : 1));
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(picture.components);
    std::vector<std::uint8_t> sample(rowBytes * std::size_t(bandRows) * bands.size());
    for (std::size_t k = 0; k < bands.size(); ++k)
        if (!rows(bands[k], bandRows, sample.data() + rowBytes * std::size_t(bandRows) * k))
            return LossyPageJpegQuality;
    JpegPicture part = picture;
    // The bands are stacked into one picture: for 16 bands of 16 rows, 256 rows tall.
    part.height = bandRows * int(bands.size());
    return lowestQuality(sample, [&](int quality, QByteArray &jpeg) {
        part.quality = quality;
        return EncodeJpeg(part, [&](int y, int count, std::uint8_t *out) {
            std::memcpy(out, sample.data() + rowBytes * std::size_t(y), rowBytes * std::size_t(count));
            return true;
        }, jpeg);
    });
}

int ChooseStudioYuvQuality(int width, int height, const YuvPlanes &planes)
{
    const std::vector<int> bands = sampleBands(height);
    const int bandRows = std::min(height, SampleBandRows * (bands.size() == 1 ? SampleBands : 1));
    // Band starts are even, so bands[k] / 2 is the band's first chroma row.
    const int chromaWidth = (width + 1) / 2, chromaRows = (bandRows + 1) / 2;
    std::vector<std::uint8_t> y(std::size_t(width) * std::size_t(bandRows) * bands.size());
    std::vector<std::uint8_t> u(std::size_t(chromaWidth) * std::size_t(chromaRows) * bands.size()), v(u.size());
    for (std::size_t k = 0; k < bands.size(); ++k) {
        for (int r = 0; r < bandRows; ++r)
            std::memcpy(y.data() + std::size_t(width) * (k * std::size_t(bandRows) + std::size_t(r)),
                        planes.y + std::size_t(planes.yStride) * std::size_t(bands[k] + r), std::size_t(width));
        for (int r = 0; r < chromaRows; ++r) {
            const std::size_t from = std::size_t(planes.uvStride) * std::size_t(bands[k] / 2 + r);
            const std::size_t to = std::size_t(chromaWidth) * (k * std::size_t(chromaRows) + std::size_t(r));
            std::memcpy(u.data() + to, planes.u + from, std::size_t(chromaWidth));
            std::memcpy(v.data() + to, planes.v + from, std::size_t(chromaWidth));
        }
    }
    const YuvPlanes sample{y.data(), u.data(), v.data(), width, chromaWidth};
    const int sampleHeight = bandRows * int(bands.size());
    QByteArray best;
    // The planes have no RGB samples to compare with, so the decoding of their quality-100 JPEG
    // serves as the reference.
    if (!EncodeStudioYuvJpeg(width, sampleHeight, sample, 100, best).isEmpty())
        return LossyPageJpegQuality;
    return lowestQuality(decoded(best), [&](int quality, QByteArray &jpeg) {
        return EncodeStudioYuvJpeg(width, sampleHeight, sample, quality, jpeg);
    });
}

QString EncodeJpeg(const JpegPicture &picture, const std::function<bool(int y, int count, std::uint8_t *rows)> &fill,
                   QByteArray &out)
{
    // Dimensions must be positive and within libjpeg's limit, and only 1 or 3 components are
    // written.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION
        || (picture.components != 1 && picture.components != 3))
        return QStringLiteral("a picture of %1 x %2 pixels cannot be a JPEG").arg(picture.width).arg(picture.height);
    constexpr int BandRows = 16;
    std::vector<std::uint8_t> band(std::size_t(picture.width) * std::size_t(picture.components) * BandRows);
    JSAMPROW rows[BandRows];
    Writing w;
    const bool written = writeRows(w, picture, fill, band.data(), rows, BandRows);
    return outcome(written, w, out);
}

QString EncodeStudioYuvJpeg(int width, int height, const YuvPlanes &planes, int quality, QByteArray &out)
{
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return QStringLiteral("a picture of %1 x %2 pixels cannot be a JPEG").arg(width).arg(height);
    Writing w;
    RawBand *band = nullptr; // made after libjpeg's set-up, which may jump
    const bool written = writeYuv(w, width, height, planes, quality, band);
    // Deleted here, outside the function that may jump; a null band is deleted harmlessly.
    delete band;
    return outcome(written, w, out);
}
