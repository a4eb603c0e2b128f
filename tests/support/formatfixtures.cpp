/*
 * Test helpers that build image files in WebP, AVIF, GIF, BMP and SVG from QImages, draw sample
 * pictures and diagrams, decode WebP and AVIF back into RGBA, and measure how far two images
 * differ. Each encoder first converts the image into the byte layout its library expects. Where
 * the library allocates the output, it is copied into a QByteArray and then freed with that
 * library's own function. BMP and SVG are written byte by byte here, without a library.
 */
#include "formatfixtures.h"

#include "viewersite.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <QPainter>
#include <QtEndian>
#include <QTransform>

#include <cstring>

namespace FormatFixtures {

namespace {

// Sets *alpha from the image and picks RGBA8888 or RGB888. Their bytes run R, G, B(, A), the order
// the libwebp and libavif RGB(A) inputs read.
QImage rgbaOf(const QImage &image, bool *alpha)
{
    *alpha = image.hasAlphaChannel();
    return image.convertToFormat(*alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

QByteArray webp(const QImage &image, bool lossless, int quality)
{
    bool alpha = false;
    const QImage pixels = rgbaOf(image, &alpha);
    uint8_t *out = nullptr;
    std::size_t size = 0;
    // Qt pads each row to 4 bytes, so the real stride is passed on. For example, width 3 in RGB888
    // has 9 bytes of pixels but bytesPerLine 12.
    const int w = pixels.width(), h = pixels.height(), stride = int(pixels.bytesPerLine());
    if (lossless)
        size = alpha ? WebPEncodeLosslessRGBA(pixels.constBits(), w, h, stride, &out) : WebPEncodeLosslessRGB(pixels.constBits(), w, h, stride, &out);
    else
        size = alpha ? WebPEncodeRGBA(pixels.constBits(), w, h, stride, float(quality), &out)
                     : WebPEncodeRGB(pixels.constBits(), w, h, stride, float(quality), &out);
    // When encoding fails the size is 0, which gives an empty array.
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    WebPFree(out);
    return bytes;
}

// giflib's output callback. UserData is the QByteArray given to EGifOpen, and returning length
// reports every byte as written.
int writeGif(GifFileType *gif, const GifByteType *bytes, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), length);
    return length;
}

} // namespace

QByteArray webpLossy(const QImage &image, int quality)
{
    return webp(image, false, quality);
}

QByteArray webpLossless(const QImage &image)
{
    // The lossless branch of webp does not use the quality.
    return webp(image, true, 100);
}

QImage decoded(const QByteArray &file)
{
    // Anything that does not start with the RIFF tag of a WebP file is treated as AVIF.
    if (file.startsWith("RIFF")) {
        int w = 0, h = 0;
        uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(file.constData()), std::size_t(file.size()), &w, &h);
        // copy() gives the image its own pixels, because the buffer it was built over is freed on
        // the next line.
        const QImage image = rgba ? QImage(rgba, w, h, QImage::Format_RGBA8888).copy() : QImage();
        WebPFree(rgba);
        return image;
    }
    avifDecoder *decoder = avifDecoderCreate();
    avifImage *image = avifImageCreateEmpty();
    QImage rgba;
    // The decoder fills a YUV avifImage. Its pixels are then converted straight into rgba's bits,
    // using Qt's row stride.
    if (avifDecoderReadMemory(decoder, image, reinterpret_cast<const uint8_t *>(file.constData()), std::size_t(file.size())) == AVIF_RESULT_OK) {
        rgba = QImage(int(image->width), int(image->height), QImage::Format_RGBA8888);
        avifRGBImage out;
        avifRGBImageSetDefaults(&out, image);
        out.format = AVIF_RGB_FORMAT_RGBA;
        out.depth = 8;
        out.pixels = rgba.bits();
        out.rowBytes = uint32_t(rgba.bytesPerLine());
        // A failed conversion gives a null image, as a failed decode does, since rgba then stays
        // default.
        if (avifImageYUVToRGB(image, &out) != AVIF_RESULT_OK)
            rgba = QImage();
    }
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return rgba;
}

bool canEncodeAvif()
{
    // A codec name exists only when some AV1 encoder is built in.
    return avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr;
}

QByteArray avif(const QImage &image, int quantizer, int irotQuarters)
{
    // Stored turned the other way, so the rotation box shows it as image.
    const QImage stored = image.transformed(QTransform().rotate(90.0 * irotQuarters));
    bool alpha = false;
    const QImage pixels = rgbaOf(stored, &alpha);
    // The image is turned before encoding, so with one quarter a 300x200 image is stored as
    // 200x300.
    avifImage *picture = avifImageCreate(uint32_t(pixels.width()), uint32_t(pixels.height()), 8, AVIF_PIXEL_FORMAT_YUV420);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, picture);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    // The conversion only reads these pixels. The cast only meets the field's non-const type.
    rgb.pixels = const_cast<uint8_t *>(pixels.constBits());
    rgb.rowBytes = uint32_t(pixels.bytesPerLine());
    QByteArray bytes;
    if (avifImageRGBToYUV(picture, &rgb) == AVIF_RESULT_OK) {
        if (irotQuarters) {
            picture->transformFlags |= AVIF_TRANSFORM_IROT;
            // Masking keeps the angle in 0-3, so 5 quarters becomes 1.
            picture->irot.angle = uint8_t(irotQuarters & 3);
        }
        avifEncoder *encoder = avifEncoderCreate();
        // Speed 10 encodes fastest. Equal min and max fix the quantiser, and 0 for alpha keeps
        // alpha lossless.
        encoder->speed = 10;
        encoder->minQuantizer = encoder->maxQuantizer = quantizer;
        encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = 0;
        avifRWData output = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, picture, &output) == AVIF_RESULT_OK)
            bytes = QByteArray(reinterpret_cast<const char *>(output.data), qsizetype(output.size));
        // Freed on both paths; on success its bytes were copied first.
        avifRWDataFree(&output);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(picture);
    return bytes;
}

QByteArray gif(const QList<QImage> &frames, bool interlaced, int delaySeconds)
{
    QByteArray bytes;
    int error = 0;
    // bytes becomes the writer's UserData; if the file cannot be opened the result is empty.
    GifFileType *file = EGifOpen(&bytes, writeGif, &error);
    if (!file)
        return {};
    // The screen takes the first frame's size. Frames that are not indexed are reduced by Qt to
    // Format_Indexed8.
    const QImage first = frames.first().format() == QImage::Format_Indexed8 ? frames.first()
                                                                            : frames.first().convertToFormat(QImage::Format_Indexed8);
    // true selects GIF89, which the graphics control extension (delay, transparency) needs.
    EGifSetGifVersion(file, true);
    // Colour resolution 8, background 0 and no global map: each frame carries its own map.
    EGifPutScreenDesc(file, first.width(), first.height(), 8, 0, nullptr);
    for (int f = 0; f < frames.size(); ++f) {
        const QImage frame = frames[f].format() == QImage::Format_Indexed8 ? frames[f] : frames[f].convertToFormat(QImage::Format_Indexed8);
        ColorMapObject *map = GifMakeMapObject(256, nullptr);
        int transparent = -1;
        // Every map has 256 entries, with unused ones opaque black. The first fully transparent
        // palette entry becomes the transparent index, and -1 means none.
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < frame.colorCount() ? frame.color(i) : 0xFF000000;
            map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
            if (i < frame.colorCount() && qAlpha(c) == 0 && transparent < 0)
                transparent = i;
        }
        // The delay is in hundredths of a second, so 30 seconds becomes 3000. A single frame gets
        // 0.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, frames.size() > 1 ? delaySeconds * 100 : 0, transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(file, 0, 0, frame.width(), frame.height(), interlaced, map);
        // Interlaced GIF row order. For height 10 the rows go 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
            for (int y = interlaced ? starts[pass] : 0; y < frame.height(); y += interlaced ? steps[pass] : 1)
                EGifPutLine(file, const_cast<GifPixelType *>(frame.constScanLine(y)), frame.width());
        GifFreeMapObject(map);
    }
    EGifCloseFile(file, &error);
    return bytes;
}

QByteArray bmp(const QImage &image)
{
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const QImage pixels = indexed ? image : image.convertToFormat(QImage::Format_RGB888);
    const int bits = indexed ? 8 : 24;
    // Rows are padded to a multiple of 4 bytes. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const int rowBytes = (pixels.width() * bits + 31) / 32 * 4;
    const int paletteBytes = indexed ? 4 * 256 : 0;
    // A 14-byte file header, a 40-byte info header, then 256 four-byte palette entries when
    // indexed.
    const int offset = 14 + 40 + paletteBytes;
    // Zero-filled, so the header fields not set stay 0 (no compression, every palette colour
    // used), as do unused palette entries.
    QByteArray bytes(offset + rowBytes * pixels.height(), '\0');
    char *p = bytes.data();
    auto put32 = [](char *at, quint32 v) { qToLittleEndian<quint32>(v, at); };
    auto put16 = [](char *at, quint16 v) { qToLittleEndian<quint16>(v, at); };
    p[0] = 'B', p[1] = 'M';
    put32(p + 2, quint32(bytes.size()));
    put32(p + 10, quint32(offset));
    put32(p + 14, 40);
    put32(p + 18, quint32(pixels.width()));
    put32(p + 22, quint32(pixels.height())); // rows from the bottom
    put16(p + 26, 1);
    put16(p + 28, quint16(bits));
    // Pixels per metre: 300 / 0.0254 is about 11811.
    put32(p + 38, 11811); // 300 dpi
    put32(p + 42, 11811);
    if (indexed)
        for (int i = 0; i < pixels.colorCount() && i < 256; ++i) {
            const QRgb c = pixels.color(i);
            // Palette entries begin at 54 and store blue, green, red, then a reserved zero byte.
            char *e = p + 54 + 4 * i;
            e[0] = char(qBlue(c)), e[1] = char(qGreen(c)), e[2] = char(qRed(c));
        }
    for (int y = 0; y < pixels.height(); ++y) {
        // With a positive height, rows are stored bottom first. For height 200, image row 0 goes
        // into the last slot, 199.
        char *row = p + offset + rowBytes * (pixels.height() - 1 - y);
        const uchar *in = pixels.constScanLine(y);
        if (indexed) {
            std::memcpy(row, in, std::size_t(pixels.width()));
        } else {
            for (int x = 0; x < pixels.width(); ++x)
                row[3 * x] = char(in[3 * x + 2]), row[3 * x + 1] = char(in[3 * x + 1]), row[3 * x + 2] = char(in[3 * x]);
        }
    }
    return bytes;
}

QImage picture(int width, int height, int seq, bool alpha)
{
    // scaled uses the exact width and height, ignoring the aspect ratio. ARGB32 is not
    // premultiplied, so alpha can later be set per pixel.
    QImage image = ViewerSite::smallPage(QStringLiteral("formats"), seq).scaled(width, height).convertToFormat(QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        QLinearGradient shade(0, 0, width, height);
        shade.setColorAt(0, QColor(250, 240, 220, 90));
        shade.setColorAt(1, QColor(30, 60, 120, 90));
        // Only the right half is shaded. The gradient runs diagonally over the whole image at
        // alpha 90.
        painter.fillRect(QRect(width / 2, 0, width / 2, height), shade);
    }
    if (!alpha)
        return image.convertToFormat(QImage::Format_RGB32);
    // fade is a third of the width, at least 1, so it is never a divisor of 0. With width 300,
    // fade is 100 and x = 50 gets alpha 127.
    const int fade = std::max(1, width / 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < fade; ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0xFFFFFF) | (uint(255 * x / fade) << 24));
    return image;
}

QImage diagram(int colours, QSize size)
{
    QImage image(size, QImage::Format_Indexed8);
    image.setColorCount(colours);
    for (int i = 0; i < colours; ++i)
        image.setColor(i, qRgb((i * 97) % 256, (i * 51) % 256, 255 - (i * 13) % 256));
    // A fixed seed gives the same noise every run. The top two bits of the state add 0-3 to a
    // pattern of 10-pixel columns and 7-pixel rows, taken modulo colours.
    quint32 state = 28;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.scanLine(y)[x] = uchar((((x / 10) + (y / 7)) + (state >> 30)) % colours);
        }
    return image;
}

double meanDifference(const QImage &a, const QImage &b)
{
    // 255 is the largest possible mean, given when sizes differ or the image is null.
    if (a.size() != b.size() || a.isNull())
        return 255;
    // Both images are drawn over white, so a transparent pixel compares as white and alpha itself
    // is not compared.
    QImage x(a.size(), QImage::Format_RGB32), y(b.size(), QImage::Format_RGB32);
    x.fill(Qt::white);
    y.fill(Qt::white);
    QPainter(&x).drawImage(0, 0, a);
    QPainter(&y).drawImage(0, 0, b);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Divided by three samples a pixel: a 1x1 pair that differs by 30 in red only gives 10.
    return double(sum) / (3.0 * x.width() * x.height());
}

QByteArray svg(int width, int height, int boxWidth, int boxHeight)
{
    // A width of 0 or less leaves out both attributes; height is then ignored.
    QByteArray size = width > 0 ? QByteArray(" width=\"") + QByteArray::number(width) + "\" height=\"" + QByteArray::number(height) + "\"" : QByteArray();
    // Shapes are given in percentages, so they follow whatever view box is given.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"" + size + " viewBox=\"0 0 "
           + QByteArray::number(boxWidth) + " " + QByteArray::number(boxHeight) + "\">\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"#f6f1e4\"/>\n"
           "<rect x=\"10%\" y=\"10%\" width=\"50%\" height=\"8%\" fill=\"#203040\"/>\n"
           "<circle cx=\"70%\" cy=\"60%\" r=\"15%\" fill=\"#b03020\"/>\n"
           "<rect x=\"10%\" y=\"80%\" width=\"80%\" height=\"3%\" fill=\"#102010\"/>\n"
           "</svg>\n";
}

} // namespace FormatFixtures
