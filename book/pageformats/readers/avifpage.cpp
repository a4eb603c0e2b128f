/*
 * Reads AVIF files through libavif. readAvifHeaders parses the file, refuses empty, oversized or
 * over-budget pictures, and works out the EXIF orientation and how colours reach sRGB.
 * CheckAvifPage reports the facts, decoding the first picture only for PageReading::Whole.
 * DecodeAvifPage decodes the first picture and keeps it as RGBA when it is coded losslessly as
 * RGB. Otherwise it re-encodes it as a JPEG band by band, keeping opacities apart. AvifFile owns
 * the decoder for the length of one call.
 */
#include "cicpcolours.h"
#include "jpegencode.h"
#include "pagedecoders.h"
#include "palettepixels.h"

#include "iccprofile.h"

#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Rows converted from YUV to RGB at a time on their way into the JPEG.
constexpr int BandRows = 128;

// An AVIF file in libavif's decoder: parsed, then its first picture decoded.
struct AvifFile
{
    // Owned here and destroyed with the file. Null only when avifDecoderCreate failed.
    avifDecoder *decoder = nullptr;
    int orientation = 1;
    bool lossless = false; // coded as RGB itself, at full chroma resolution
    QByteArray iccProfile;
    QString profileNote;
    // Set only for a colour picture with no ICC profile. A gray picture without a profile has no
    // conversion.
    std::unique_ptr<CicpToSrgb> colours; // without a profile: its primaries and transfer to sRGB

    ~AvifFile()
    {
        if (decoder)
            avifDecoderDestroy(decoder);
    }
    // Valid once avifDecoderParse has succeeded. Its planes hold pixels only after decodeFirst.
    const avifImage &image() const { return *decoder->image; }
    bool alpha() const { return decoder->alphaPresent; }
    bool gray() const { return image().yuvFormat == AVIF_PIXEL_FORMAT_YUV400; }
    // The decoded planes (a grid's tiles take as much again while they are copied into the
    // whole), and the RGBA pixels of a lossless picture.
    qint64 decodingBytes() const
    {
        const avifImage &i = image();
        const qint64 pixels = qint64(i.width) * i.height, sample = i.depth > 8 ? 2 : 1;
        // Plane sizes in quarters of a full plane: 4:4:4 is three full planes (12), 4:2:0 is one
        // full and two quarter planes (6), and alpha adds a full plane (4).
        static const int quarters[] = {0, 12, 8, 6, 4}; // none, 4:4:4, 4:2:2, 4:2:0, 4:0:0
        // Clamped so that any yuvFormat value indexes inside the table.
        const int format = std::clamp(int(i.yuvFormat), 0, 4);
        // For example, 1000 x 1000 at 8 bits in 4:2:0 without alpha needs 1,000,000 * 6 / 4 =
        // 1,500,000 bytes. The lossless path adds 4,000,000 bytes for the RGBA copy.
        const qint64 planes = pixels * sample * (quarters[format] + (alpha() ? 4 : 0)) / 4;
        return planes + (lossless ? 4 * pixels : 0);
    }
};

QString failure(avifResult result)
{
    // Running out of memory and truncation get plain reasons. Every other result names libavif's
    // own text.
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        return QStringLiteral("out of memory");
    if (result == AVIF_RESULT_TRUNCATED_DATA)
        return QStringLiteral("the AVIF image is cut short");
    return QStringLiteral("the AVIF image is damaged (%1)").arg(QLatin1String(avifResultToString(result)));
}

// The EXIF orientation that turns and mirrors as the file's rotation (anticlockwise, in
// quarters) and then its mirror (0 top to bottom, 1 left to right, -1 none) do.
int orientationOf(int quarters, int mirror)
{
    using Matrix = std::array<int, 4>; // x' = m0 x + m1 y, y' = m2 x + m3 y, y pointing down
    // Matrix product a*b: b's transform is applied first, then a's.
    auto times = [](const Matrix &a, const Matrix &b) {
        return Matrix{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
    };
    // Each transform is stored at its EXIF orientation's index. Index 0 is never matched because
    // orientations are searched from 1.
    static const Matrix orientations[9] = {{}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                           {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};
    Matrix m{1, 0, 0, 1};
    // Only the rotation count mod 4 matters. Each quarter multiplies by orientation 8's matrix on
    // the left.
    for (int i = 0; i < (quarters & 3); ++i)
        m = times(orientations[8], m);
    // The mirror is applied after the rotation: top to bottom uses orientation 4's flip, left to
    // right uses orientation 2's.
    if (mirror == 0)
        m = times(orientations[4], m);
    else if (mirror == 1)
        m = times(orientations[2], m);
    // For example, two quarters and no mirror give {-1,0,0,-1}, which is orientation 3. One
    // quarter gives orientation 8.
    for (int o = 1; o <= 8; ++o)
        if (orientations[o] == m)
            return o;
    return 1;
}

QString readAvifHeaders(const QByteArray &data, AvifFile &file)
{
    file.decoder = avifDecoderCreate();
    if (!file.decoder)
        return QStringLiteral("out of memory");
    avifDecoder &d = *file.decoder;
    // A single thread decodes, and libavif refuses any picture over MaxPagePixels while parsing.
    d.maxThreads = 1;
    d.imageSizeLimit = std::uint32_t(MaxPagePixels);
    // What browsers show, they show: a missing property box is no damage.
    d.strictFlags = AVIF_STRICT_DISABLED;
    // EXIF and XMP are skipped, so orientation comes only from the irot and imir properties below.
    d.ignoreExif = AVIF_TRUE;
    d.ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetIOMemory(&d, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(&d);
    if (result != AVIF_RESULT_OK)
        return failure(result);
    const avifImage &image = file.image();
    // Zero sizes and the page limit are checked here in the same terms as the other kinds.
    if (image.width == 0 || image.height == 0)
        return QStringLiteral("its image of %1 x %2 pixels is empty").arg(image.width).arg(image.height);
    if (qint64(image.width) * image.height > MaxPagePixels)
        return TooLargeReason(image.width, image.height);
    // Lossless means identity matrix coefficients, so the planes are RGB itself, and full chroma
    // (4:4:4).
    file.lossless = image.matrixCoefficients == AVIF_MATRIX_COEFFICIENTS_IDENTITY && image.yuvFormat == AVIF_PIXEL_FORMAT_YUV444;
    const qint64 need = file.decodingBytes();
    // The memory decoding would take is weighed against a budget drawn from the file's size, so a
    // small file cannot claim a huge decode.
    if (need > PictureBudget(data.size()))
        return OverBudgetReason(image.width, image.height, need, data.size());
    // Rotation and mirror count only when their transform flags are set. Otherwise they are 0
    // quarters and no mirror (-1).
    file.orientation = orientationOf(image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : 0,
                                     image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode : -1);
    if (image.icc.size > 0) {
        // A gray lossy picture takes a one-component profile. A lossless one is decoded to RGB, so
        // its profile must have three.
        const int components = file.gray() && !file.lossless ? 1 : 3;
        // A damaged profile is dropped with a note rather than refusing the page.
        if (const char *fault = pdfe::IccProfileFault(image.icc.data, image.icc.size, components))
            file.profileNote = QStringLiteral("its colour profile is left out: %1").arg(QLatin1String(fault));
        else
            file.iccProfile = QByteArray(reinterpret_cast<const char *>(image.icc.data), qsizetype(image.icc.size));
    } else if (!file.gray()) {
        file.colours = CicpToSrgb::make(image.colorPrimaries, image.transferCharacteristics);
    }
    return {};
}

QString decodeFirst(AvifFile &file)
{
    // Only the first picture is ever decoded. Later frames of an animation are never asked for.
    const avifResult result = avifDecoderNextImage(file.decoder);
    return result == AVIF_RESULT_OK ? QString() : failure(result);
}

// Rows y .. y + count - 1 of the decoded picture in 8-bit RGB or RGBA (channels 3 or 4) at out.
bool convertRows(const AvifFile &file, int y, int count, int channels, std::uint8_t *out)
{
    const avifImage &image = file.image();
    // A view of the wanted rows of the decoded planes, so each band is converted without copying
    // the whole picture.
    avifImage *view = avifImageCreateEmpty();
    if (!view)
        return false;
    // Full width, starting at row y for count rows.
    const avifCropRect rect{0, std::uint32_t(y), image.width, std::uint32_t(count)};
    bool done = avifImageSetViewRect(view, &image, &rect) == AVIF_RESULT_OK;
    if (done) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, view);
        rgb.format = channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.pixels = out;
        // Output rows are packed tightly, with no padding, width times channels bytes each.
        rgb.rowBytes = image.width * std::uint32_t(channels);
        done = avifImageYUVToRGB(view, &rgb) == AVIF_RESULT_OK;
        // Pictures without an ICC profile have their CICP primaries and transfer taken to sRGB
        // after the RGB conversion.
        if (done && file.colours)
            file.colours->convert(out, std::size_t(image.width) * std::size_t(count), channels);
    }
    // The view is destroyed whether or not the conversion succeeded.
    avifImageDestroy(view);
    return done;
}

} // namespace

QString CheckAvifPage(const QByteArray &data, PageReading reading, PageImageInfo &info)
{
    AvifFile file;
    if (const QString reason = readAvifHeaders(data, file); !reason.isEmpty())
        return reason;
    // PageReading::Headers only parses. Whole also decodes the first picture, so damaged image
    // data is caught.
    if (reading == PageReading::Whole)
        if (const QString reason = decodeFirst(file); !reason.isEmpty())
            return reason;
    info.width = int(file.image().width);
    info.height = int(file.image().height);
    info.orientation = file.orientation;
    // Every AVIF that is not lossless RGB is lossy: its PDF form is a JPEG.
    info.lossy = !file.lossless;
    // More than one image in the file means an animation, and only its first frame is used.
    info.animated = file.decoder->imageCount > 1;
    info.note = file.profileNote;
    return {};
}

std::unique_ptr<PageBitmap> DecodeAvifPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding)
{
    AvifFile file;
    if (const QString reason = readAvifHeaders(data, file); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    // The caller hears the expected decoding memory before any picture data is decoded.
    if (beforeDecoding)
        beforeDecoding(file.decodingBytes());
    if (const QString reason = decodeFirst(file); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    const avifImage &image = file.image();
    const int width = int(image.width), height = int(image.height);
    auto bitmap = std::make_unique<PageBitmap>();
    // The whole lossless picture is converted into RGBA at once and kept without loss.
    if (file.lossless) {
        PixelMemory rgba(static_cast<std::uint8_t *>(std::malloc(std::size_t(width) * std::size_t(height) * 4)));
        if (!rgba)
            throw std::bad_alloc();
        if (!convertRows(file, 0, height, 4, rgba.get()))
            throw PageFileUnreadable(path, QStringLiteral("the AVIF image's colours cannot be converted"));
        SetLosslessPixels(std::move(rgba), width, height, *bitmap);
    } else {
        // The JPEG has 1 or 3 components. The converted band has 3 or 4 channels, the fourth being
        // opacity.
        const int components = file.gray() ? 1 : 3, channels = file.alpha() ? 4 : 3;
        // The band buffer holds BandRows rows of the converted picture.
        const std::size_t pixelsPerBand = std::size_t(width) * BandRows;
        std::unique_ptr<std::uint8_t[]> band(new std::uint8_t[pixelsPerBand * std::size_t(channels)]);
        PixelMemory alpha;
        if (file.alpha()) {
            alpha.reset(static_cast<std::uint8_t *>(std::malloc(std::size_t(width) * std::size_t(height))));
            if (!alpha)
                throw std::bad_alloc();
        }
        // Rows are asked for a few at a time: a band is converted when a row not in it is asked
        // for. The opacities are kept as the JPEG is written.
        int bandStart = -1;
        bool keepAlpha = false;
        const auto rows = [&](int y, int count, std::uint8_t *rows) {
            for (int i = 0; i < count; ++i) {
                const int row = y + i;
                // A row outside the current band starts a new band at that row. With height 300,
                // rows 0, 128 and 256 each start one, and the last band holds 44 rows. Asking for
                // a row behind the band converts again.
                if (bandStart < 0 || row < bandStart || row >= bandStart + BandRows) {
                    bandStart = row;
                    if (!convertRows(file, row, std::min(BandRows, height - row), channels, band.get()))
                        return false;
                }
                const std::uint8_t *in = band.get() + std::size_t(row - bandStart) * std::size_t(width) * std::size_t(channels);
                std::uint8_t *out = rows + std::size_t(i) * std::size_t(width) * std::size_t(components);
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t *p = in + std::size_t(x) * std::size_t(channels);
                    if (components == 1)
                        out[x] = p[0];
                    else
                        std::memcpy(out + 3 * x, p, 3);
                    // Opacities are written only once keepAlpha is set, during the EncodeJpeg pass
                    // and not while the quality is chosen.
                    if (keepAlpha)
                        alpha.get()[std::size_t(row) * std::size_t(width) + std::size_t(x)] = p[3];
                }
            }
            return true;
        };
        // The fourth field is true only for a 4:2:0 source. The quality starts from
        // LossyPageJpegQuality.
        JpegPicture picture{width, height, components, image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420, LossyPageJpegQuality};
        // Choosing the quality may read the rows itself, which is why keepAlpha is still false at
        // this point.
        picture.quality = ChooseJpegQuality(picture, rows);
        keepAlpha = bool(alpha);
        const QString reason = EncodeJpeg(picture, rows, bitmap->jpeg);
        if (!reason.isEmpty())
            throw PageFileUnreadable(path, reason);
        bitmap->width = width;
        bitmap->height = height;
        // The format gives the JPEG's colour, gray or RGB. The opacities travel apart as a plane
        // with one byte per pixel.
        bitmap->format = components == 1 ? PDFE_GRAY8 : PDFE_RGB8;
        bitmap->jpegComponents = components;
        bitmap->jpegAlpha = std::move(alpha);
        bitmap->jpegAlphaBytesPerRow = bitmap->jpegAlpha ? width : 0;
    }
    // Orientation, profile and note go to both the lossless and the JPEG forms.
    bitmap->orientation = file.orientation;
    bitmap->iccProfile = file.iccProfile;
    bitmap->note = file.profileNote;
    return bitmap;
}
