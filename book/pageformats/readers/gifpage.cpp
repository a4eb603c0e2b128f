#include "pagedecoders.h"
#include "palettepixels.h"

#include <QRect>

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct GifInput
{
    const QByteArray *data = nullptr;
    qsizetype at = 0;
};

int readGif(GifFileType *gif, GifByteType *out, int length)
{
    auto *in = static_cast<GifInput *>(gif->UserData);
    const int n = int(std::min<qsizetype>(length, in->data->size() - in->at));
    std::memcpy(out, in->data->constData() + in->at, std::size_t(std::max(n, 0)));
    in->at += std::max(n, 0);
    return std::max(n, 0);
}

// A GIF file open in giflib, read up to its first picture's descriptor.
struct GifFile
{
    GifInput input;
    GifFileType *gif = nullptr;
    int transparent = -1;  // the first picture's transparent index, -1 for none
    int width = 0;         // the page: the logical screen, or the first picture where it is larger
    int height = 0;
    QPoint at;             // where the first picture's top left corner is on the page
    QRect frame;           // the first picture on the page, cut to it
    const ColorMapObject *colours = nullptr;
    bool animated = false; // another picture follows

    ~GifFile()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
    QString failure() const { return failure(gif ? gif->Error : 0); }
    static QString failure(int error)
    {
        switch (error) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON: return QStringLiteral("the GIF image is cut short");
        case D_GIF_ERR_NOT_ENOUGH_MEM: return QStringLiteral("out of memory");
        default: {
            const char *text = GifErrorString(error);
            return QStringLiteral("the GIF image is damaged (%1)").arg(QLatin1String(text ? text : "unknown error"));
        }
        }
    }
};

// Skips an extension's blocks; a graphic control extension gives the transparent index.
bool readExtension(GifFile &file)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(file.gif, &code, &block) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            file.transparent = control.TransparentColor;
    }
    while (block)
        if (DGifGetExtensionNext(file.gif, &block) == GIF_ERROR)
            return false;
    return true;
}

QString readGifHeaders(const QByteArray &data, GifFile &file)
{
    file.input.data = &data;
    int error = 0;
    file.gif = DGifOpen(&file.input, readGif, &error);
    if (!file.gif)
        return GifFile::failure(error);
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file.gif, &record) == GIF_ERROR)
            return file.failure();
        if (record == TERMINATE_RECORD_TYPE)
            return QStringLiteral("the GIF image has no picture");
        if (record == EXTENSION_RECORD_TYPE) {
            if (!readExtension(file))
                return file.failure();
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return QStringLiteral("the GIF image is damaged");
        if (DGifGetImageDesc(file.gif) == GIF_ERROR)
            return file.failure();
        break;
    }
    const GifImageDesc &image = file.gif->Image;
    if (image.Width <= 0 || image.Height <= 0)
        return QStringLiteral("its image of %1 x %2 pixels is empty").arg(image.Width).arg(image.Height);
    // A first picture larger than the screen it is on makes the page, as browsers show it.
    file.width = file.gif->SWidth;
    file.height = file.gif->SHeight;
    int left = image.Left, top = image.Top;
    if (image.Width > file.width || image.Height > file.height) {
        file.width = image.Width;
        file.height = image.Height;
        left = top = 0;
    }
    if (qint64(file.width) * file.height > MaxPagePixels)
        return TooLargeReason(file.width, file.height);
    file.at = QPoint(left, top);
    file.frame = QRect(left, top, image.Width, image.Height).intersected(QRect(0, 0, file.width, file.height));
    file.colours = image.ColorMap ? image.ColorMap : file.gif->SColorMap;
    if (!file.colours || file.colours->ColorCount < 1)
        return QStringLiteral("the GIF image has no colours");
    return {};
}

// Whether a second picture follows the first: browsers show it moving, the page is the first.
// What comes after the first picture does not keep it from being shown.
void lookForMore(GifFile &file)
{
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file.gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
            return;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            file.animated = true;
            return;
        }
        if (record != EXTENSION_RECORD_TYPE || !readExtension(file))
            return;
    }
}

// The first picture's data blocks, skipped without decoding them.
QString skipPicture(GifFile &file)
{
    int codeSize = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(file.gif, &codeSize, &block) == GIF_ERROR)
        return file.failure();
    while (block)
        if (DGifGetCodeNext(file.gif, &block) == GIF_ERROR)
            return file.failure();
    lookForMore(file);
    return {};
}

// The first picture's rows in the order they are stored (interlaced in four passes), each
// given to take with its row number on the picture.
template<typename Take>
QString readPicture(GifFile &file, Take take)
{
    const GifImageDesc &image = file.gif->Image;
    std::vector<GifPixelType> row(std::size_t(image.Width));
    static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = image.Interlace ? starts[pass] : 0, step = image.Interlace ? steps[pass] : 1;
        for (int y = start; y < image.Height; y += step) {
            if (DGifGetLine(file.gif, row.data(), image.Width) == GIF_ERROR)
                return file.failure();
            take(y, row.data());
        }
    }
    lookForMore(file);
    return {};
}

} // namespace

QString CheckGifPage(const QByteArray &data, PageReading reading, PageImageInfo &info)
{
    GifFile file;
    if (const QString reason = readGifHeaders(data, file); !reason.isEmpty())
        return reason;
    const QString reason = reading == PageReading::Whole ? readPicture(file, [](int, const GifPixelType *) {}) : skipPicture(file);
    if (!reason.isEmpty())
        return reason;
    info.width = file.width;
    info.height = file.height;
    info.animated = file.animated;
    return {};
}

std::unique_ptr<PageBitmap> DecodeGifPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding)
{
    GifFile file;
    if (const QString reason = readGifHeaders(data, file); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    const std::size_t width = std::size_t(file.width), height = std::size_t(file.height);
    if (beforeDecoding)
        beforeDecoding(qint64(width * height));
    const int count = std::min(file.colours->ColorCount, 256);
    // The page where the picture leaves it bare is transparent: its transparent index, or an
    // entry added for it.
    const bool bare = file.frame != QRect(0, 0, file.width, file.height);
    int clear = file.transparent;
    if (bare && clear < 0 && count < 256)
        clear = count;
    if (bare && clear < 0)
        throw PageFileUnreadable(path, QStringLiteral("the GIF image's first picture leaves the page bare and has no colour to spare"));
    PixelMemory pixels(static_cast<std::uint8_t *>(bare ? std::calloc(width * height, 1) : std::malloc(width * height)));
    if (!pixels)
        throw std::bad_alloc();
    if (bare)
        std::memset(pixels.get(), clear, width * height);
    int highest = 0;
    std::uint8_t *page = pixels.get();
    const QRect frame = file.frame;
    const int skip = frame.left() - file.at.x(); // columns of the picture left of the page
    const QString reason = readPicture(file, [&](int y, const GifPixelType *row) {
        const int pageY = file.at.y() + y;
        if (pageY < frame.top() || pageY > frame.bottom())
            return;
        std::uint8_t *out = page + width * std::size_t(pageY) + std::size_t(frame.left());
        const GifPixelType *in = row + skip;
        for (int x = 0; x < frame.width(); ++x) {
            out[x] = in[x];
            highest = std::max<int>(highest, in[x]);
        }
    });
    if (!reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    auto bitmap = std::make_unique<PageBitmap>();
    // Every index has an entry: those the colour table lacks are black.
    const int entries = std::max({count, highest + 1, clear + 1});
    for (int i = 0; i < entries; ++i) {
        const GifColorType c = i < count ? file.colours->Colors[i] : GifColorType{0, 0, 0};
        const char rgb[3] = {char(c.Red), char(c.Green), char(c.Blue)};
        bitmap->palette.append(rgb, 3);
    }
    if (clear >= 0) {
        bitmap->paletteAlpha = QByteArray(entries, char(0xFF));
        bitmap->paletteAlpha[clear] = 0;
    }
    SetIndexedPixels(std::move(pixels), file.width, file.height, entries, *bitmap);
    return bitmap;
}
