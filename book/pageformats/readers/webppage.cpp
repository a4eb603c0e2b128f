#include "jpegencode.h"
#include "pagedecoders.h"
#include "palettepixels.h"

#include "iccprofile.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The check decodes the whole picture into one this small: every block is decoded and the
// output needs next to no memory.
constexpr int CheckedSide = 64;

// A WebP file as its chunks say: the canvas, the first frame (the picture of a still file),
// its colour profile. The demuxer holds pointers into the file's bytes.
struct WebpFile
{
    WebPDemuxer *demux = nullptr;
    WebPIterator frame{};
    bool haveFrame = false;
    int width = 0;   // the canvas
    int height = 0;
    bool animated = false;
    bool lossy = false;
    bool alpha = false; // the frame has transparency, or leaves part of the canvas bare
    QByteArray iccProfile;
    QString profileNote;

    ~WebpFile()
    {
        if (haveFrame)
            WebPDemuxReleaseIterator(&frame);
        WebPDemuxDelete(demux);
    }
    bool coversCanvas() const { return frame.x_offset == 0 && frame.y_offset == 0 && frame.width == width && frame.height == height; }
    // What decoding takes: a lossless frame's pixels are held whole by libwebp while it decodes
    // them; a lossy frame's a few rows. The build's RGBA canvas comes beside it for all but
    // a still lossy picture, whose planes (luma, chroma at a quarter each, alpha) are written.
    qint64 decodingBytes() const
    {
        const qint64 frame = qint64(this->frame.width) * this->frame.height, canvas = qint64(width) * height;
        if (lossy && !animated)
            return canvas * 3 / 2 + (alpha ? canvas : 0);
        return (lossy ? 0 : 4 * frame) + 4 * canvas;
    }
};

QString readWebpHeaders(const QByteArray &data, WebpFile &file)
{
    const WebPData bytes = {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())};
    file.demux = WebPDemux(&bytes);
    if (!file.demux)
        return QStringLiteral("the WebP image is damaged or cut short");
    file.width = int(WebPDemuxGetI(file.demux, WEBP_FF_CANVAS_WIDTH));
    file.height = int(WebPDemuxGetI(file.demux, WEBP_FF_CANVAS_HEIGHT));
    if (file.width <= 0 || file.height <= 0)
        return QStringLiteral("its image of %1 x %2 pixels is empty").arg(file.width).arg(file.height);
    if (qint64(file.width) * file.height > MaxPagePixels)
        return TooLargeReason(file.width, file.height);
    file.animated = WebPDemuxGetI(file.demux, WEBP_FF_FRAME_COUNT) > 1;
    if (!WebPDemuxGetFrame(file.demux, 1, &file.frame))
        return QStringLiteral("the WebP image has no picture");
    file.haveFrame = true;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.frame.fragment.bytes, file.frame.fragment.size, &features) != VP8_STATUS_OK
        || features.width != file.frame.width || features.height != file.frame.height)
        return QStringLiteral("the WebP image's picture header is damaged");
    file.lossy = features.format != 2;
    file.alpha = features.has_alpha || !file.coversCanvas();
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(file.demux, "ICCP", 1, &chunk)) {
        const auto *profile = chunk.chunk.bytes;
        if (const char *fault = pdfe::IccProfileFault(profile, chunk.chunk.size, 3))
            file.profileNote = QStringLiteral("its colour profile is left out: %1").arg(QLatin1String(fault));
        else
            file.iccProfile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (!file.lossy || file.animated) {
        const qint64 need = file.decodingBytes();
        if (need > PictureBudget(data.size()))
            return OverBudgetReason(file.width, file.height, need, data.size());
    }
    return {};
}

QString statusReason(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return QStringLiteral("out of memory");
    case VP8_STATUS_NOT_ENOUGH_DATA: return QStringLiteral("the WebP image is cut short");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return QStringLiteral("the WebP image uses a feature the decoder does not know");
    default: return QStringLiteral("the WebP image's picture is damaged");
    }
}

// Decodes the frame with config's output set; the reason when it fails.
QString decodeFrame(const WebpFile &file, WebPDecoderConfig &config)
{
    const VP8StatusCode status = WebPDecode(file.frame.fragment.bytes, file.frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? QString() : statusReason(status);
}

PixelMemory allocateWebpPixels(std::size_t bytes, bool zeroed)
{
    void *p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return PixelMemory(static_cast<std::uint8_t *>(p));
}

// A still lossy picture: its planes as decoded, made a JPEG's own, its alpha beside it.
QString lossyStill(const WebpFile &file, WebPDecoderConfig &config, PageBitmap &bitmap)
{
    const int w = file.width, h = file.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::size_t lumaBytes = std::size_t(w) * std::size_t(h), chromaBytes = std::size_t(cw) * std::size_t(ch);
    PixelMemory planes = allocateWebpPixels(lumaBytes + 2 * chromaBytes, false);
    PixelMemory alpha = file.alpha ? allocateWebpPixels(lumaBytes, false) : PixelMemory();
    WebPYUVABuffer &out = config.output.u.YUVA;
    config.output.colorspace = file.alpha ? MODE_YUVA : MODE_YUV;
    config.output.is_external_memory = 1;
    out.y = planes.get();
    out.y_stride = w;
    out.y_size = lumaBytes;
    out.u = planes.get() + lumaBytes;
    out.v = out.u + chromaBytes;
    out.u_stride = out.v_stride = cw;
    out.u_size = out.v_size = chromaBytes;
    if (alpha) {
        out.a = alpha.get();
        out.a_stride = w;
        out.a_size = lumaBytes;
    }
    if (const QString reason = decodeFrame(file, config); !reason.isEmpty())
        return reason;
    const YuvPlanes yuv{planes.get(), planes.get() + lumaBytes, planes.get() + lumaBytes + chromaBytes, w, cw};
    if (const QString reason = EncodeStudioYuvJpeg(w, h, yuv, ChooseStudioYuvQuality(w, h, yuv), bitmap.jpeg); !reason.isEmpty())
        return reason;
    bitmap.jpegAlpha = std::move(alpha);
    bitmap.jpegAlphaBytesPerRow = bitmap.jpegAlpha ? w : 0;
    return {};
}

// Any other picture: the first frame's RGBA on the canvas (transparent where it leaves the
// canvas bare, as browsers show it), as a JPEG with its opacities when the frame is lossy,
// else as its pixels.
QString onCanvas(const WebpFile &file, WebPDecoderConfig &config, PageBitmap &bitmap)
{
    const int w = file.width, h = file.height;
    const std::size_t stride = std::size_t(w) * 4;
    PixelMemory canvas = allocateWebpPixels(stride * std::size_t(h), !file.coversCanvas());
    WebPRGBABuffer &out = config.output.u.RGBA;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    out.rgba = canvas.get() + stride * std::size_t(file.frame.y_offset) + 4 * std::size_t(file.frame.x_offset);
    out.stride = int(stride);
    out.size = stride * std::size_t(h) - (out.rgba - canvas.get());
    if (const QString reason = decodeFrame(file, config); !reason.isEmpty())
        return reason;
    if (!file.lossy) {
        SetLosslessPixels(std::move(canvas), w, h, bitmap);
        return {};
    }
    const std::uint8_t *pixels = canvas.get();
    const auto rgbRows = [&](int y, int count, std::uint8_t *rows) {
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(count); ++i)
            std::memcpy(rows + 3 * i, pixels + stride * std::size_t(y) + 4 * i, 3);
        return true;
    };
    JpegPicture picture{w, h, 3, true, LossyPageJpegQuality};
    picture.quality = ChooseJpegQuality(picture, rgbRows);
    const QString reason = EncodeJpeg(picture, rgbRows, bitmap.jpeg);
    if (!reason.isEmpty())
        return reason;
    if (file.alpha) {
        // The opacities, each moved down to where it stays in the same memory.
        std::uint8_t *p = canvas.get();
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i)
            p[i] = p[4 * i + 3];
        bitmap.jpegAlpha = std::move(canvas);
        bitmap.jpegAlphaBytesPerRow = w;
    }
    return {};
}

} // namespace

QString CheckWebpPage(const QByteArray &data, PageReading reading, PageImageInfo &info)
{
    WebpFile file;
    if (const QString reason = readWebpHeaders(data, file); !reason.isEmpty())
        return reason;
    if (reading == PageReading::Whole) {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config))
            return QStringLiteral("the WebP decoder cannot be used");
        config.options.use_scaling = 1;
        config.options.scaled_width = std::min(file.frame.width, CheckedSide);
        config.options.scaled_height = std::min(file.frame.height, CheckedSide);
        config.output.colorspace = MODE_RGBA;
        if (const QString reason = decodeFrame(file, config); !reason.isEmpty())
            return reason;
    }
    info.width = file.width;
    info.height = file.height;
    info.lossy = file.lossy;
    info.animated = file.animated;
    info.note = file.profileNote;
    return {};
}

std::unique_ptr<PageBitmap> DecodeWebpPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding)
{
    WebpFile file;
    if (const QString reason = readWebpHeaders(data, file); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    if (beforeDecoding)
        beforeDecoding(file.decodingBytes());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw PageFileUnreadable(path, QStringLiteral("the WebP decoder cannot be used"));
    auto bitmap = std::make_unique<PageBitmap>();
    bitmap->width = file.width;
    bitmap->height = file.height;
    const QString reason = file.lossy && !file.animated ? lossyStill(file, config, *bitmap) : onCanvas(file, config, *bitmap);
    if (!reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    if (!bitmap->jpeg.isEmpty()) {
        bitmap->format = PDFE_RGB8;
        bitmap->jpegComponents = 3;
    }
    bitmap->iccProfile = file.iccProfile;
    bitmap->note = file.profileNote;
    return bitmap;
}
