// The PDF engine library through its C entry points: how each kind of page is coded, that it
// decodes back exactly and renders with the right colours in independent readers, and how
// failures are reported.
#include "pagefixtures.h"
#include "pdfcheck.h"
#include "pdfe.h"
#include "testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>
#include <thread>

namespace {

// An image as the program hands it over: 8-bit samples of one of the engine's formats.
struct Pixels
{
    // Width and height in pixels; the page is drawn at 72 pixels per inch, so they are also its
    // size in points. bytesPerRow may be larger than the samples need, and the padding is never
    // read as pixels.
    int width = 0, height = 0, format = PDFE_RGBA8, bytesPerRow = 0;
    // Raw samples, rows of bytesPerRow bytes each. They are left empty when the image comes as a
    // JPEG instead.
    std::vector<std::uint8_t> bytes;
    // An already coded JPEG that goes to the engine instead of samples. jpegComponents and
    // jpegAdobeInverted say how to read it.
    QByteArray jpeg;
    int jpegComponents = 0, jpegAdobeInverted = 0;
    // palette holds three bytes (red, green, blue) for each entry. paletteAlpha holds one opacity
    // for each leading entry and may be shorter than the palette.
    QByteArray palette, paletteAlpha;
    // The gray sample value shown as fully clear; -1 means no value is keyed.
    int grayKey = -1;
    // An ICC profile that belongs to the samples; empty when they have none.
    QByteArray iccProfile;

    // Builds the engine's view of these pixels. Every pointer aims into this object's own buffers,
    // so the Pixels must outlive any use of the returned struct and must not change meanwhile.
    // Empty buffers become null pointers, not pointers to zero bytes.
    PDFE_Bitmap bitmap() const
    {
        PDFE_Bitmap b{};
        b.width = width;
        b.height = height;
        b.bytesPerRow = bytesPerRow;
        b.format = format;
        b.pixels = bytes.empty() ? nullptr : bytes.data();
        b.jpeg = jpeg.isEmpty() ? nullptr : reinterpret_cast<const std::uint8_t *>(jpeg.constData());
        b.jpegSize = std::size_t(jpeg.size());
        b.jpegComponents = jpegComponents;
        b.jpegAdobeInverted = jpegAdobeInverted;
        b.palette = palette.isEmpty() ? nullptr : reinterpret_cast<const std::uint8_t *>(palette.constData());
        // Whole entries only: a palette of 31 bytes counts as 10 entries.
        b.paletteCount = int32_t(palette.size() / 3);
        b.paletteAlpha = paletteAlpha.isEmpty() ? nullptr : reinterpret_cast<const std::uint8_t *>(paletteAlpha.constData());
        // The negative "no key" value becomes a separate flag, and the key passed on is clamped to
        // 0, so the engine never sees -1.
        b.grayKeyed = grayKey >= 0 ? 1 : 0;
        b.grayKey = std::max(grayKey, 0);
        b.iccProfile = iccProfile.isEmpty() ? nullptr : reinterpret_cast<const std::uint8_t *>(iccProfile.constData());
        b.iccProfileSize = std::size_t(iccProfile.size());
        return b;
    }
};

// format PDFE_GRAY8 takes the red samples, PDFE_RGB8 red, green and blue, the alpha formats
// add alpha; rows are padded to a multiple of 4 bytes, as a program's bitmaps often are.
Pixels fromImage(const QImage &source, int format)
{
    // Converting to ARGB32 first lets pixel() return red, green, blue and alpha the same way for
    // any source format.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Bytes per pixel: 1 for GRAY8, 2 for GRAYA8, 3 for RGB8, 4 for every other format, including
    // RGBA8.
    const int channels = format == PDFE_GRAY8 ? 1 : format == PDFE_GRAYA8 ? 2 : format == PDFE_RGB8 ? 3 : 4;
    Pixels p;
    p.width = image.width();
    p.height = image.height();
    p.format = format;
    // Rounds each row up to a multiple of 4 bytes. For example, 333 pixels of RGB8 need 999 bytes
    // and get 1000; 333 pixels of GRAY8 get 336. The padding stays zero.
    p.bytesPerRow = (p.width * channels + 3) / 4 * 4;
    p.bytes.assign(std::size_t(p.bytesPerRow) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const QRgb c = image.pixel(x, y);
            std::uint8_t *o = p.bytes.data() + std::size_t(p.bytesPerRow) * y + std::size_t(x) * channels;
            const std::uint8_t samples[4] = {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)), std::uint8_t(qAlpha(c))};
            // Gray formats take only the red sample, so a coloured source becomes gray by its red
            // channel. losslessPages builds its expected image the same way.
            if (channels <= 2) {
                o[0] = samples[0];
                if (channels == 2)
                    o[1] = samples[3];
            } else {
                std::memcpy(o, samples, std::size_t(channels));
            }
        }
    }
    return p;
}

// A scanned text page: words in lines, drawn without smoothing when bilevel.
QImage textPage(int width, int height, QColor paper, QColor ink, bool smooth, int noise = 0)
{
    // Fills with the paper colour first, so the painter only adds ink. The random words come from
    // a fixed seed, so every call with the same arguments gives the same page.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(paper);
    QRandomGenerator rng(7);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, smooth);
        p.setRenderHint(QPainter::TextAntialiasing, smooth);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(22);
        font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
        p.setFont(font);
        p.setPen(ink);
        const char *words[] = {"quill", "moor", "river", "letters", "winter", "chapter", "the", "of", "book"};
        // One line of text every 32 pixels, from y = 60 down to 40 pixels above the bottom edge.
        for (int y = 60; y < height - 40; y += 32) {
            QString line;
            // Adds random words until the line holds at least width/14 characters, roughly enough
            // to reach across the page at this font size.
            while (line.size() < width / 14)
                line += QLatin1String(words[rng.bounded(9)]) + QLatin1Char(' ');
            p.drawText(40, y, line);
        }
    }
    // The loop condition also checks noise, so no grain is added when noise is 0. Otherwise each
    // pixel's red, green and blue move by the same random amount in [-noise, noise], clamped to
    // 0..255, and alpha is kept.
    for (int y = 0; noise && y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(2 * noise + 1)) - noise;
            row[x] = qRgba(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) + n, 255), qBound(0, qBlue(row[x]) + n, 255), qAlpha(row[x]));
        }
    }
    return image;
}

// Black-and-white text as a scanner thresholds it: smoothed glyphs with grain cut at
// mid-gray, so that their edges are ragged and no two copies of a word are alike.
QImage scannedBilevel(int width, int height)
{
    // Starts from smoothed text with strong grain (±60), so the threshold below cuts glyph edges
    // differently at each place.
    QImage image = textPage(width, height, Qt::white, Qt::black, true, 60);
    // Thresholds on red alone (the page is gray, so red equals green and blue): below 128 turns
    // black, everything else white.
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRed(row[x]) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

// A photograph-like image: overlapping soft colour patches and grain.
QImage photo(int width, int height)
{
    // The gradient covers every pixel, so the image needs no fill first.
    QImage image(width, height, QImage::Format_ARGB32);
    // A fixed seed, so the same size always gives the same image.
    QRandomGenerator rng(11);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(200, 120, 40));
    g.setColorAt(1, QColor(20, 60, 140));
    p.fillRect(image.rect(), g);
    // Twelve radial patches at random places and radii (40 to 159), each fading from a half-opaque
    // colour to clear at its rim.
    for (int i = 0; i < 12; ++i) {
        QRadialGradient r(rng.bounded(width), rng.bounded(height), 40 + rng.bounded(120));
        r.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 160, 240, 180));
        r.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(image.rect(), r);
    }
    p.end();
    // Grain after painting: with n in [-6, 6], red moves by n, green by -n and blue by n/2. This
    // breaks up flat areas in a different way on each channel.
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(13)) - 6;
            row[x] = qRgb(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) - n, 255), qBound(0, qBlue(row[x]) + n / 2, 255));
        }
    }
    return image;
}

// Samples of a CMYK page, four quadrants: paper (no ink), cyan, magenta with yellow (red)
// and black.
struct Ink
{
    // One CMYK sample, 0 for no ink and 255 for full ink, stored the plain way (not inverted).
    std::uint8_t c, m, y, k;
};
// Indexed by (bottom half ? 2 : 0) + (right half ? 1 : 0): top left is paper, top right cyan,
// bottom left magenta with yellow, bottom right black.
constexpr Ink Quadrants[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 255}};

// A 4-component JPEG written by libjpeg: CMYK or YCCK, with Adobe's marker and inverted
// samples as Adobe's programs write them, or plain CMYK without the marker.
QByteArray cmykJpeg(int size, J_COLOR_SPACE stored, bool adobe)
{
    // size x size pixels, 4 components given as CMYK. The first lambda chooses how libjpeg stores
    // them and whether it writes the Adobe marker; the second fills each row with the quadrants'
    // inks.
    return PageFixtures::libjpegWritten(
        size, size, 4, JCS_CMYK,
        [&](jpeg_compress_struct &cinfo) {
            jpeg_set_colorspace(&cinfo, stored);
            cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
            jpeg_set_quality(&cinfo, 95, TRUE);
        },
        [&](int y, JSAMPLE *row) {
            for (int x = 0; x < size; ++x) {
                // For size 64: pixel (40, 10) lies in the top half, right side, so it gets
                // Quadrants[1], cyan.
                const Ink &ink = Quadrants[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)];
                const std::uint8_t s[4] = {ink.c, ink.m, ink.y, ink.k};
                // With the Adobe marker the samples are written as 255 minus the ink, so full cyan
                // is stored as 0.
                for (int i = 0; i < 4; ++i)
                    row[std::size_t(x) * 4 + i] = adobe ? JSAMPLE(255 - s[i]) : JSAMPLE(s[i]);
            }
        });
}

// Text properties of a document by their numbers (PDFE_SP_TITLE, ...).
using TextProperties = QMap<int, QString>;

// The file identifier in a document's trailer, as hex digits.
QByteArray identifierOf(const QByteArray &pdf)
{
    // Uses the last occurrence, so the trailer of a file's final section wins over any earlier
    // one. The 5 characters of "/ID[<" are skipped to reach the first hex digit.
    const qsizetype at = pdf.lastIndexOf("/ID[<");
    // Takes the hex digits up to the next '>'; a file without "/ID[<" gives an empty result.
    return at < 0 ? QByteArray() : pdf.mid(at + 5, pdf.indexOf('>', at) - at - 5);
}

// The document with its identifier (in the trailer and the metadata) blanked out.
QByteArray withoutIdentifier(QByteArray pdf)
{
    // Without an identifier nothing is blanked, and the document comes back unchanged.
    const QByteArray id = identifierOf(pdf);
    if (id.isEmpty())
        return pdf;
    // Every copy of the hex digits turns into the same number of zeros, so byte offsets in the
    // file stay the same.
    pdf.replace(id, QByteArray(id.size(), '0'));
    // The metadata holds the identifier as a lower-case UUID. The 32 digits get dashes after the
    // 8th, 12th, 16th and 20th digit; each insert position counts the prefix and the dashes
    // already added, giving uuid:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
    QByteArray uuid = "uuid:" + id.toLower();
    for (int at : {8 + 5, 12 + 6, 16 + 7, 20 + 8})
        uuid.insert(at, '-');
    return pdf.replace(uuid, QByteArray(uuid.size(), '0'));
}

// The library's messages of one document.
struct Messages
{
    QStringList lines;
    // Callback handed to PDFE_Initialize together with a Messages object as context. It ignores
    // the numeric argument and keeps each message as one line of UTF-8 text, in the order
    // received.
    static void PDFE_CALL receive(void *context, int32_t, const char *message)
    {
        static_cast<Messages *>(context)->lines << QString::fromUtf8(message);
    }
};

// One document of one page showing the bitmap (or an image from PDFE_EncodeImage) at 72
// pixels per inch, so that one pixel is one point. The first action that fails and the
// messages are kept.
struct Document
{
    // Everything the engine reported while this document was written, including an encoding error
    // from PDFE_EncodeImage.
    Messages messages;
    // Name of the first step that failed, for example "BeginDoc" or "EncodeImage"; empty when
    // every step succeeded.
    QString failedAction;
    QMap<int, QString> texts;         // text properties, set before the document begins
    QList<PDFE_TextWord> words;       // laid over the page as its text

    // Runs the whole sequence for one page: begin, start page, draw, optional text, end page, end
    // document, write, close. Once a step fails, the later actions are skipped, but the engine is
    // still closed and finalized and the image freed. Returns true only when nothing failed.
    bool write(const QByteArray &path, const Pixels &pixels, bool encodeAhead)
    {
        // Messages go into this object's list, so this Document must outlive the engine, which it
        // does because the engine is finalized before write returns.
        void *engine = PDFE_Initialize(0, 0, 0, 1, &Messages::receive, &messages);
        // Text properties have to be set before PDFE_BEGINDOC; each QString is passed as its
        // UTF-16 data.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            PDFE_SetSProp(engine, it.key(), reinterpret_cast<const char16_t *>(it.value().utf16()));
        const PDFE_Bitmap bitmap = pixels.bitmap();
        void *image = nullptr;
        // With encodeAhead the image is coded before the document exists, and the handle is drawn
        // with PDFE_DRAWIMAGE. A failed encoding puts its error text into the messages.
        if (encodeAhead) {
            char error[200] = {};
            image = PDFE_EncodeImage(&bitmap, error, sizeof error);
            if (!image)
                messages.lines << QString::fromUtf8(error);
        }
        // Calls the action only while nothing has failed yet, and records the first nonzero result
        // under the given name.
        auto act = [&](int action, void *pointer, const char *name) {
            if (failedAction.isEmpty() && PDFE_Action(engine, action, 0, pointer) != 0)
                failedAction = QLatin1String(name);
        };
        // A mutable copy, because PDFE_Action takes a non-const pointer. The same path is passed
        // to PDFE_BEGINDOC and PDFE_WRITEDOC.
        QByteArray target = path;
        act(PDFE_BEGINDOC, target.data(), "BeginDoc");
        TPDFE_InitRec page{};
        page.pagew = pixels.width;
        page.pageh = pixels.height;
        page.xres = page.yres = 72;
        // Called whatever happened before, since it is not an action whose result is checked. One
        // pixel per point, because the resolution is 72 on both axes.
        PDFE_InitializePage(engine, 0, &page);
        act(PDFE_STARTPAGE, nullptr, "StartPage");
        TPDFE_DrawRec draw{};
        draw.w = pixels.width;
        draw.h = pixels.height;
        // The draw record carries either the encoded image handle or the address of the local
        // PDFE_Bitmap, widened to 64 bits; the action chosen below tells the engine which one it
        // is.
        draw.bitmap = encodeAhead ? static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(image))
                                  : static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&bitmap));
        // If encoding ahead failed, no draw is attempted and the failure is named "EncodeImage",
        // unless an earlier step already failed.
        if (!encodeAhead || image)
            act(encodeAhead ? PDFE_DRAWIMAGE : PDFE_DRAWBITMAP, &draw, "DrawBitmap");
        else if (failedAction.isEmpty())
            failedAction = QStringLiteral("EncodeImage");
        // The words are drawn over the page only after the image succeeded; a failure here is
        // named "DrawText".
        if (!words.isEmpty() && failedAction.isEmpty() && PDFE_DrawText(engine, words.constData(), int32_t(words.size())) != 0)
            failedAction = QStringLiteral("DrawText");
        act(PDFE_ENDPAGE, nullptr, "EndPage");
        act(PDFE_ENDDOC, nullptr, "EndDoc");
        act(PDFE_WRITEDOC, target.data(), "WriteDoc");
        // Closing is not checked, and it runs even after a failure, so the engine can clean up
        // before PDFE_Finalize.
        PDFE_Action(engine, PDFE_CLOSEDOC, 0, nullptr);
        PDFE_Finalize(engine);
        // Called with null when nothing was encoded ahead or encoding failed.
        PDFE_FreeImage(image);
        return failedAction.isEmpty();
    }
};

// The first (only) page rendered at one pixel per point, by poppler or MuPDF.
QImage render(const QString &pdf, const QString &renderer, const QString &folder)
{
    // Output is named after the renderer inside folder, so the two readers' images never collide;
    // a later call with the same renderer overwrites the earlier image.
    const QString out = folder + QLatin1Char('/') + renderer;
    // pdftoppm with -singlefile writes out + ".png" for the first page. mutool is told that exact
    // name and asked for page 1, so both land at the same path that is read below.
    if (renderer == QLatin1String("pdftoppm")) {
        PdfCheck::run(renderer, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, out});
    } else {
        PdfCheck::run(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("72"),
                                                 QStringLiteral("-o"), out + QStringLiteral(".png"), pdf, QStringLiteral("1")});
    }
    // Alpha is dropped: a rendered page counts as opaque.
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// Where two images differ, or empty when they are equal (alpha of the expected image is
// compared with mask when given).
QString difference(const QImage &expected, const QImage &got, const QImage &mask = QImage())
{
    // A size mismatch reports the size that was got, not where it differs.
    if (expected.size() != got.size())
        return QStringLiteral("size %1x%2").arg(got.width()).arg(got.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y), g = got.pixel(x, y);
            // Where the expected pixel is fully clear its colour is not compared; only the mask
            // check below applies there.
            const bool colourShown = qAlpha(e) != 0;
            // The expected alpha is compared with the mask's red channel, since the soft mask
            // decodes as a gray image. Comparison stops at the first mismatch, which gives the
            // message.
            if ((colourShown && (e & 0xFFFFFF) != (g & 0xFFFFFF)) || (!mask.isNull() && qAlpha(e) != qRed(mask.pixel(x, y))))
                return QStringLiteral("pixel %1,%2 is %3, expected %4").arg(x).arg(y).arg(g, 8, 16).arg(e, 8, 16);
        }
    }
    return {};
}

} // namespace

// A bilevel image, rows of whole bytes, 1 for ink.
struct Mask
{
    // Pixels run left to right from the most significant bit of each byte, and each row starts on
    // a new byte. This is the raster layout of a binary PBM (P4) file, which masksDecodeAsWritten
    // relies on.
    int width = 0;
    int height = 0;
    // For example, width 33 takes 5 bytes a row, with 7 unused bits at the end.
    int rowBytes() const { return (width + 7) / 8; }
    QByteArray bits;
    // Pixel 10 of a row lies in byte 1, at bit 0x80 >> 2 = 0x20. Only sets bits and never clears
    // them, so it relies on bits starting as all zeros.
    void set(int x, int y) { bits[y * rowBytes() + x / 8] = char(bits[y * rowBytes() + x / 8] | (0x80 >> (x % 8))); }
    bool at(int x, int y) const { return (bits[y * rowBytes() + x / 8] >> (7 - x % 8)) & 1; }
};

// Calls ink once for each pixel. The unused bits at the end of each row stay 0, so two masks with
// the same ink compare equal byte for byte.
Mask maskOf(int width, int height, const std::function<bool(int x, int y)> &ink)
{
    Mask mask{width, height, QByteArray()};
    mask.bits = QByteArray(mask.rowBytes() * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink(x, y))
                mask.set(x, y);
    return mask;
}

// Codes the mask with the engine and returns a copy of the result, or an empty array when the
// engine refuses; the error text is dropped here.
QByteArray coded(const Mask &mask, int coding)
{
    char error[200] = {};
    std::size_t size = 0;
    // The engine allocates the result and reports its length in size; the buffer belongs to the
    // caller until PDFE_FreeMask.
    uint8_t *data = PDFE_EncodeMask(reinterpret_cast<const uint8_t *>(mask.bits.constData()), std::size_t(mask.rowBytes()), mask.width,
                                    mask.height, coding, &size, error, sizeof error);
    if (!data)
        return {};
    // Copied before PDFE_FreeMask, so the QByteArray owns its bytes independently of the engine's
    // buffer.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    PDFE_FreeMask(data);
    return bytes;
}

// Each data-driven slot has a _data twin that lists its rows; QtTest runs the slot once for each
// row. All files go into one temporary folder for the whole run.
class TestConverter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void losslessPages_data();
    void losslessPages();
    void blackWhitePageAsFax_data();
    void blackWhitePageAsFax();
    void packedBitmaps_data();
    void packedBitmaps();
    void cmykJpegColours_data();
    void cmykJpegColours();
    void failureReasons_data();
    void failureReasons();
    void absurdBitmapsRefused_data();
    void absurdBitmapsRefused();
    void encodesOnSeveralThreads();
    void archivableDocuments_data();
    void archivableDocuments();
    void documentMetadata_data();
    void documentMetadata();
    void checkerFindsWhatIsMissing();
    void masksDecodeAsWritten_data();
    void masksDecodeAsWritten();
    void stencilsPaintTheirColour_data();
    void stencilsPaintTheirColour();
    void absurdStencilsRefused();

private:
    // A file name inside the scratch folder. Callers put the row's data tag, or a hash of it, into
    // the name so that rows don't overwrite each other's files.
    QString path(const QString &name) const { return scratch.path() + QLatin1Char('/') + name; }
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir scratch;
};

// Every later test writes into scratch, so an unusable temporary folder stops the run here.
void TestConverter::initTestCase()
{
    QVERIFY(scratch.isValid());
}

// Columns: the page image, the engine format to hand it over in, and what the PDF is expected to
// store, namely the colour space as pdfimages names it and the bits per component. The last column
// says whether the image is encoded before the document.
void TestConverter::losslessPages_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("bitsPerComponent");
    QTest::addColumn<bool>("encodeAhead");
    // RGBA8 samples with equal red, green and blue are expected to be stored as 8-bit gray, not
    // RGB.
    QTest::newRow("gray text with grain") << textPage(900, 1300, QColor(236, 236, 236), QColor(35, 35, 35), true, 3) << int(PDFE_RGBA8)
                                          << "gray" << 8 << true;
    QTest::newRow("tinted text") << textPage(700, 1000, QColor(242, 232, 208), QColor(70, 45, 25), true, 2) << int(PDFE_RGB8) << "rgb" << 8
                                 << false;
    QTest::newRow("photo") << photo(640, 800) << int(PDFE_RGB8) << "rgb" << 8 << true;
    QTest::newRow("gray bitmap, odd width") << textPage(333, 401, Qt::white, Qt::darkGray, true) << int(PDFE_GRAY8) << "gray" << 8 << false;
    // Unsmoothed black on white, with an odd width so rows end inside a byte, is expected to
    // become 1 bit per component.
    QTest::newRow("black and white, odd width") << textPage(1001, 1203, Qt::white, Qt::black, false) << int(PDFE_GRAY8) << "gray" << 1
                                                << true;
    // A page smaller than one byte across (13 pixels) and only 7 rows high.
    QTest::newRow("tiny black and white") << textPage(13, 7, Qt::white, Qt::black, false) << int(PDFE_RGBA8) << "gray" << 1 << false;
    // Every other 20-pixel square gets a varying alpha, (x + y) % 256, including fully clear
    // pixels. Only this row is expected to produce a soft mask image.
    QImage translucent = photo(300, 200);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            if ((x / 20 + y / 20) % 2)
                translucent.setPixel(x, y, qRgba(qRed(translucent.pixel(x, y)), 10, 20, (x + y) % 256));
    QTest::newRow("transparency") << translucent << int(PDFE_RGBA8) << "rgb" << 8 << true;
}

// Writes the row's page, checks the file's structure with qpdf, extracts the stored images and
// requires them to match the source pixel for pixel. Where a soft mask is expected, its values
// must equal the source alpha.
void TestConverter::losslessPages()
{
    QFETCH(QImage, image);
    QFETCH(int, format);
    QFETCH(QString, colour);
    QFETCH(int, bitsPerComponent);
    QFETCH(bool, encodeAhead);
    // The image goes through fromImage, so the samples include the row padding the engine must
    // skip.
    const Pixels pixels = fromImage(image, format);
    const QString pdf = path(QStringLiteral("lossless-%1.pdf").arg(QTest::currentDataTag()));
    Document document;
    QVERIFY2(document.write(QFile::encodeName(pdf), pixels, encodeAhead), qPrintable(document.messages.lines.join('|')));
    QVERIFY(PdfCheck::qpdfCheck(pdf));

    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, path(QStringLiteral("lossless-%1").arg(QTest::currentDataTag())));
    // Only the "transparency" row is expected to have a second, mask image; all other rows must
    // store exactly one image.
    const bool masked = format == PDFE_RGBA8 && image.convertToFormat(QImage::Format_ARGB32).hasAlphaChannel()
                        && QTest::currentDataTag() == QLatin1String("transparency");
    QCOMPARE(images.size(), masked ? 2 : 1);
    QCOMPARE(images[0].color, colour);
    QCOMPARE(images[0].bpc, bitsPerComponent);
    QImage expected = image.convertToFormat(QImage::Format_ARGB32);
    // GRAY8 was made from the red samples alone, so the expected image repeats red into green and
    // blue.
    if (format == PDFE_GRAY8) {
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y, qRgb(qRed(expected.pixel(x, y)), qRed(expected.pixel(x, y)), qRed(expected.pixel(x, y))));
    }
    const QImage got = QImage(images[0].file).convertToFormat(QImage::Format_ARGB32);
    // The second extracted image is the soft mask; difference compares its red channel with the
    // expected alpha.
    const QImage mask = masked ? QImage(images[1].file).convertToFormat(QImage::Format_ARGB32) : QImage();
    const QString different = difference(expected, got, mask);
    QVERIFY2(different.isEmpty(), qPrintable(different));
}

// The same thresholded page handed over in several ways: 8-bit RGBA, packed 1-bit gray, and 1-bit
// indices into a palette in either order. Every one must come out as CCITT fax coding with the
// same black and white.
void TestConverter::blackWhitePageAsFax_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("palette");
    QTest::newRow("8-bit samples") << int(PDFE_RGBA8) << QByteArray();
    QTest::newRow("packed gray") << int(PDFE_GRAY1) << QByteArray();
    // Entry 0 is black and entry 1 white, the reverse of the next row, so a polarity mix-up in the
    // palette case shows as an inverted page.
    QTest::newRow("palette of black and white") << int(PDFE_INDEXED1) << QByteArray("\0\0\0\xFF\xFF\xFF", 6);
    QTest::newRow("palette of white and black") << int(PDFE_INDEXED1) << QByteArray("\xFF\xFF\xFF\0\0\0", 6);
}

// An A4 page at 150 dpi, 1240 x 1754 pixels. The checks: fax coding is chosen, the stored image
// decodes exactly, both readers show it the right way round, and it costs fewer bytes than Flate
// would.
void TestConverter::blackWhitePageAsFax()
{
    QFETCH(int, format);
    QFETCH(QByteArray, palette);
    // The 8-bit row passes these pixels unchanged; the other rows pack them into bits below.
    const QImage page = scannedBilevel(1240, 1754);
    Pixels pixels = fromImage(page, PDFE_RGBA8);
    if (format != PDFE_RGBA8) {
        // 1 bit a pixel: white is 1 for gray, else the palette's index of white.
        const int white = palette.startsWith('\xFF') ? 0 : 1;
        // Rows of whole bytes without padding to 4, so 1240 pixels take 155 bytes.
        pixels.format = format;
        pixels.palette = palette;
        pixels.bytesPerRow = (page.width() + 7) / 8;
        pixels.bytes.assign(std::size_t(pixels.bytesPerRow) * page.height(), 0);
        // A bit is set where the pixel's whiteness equals white == 1. Gray and the
        // black-then-white palette set white pixels; the white-then-black palette sets black ones.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if ((qRed(page.pixel(x, y)) != 0) == (white == 1))
                    pixels.bytes[std::size_t(pixels.bytesPerRow) * y + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    // Names use a hash of the data tag, since the tags hold spaces and commas.
    const QString pdf = path(QStringLiteral("fax-%1.pdf").arg(qHash(QTest::currentDataTag())));
    Document document;
    QVERIFY(document.write(QFile::encodeName(pdf), pixels, false));
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, path(QStringLiteral("fax-%1").arg(qHash(QTest::currentDataTag()))));
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].encoding, QStringLiteral("ccitt"));
    QCOMPARE(images[0].bpc, 1);
    QString different = difference(page, QImage(images[0].file).convertToFormat(QImage::Format_RGB32));
    QVERIFY2(different.isEmpty(), qPrintable(different));
    // Rendered at one pixel per pixel, a pixel is dark where the page is black. MuPDF
    // draws the image exactly; poppler softens 1-bit images (the same for Flate-coded ones),
    // so there only one pixel in ten may differ: a wrong polarity, row length or coding
    // would turn half of them or more.
    for (const QString &renderer : {QStringLiteral("mutool"), QStringLiteral("pdftoppm")}) {
        // Both readers render at 72 dpi, where one page point is one pixel of the image.
        const QImage shown = render(pdf, renderer, scratch.path());
        QCOMPARE(shown.size(), page.size());
        qint64 wrong = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                wrong += (qGray(shown.pixel(x, y)) < 128) != (qRed(page.pixel(x, y)) == 0);
        // For pdftoppm a tenth of the pixels: 1240 * 1754 / 10 = 217,496.
        const qint64 allowed = renderer == QLatin1String("mutool") ? 0 : qint64(page.width()) * page.height() / 10;
        QVERIFY2(wrong <= allowed, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(renderer).arg(wrong)));
    }

    // The page costs less than the same pixels as a 1-bit Flate image alone: the PDF beyond
    // what a document of a blank page of one pixel has.
    const QString blank = path(QStringLiteral("fax-blank.pdf"));
    // A second document with a 1 x 1 white page serves as the baseline for the file's own
    // overhead: catalog, metadata, trailer and the like.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    QVERIFY(Document().write(QFile::encodeName(blank), fromImage(pixel, PDFE_GRAY8), false));
    // The bytes the fax-coded page adds beyond the baseline document.
    const qint64 pageBytes = QFileInfo(pdf).size() - QFileInfo(blank).size();
    QByteArray flate;
    {
        QBuffer buffer(&flate);
        buffer.open(QIODevice::WriteOnly);
        // Qt's PNG writer deflates 1-bit rows, so its output size stands for a Flate-coded 1-bit
        // image of the same page.
        QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        QVERIFY(mono.save(&buffer, "PNG", 0)); // the strongest Flate Qt's PNG writer has
    }
    QVERIFY2(pageBytes < flate.size(), qPrintable(QStringLiteral("%1 >= %2").arg(pageBytes).arg(flate.size())));
}

// Every packed depth, gray and indexed, with and without transparency. The columns say what
// pdfimages should list: colour space, bits per component, and the depth of a separate soft mask
// image, or 0 when none is expected.
void TestConverter::packedBitmaps_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("palette");      // red, green, blue of each entry
    QTest::addColumn<QByteArray>("paletteAlpha"); // one opacity an entry, or empty
    QTest::addColumn<int>("grayKey");
    QTest::addColumn<QString>("colour");          // as pdfimages lists the image
    QTest::addColumn<int>("bitsPerComponent");
    QTest::addColumn<int>("maskBits");            // of the soft mask; 0 for none

    const QByteArray none;
    // A gray key of -1 means no sample is clear.
    QTest::newRow("gray, 1 bit") << int(PDFE_GRAY1) << none << none << -1 << "gray" << 1 << 0;
    QTest::newRow("gray, 2 bits, one value clear") << int(PDFE_GRAY2) << none << none << 1 << "gray" << 2 << 0;
    QTest::newRow("gray, 4 bits") << int(PDFE_GRAY4) << none << none << -1 << "gray" << 4 << 0;
    QTest::newRow("white and black palette, 1 bit") << int(PDFE_INDEXED1) << QByteArray("\xFF\xFF\xFF\0\0\0", 6) << none << -1
                                                    << "gray" << 1 << 0;
    QTest::newRow("palette, 1 bit, one entry clear") << int(PDFE_INDEXED1) << QByteArray("\xF0\xE0\xC0\x20\x30\x90", 6)
                                                     << QByteArray("\0\xFF", 2) << -1 << "index" << 1 << 0;
    QTest::newRow("palette, 2 bits, two entries clear together")
        << int(PDFE_INDEXED2) << QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)
        << QByteArray("\xFF\0\0\xFF", 4) << -1 << "index" << 2 << 0;
    // Sixteen entries, all 0x55 except entry 1. Entries 0, 2 and 5 are clear and the rest opaque,
    // and a 1-bit soft mask is expected for this row.
    QTest::newRow("palette, 4 bits, clear entries apart")
        << int(PDFE_INDEXED4) << QByteArray(48, '\x55').replace(3, 3, "\xEE\x11\x22") << QByteArray("\0\xFF\0\xFF\xFF\0", 6) + QByteArray(10, '\xFF') << -1
        << "index" << 4 << 1;
    QByteArray ramp, translucent;
    for (int i = 0; i < 200; ++i) {
        ramp += char(i) + char(255 - i) + char(i / 2);
        translucent += char(i);
    }
    QTest::newRow("palette, 8 bits, translucent entries") << int(PDFE_INDEXED8) << ramp << translucent << -1 << "index" << 8 << 8;
    QTest::newRow("palette, 8 bits, indices past its end") << int(PDFE_INDEXED8) << ramp.left(30) << none << -1 << "index" << 8 << 0;
}

// Packed samples go into the PDF at their own depth, palette and transparency kept, and are
// drawn as they say.
void TestConverter::packedBitmaps()
{
    // Builds a 61 x 23 bitmap of random values at the row's depth, together with the image it
    // should show, writes it encoded ahead, and compares poppler's rendering on a clear background
    // with that image.
    QFETCH(int, format);
    QFETCH(QByteArray, palette);
    QFETCH(QByteArray, paletteAlpha);
    QFETCH(int, grayKey);
    QFETCH(QString, colour);
    QFETCH(int, bitsPerComponent);
    QFETCH(int, maskBits);
    // Bits per pixel from the format: 1, 2 or 4 for the packed formats, else 8.
    const int bits = format == PDFE_GRAY1 || format == PDFE_INDEXED1 ? 1 : format == PDFE_GRAY2 || format == PDFE_INDEXED2 ? 2
                     : format == PDFE_GRAY4 || format == PDFE_INDEXED4 ? 4 : 8;
    // Relies on every indexed format having a value at or above PDFE_INDEXED1 and every gray
    // format a lower one.
    const bool indexed = format >= PDFE_INDEXED1;
    // An odd width, so that rows end inside a byte; rows padded to 4 bytes.
    Pixels pixels;
    pixels.width = 61;
    pixels.height = 23;
    pixels.format = format;
    // Rows are padded to 4 bytes: at 61 pixels, 1 bit gives 8 bytes, 2 bits 16 (122 bits round up
    // to 16 bytes), 4 bits 32 (31 rounded up) and 8 bits 64.
    pixels.bytesPerRow = ((pixels.width * bits + 7) / 8 + 3) / 4 * 4;
    // 0xA5 fills every byte first. The memset below zeroes only the bytes each row's pixels reach,
    // so any padding byte the engine read would show up as wrong pixels.
    pixels.bytes.assign(std::size_t(pixels.bytesPerRow) * pixels.height, 0xA5); // padding that must not show
    pixels.palette = palette;
    pixels.paletteAlpha = paletteAlpha;
    pixels.grayKey = grayKey;
    QImage expected(pixels.width, pixels.height, QImage::Format_ARGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < pixels.height; ++y) {
        std::uint8_t *row = pixels.bytes.data() + std::size_t(pixels.bytesPerRow) * y;
        // Clears this row's sample bytes so that the OR below starts from zero. This includes the
        // unused low bits of the last byte.
        std::memset(row, 0, std::size_t((pixels.width * bits + 7) / 8));
        for (int x = 0; x < pixels.width; ++x) {
            // Blocks of a value, so that the readers' smoothing stays inside them.
            const int v = int((x / 4 * 7 + y / 4 * 3 + int(rng.bounded(2))) % (1 << bits));
            // Packs most significant bits first. At 2 bits, pixel 5 goes into byte 1 at bit offset
            // 2, shifted left by 8 - 2 - 2 = 4.
            row[x * bits / 8] |= std::uint8_t(v << (8 - bits - x * bits % 8));
            QRgb c;
            if (!indexed) {
                // Scales the sample to 0..255. At 4 bits, 5 becomes 5 * 255 / 15 = 85.
                const int g = v * 255 / ((1 << bits) - 1);
                c = v == grayKey ? qRgba(0, 0, 0, 0) : qRgb(g, g, g);
            } else {
                // Entries beyond the alpha list are opaque, as are all entries when the list is
                // empty.
                const int a = v < paletteAlpha.size() ? uchar(paletteAlpha[v]) : 255;
                const uchar *e = reinterpret_cast<const uchar *>(palette.constData()) + 3 * v;
                // An index past the palette's last entry is expected to show opaque black.
                c = v < palette.size() / 3 ? qRgba(e[0], e[1], e[2], a) : qRgb(0, 0, 0);
            }
            expected.setPixel(x, y, c);
        }
    }
    const QString name = QStringLiteral("packed-%1").arg(qHash(QTest::currentDataTag()));
    const QString pdf = path(name + QStringLiteral(".pdf"));
    Document document;
    QVERIFY2(document.write(QFile::encodeName(pdf), pixels, true), qPrintable(document.messages.lines.join('|')));
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, path(name));
    QCOMPARE(images.size(), maskBits ? 2 : 1);
    QCOMPARE(images[0].color, colour);
    QCOMPARE(images[0].bpc, bitsPerComponent);
    if (maskBits) {
        QCOMPARE(images[1].type, QStringLiteral("smask"));
        QCOMPARE(images[1].bpc, maskBits);
    }
    // Drawn at one pixel per point on a clear background; colours weighted by opacity.
    const QImage drawn = PdfCheck::renderWithPoppler(pdf, 1, expected.size(), path(name)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage want = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), want.size());
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QRgb e = want.pixel(x, y), g = drawn.pixel(x, y);
            // Up to 2 per channel is allowed for rounding in the reader's colour and alpha
            // arithmetic.
            const bool near = std::abs(qRed(e) - qRed(g)) <= 2 && std::abs(qGreen(e) - qGreen(g)) <= 2
                              && std::abs(qBlue(e) - qBlue(g)) <= 2 && std::abs(qAlpha(e) - qAlpha(g)) <= 2;
            QVERIFY2(near, qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4").arg(x).arg(y).arg(g, 8, 16).arg(e, 8, 16)));
        }
    }
}

// Each way of storing a 4-component JPEG, rendered by each reader, so an error in either reader's
// reading of the inks shows up.
void TestConverter::cmykJpegColours_data()
{
    QTest::addColumn<int>("storedAs");
    QTest::addColumn<bool>("adobe");
    QTest::addColumn<QString>("renderer");
    // Each row's tag ends with the renderer's name, which keeps the tags unique for QtTest.
    for (const QString &renderer : {QStringLiteral("pdftoppm"), QStringLiteral("mutool")}) {
        QTest::addRow("CMYK, Adobe's inverted, %s", qPrintable(renderer)) << int(JCS_CMYK) << true << renderer;
        QTest::addRow("YCCK, Adobe's inverted, %s", qPrintable(renderer)) << int(JCS_YCCK) << true << renderer;
        QTest::addRow("CMYK, plain, %s", qPrintable(renderer)) << int(JCS_CMYK) << false << renderer;
    }
}

// The JPEG is passed through as it is, encoded ahead. The PDF must keep it JPEG-coded under an ICC
// colour space, and every quadrant must render in the range of colour its ink should give.
void TestConverter::cmykJpegColours()
{
    QFETCH(int, storedAs);
    QFETCH(bool, adobe);
    QFETCH(QString, renderer);
    // 64 pixels, so each quadrant is 32 x 32 and its centre lies 16 pixels in from the quadrant's
    // corner.
    constexpr int Size = 64;
    Pixels pixels;
    pixels.width = pixels.height = Size;
    // libjpeg is asked to store the samples in storedAs (CMYK or YCCK), with the Adobe marker and
    // inverted samples only when adobe is set.
    pixels.jpeg = cmykJpeg(Size, J_COLOR_SPACE(storedAs), adobe);
    pixels.jpegComponents = 4;
    // Tells the engine the samples are inverted, so that it decodes them the right way round.
    pixels.jpegAdobeInverted = adobe ? 1 : 0;
    const QString pdf = path(QStringLiteral("cmyk-%1.pdf").arg(qHash(QTest::currentDataTag())));
    Document document;
    QVERIFY(document.write(QFile::encodeName(pdf), pixels, true));
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, path(QStringLiteral("cmyk-%1").arg(qHash(QTest::currentDataTag()))));
    QCOMPARE(images.size(), 1);
    // An archivable document has no device CMYK beside its sRGB output intent: the inks get
    // the library's CMYK profile.
    QCOMPARE(images[0].color, QStringLiteral("icc"));
    QCOMPARE(images[0].encoding, QStringLiteral("jpeg"));

    // Rendering at 72 dpi makes the 64-point page 64 pixels square.
    const QImage shown = render(pdf, renderer, scratch.path());
    QCOMPARE(shown.size(), QSize(Size, Size));
    // Through the profile, both readers show no ink as white, cyan as a light blue, magenta
    // with yellow as red and black ink as near black: each channel's range.
    struct Range
    {
        int low[3], high[3];
    };
    // Ranges in red, green and blue for quadrants 0 to 3, in the order of Quadrants.
    const Range expected[4] = {{{215, 215, 215}, {255, 255, 255}},
                               {{0, 120, 180}, {80, 255, 255}},
                               {{180, 0, 0}, {255, 90, 90}},
                               {{0, 0, 0}, {80, 80, 80}}};
    for (int q = 0; q < 4; ++q) {
        // For quadrant q, column q % 2 and row q / 2, sampled at the centre: (16,16), (48,16),
        // (16,48), (48,48).
        const QColor got = shown.pixelColor((q % 2) * Size / 2 + Size / 4, (q / 2) * Size / 2 + Size / 4);
        const int channels[3] = {got.red(), got.green(), got.blue()};
        for (int c = 0; c < 3; ++c)
            QVERIFY2(channels[c] >= expected[q].low[c] && channels[c] <= expected[q].high[c],
                     qPrintable(QStringLiteral("quadrant %1 is %2").arg(q).arg(got.name())));
    }
}

// Each case names the failing step Document records and the last message it expects, with %1
// standing for the file's path.
void TestConverter::failureReasons_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    // A noisy page, so that its image is far larger than the limit and the write fails
    // while the page is drawn, not only when the file is flushed at the end.
    QTest::newRow("file size limit") << "big.pdf" << qint64(64 * 1024) << "DrawBitmap" << "cannot write %1: File too large";
    // A small page waits in the write buffer: the limit is met when the file is completed.
    QTest::newRow("file size limit at the end") << "small.pdf" << qint64(1024) << "WriteDoc" << "cannot write %1: File too large";
    // A limit of -1 leaves the file size limit alone.
    QTest::newRow("missing folder") << "no/such/folder.pdf" << qint64(-1) << "BeginDoc"
                                    << "cannot create %1: No such file or directory";
    // The target path is a folder that already holds something, so the file cannot take its place.
    QTest::newRow("folder in the way") << "folder.pdf" << qint64(-1) << "WriteDoc" << "cannot replace %1: Is a directory";
}

// Provokes each failure with a real file system condition, checks which action fails and what the
// last message says, and requires that no partial file is left in the scratch folder.
void TestConverter::failureReasons()
{
    QFETCH(QString, target);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(QString, action);
    QFETCH(QString, message);
    const QString pdf = path(target);
    // Creates a folder with a subfolder at the target path, so it cannot be replaced by a file.
    if (target == QLatin1String("folder.pdf"))
        QVERIFY(QDir().mkpath(pdf + QStringLiteral("/inside")));
    // A 40 x 30 photo for the small case stays below the 1024-byte limit until the document is
    // finished. An 800 x 1000 one exceeds 64 KB while it is drawn.
    const Pixels pixels = fromImage(target == QLatin1String("small.pdf") ? photo(40, 30) : photo(800, 1000), PDFE_RGB8);

    // Writes past the limit fail with EFBIG instead of the signal ending the process.
    rlimit saved{};
    // The current limit is saved so it can be restored before any check below can end the test.
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored, so crossing the limit makes write() fail with EFBIG, which the engine
    // reports as "File too large".
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the saved limit can be set again.
    if (fileSizeLimit > 0) {
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(fileSizeLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    Document document;
    const bool written = document.write(QFile::encodeName(pdf), pixels, false);
    // Restored right after writing, so the checks and later tests run without the limit and with
    // the old signal action.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    // Every case must fail; which action fails and the message are compared next.
    QVERIFY(!written);
    QCOMPARE(document.failedAction, action);
    QVERIFY2(!document.messages.lines.isEmpty(), "no message");
    QCOMPARE(document.messages.lines.last(), message.arg(pdf));
    // Nothing is left behind but what was there.
    QStringList left = QDir(scratch.path()).entryList({QStringLiteral("*.part*")}, QDir::Files);
    QCOMPARE(left, QStringList());
}

// Bitmaps whose stated size cannot be right, each with a piece of the reason the engine must give.
void TestConverter::absurdBitmapsRefused_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<QString>("reason");
    // A million pixels on each side; 3,000,000 bytes a row is exactly right for RGB8 at this
    // width, so the refusal has to come from the size.
    QTest::newRow("a million pixels square") << 1000000 << 1000000 << 3000000 << "bitmap too large";
    // Just one row more than 10000 x 10000 is expected to be refused as too large.
    QTest::newRow("just over the largest page") << 10000 << 10001 << 30000 << "bitmap too large";
    // At 2^31 - 1 bytes a row, row length times height overflows 32 bits.
    QTest::newRow("rows of two gigabytes") << 1000 << 1000 << 0x7FFFFFFF << "do not fit its size";
    // RGB8 at width 1000 needs 3000 bytes a row; 2999 is one byte short.
    QTest::newRow("rows shorter than the width") << 1000 << 1000 << 2999 << "do not fit its size";
    // A negative width has no pixels at all.
    QTest::newRow("negative width") << -5 << 100 << 300 << "bitmap without pixels";
}

// The same absurd bitmap is refused twice: by PDFE_EncodeImage, with the reason in the error
// buffer, and by PDFE_DRAWBITMAP inside a document, with the reason as the engine's last message.
void TestConverter::absurdBitmapsRefused()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytesPerRow);
    QFETCH(QString, reason);
    // Claims far beyond the few bytes really there: reading or allocating by them would
    // crash or run out of memory instead of giving the reason.
    const std::vector<std::uint8_t> few(64, 0x80);
    // Only the pointer to the 64 bytes is real; width, height and bytesPerRow claim far more.
    PDFE_Bitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bytesPerRow = bytesPerRow;
    bitmap.format = PDFE_RGB8;
    bitmap.pixels = few.data();
    char error[200] = {};
    // The error buffer starts zeroed, so it reads as empty text if the engine writes nothing.
    void *image = PDFE_EncodeImage(&bitmap, error, sizeof error);
    QVERIFY(!image);
    QVERIFY2(QString::fromUtf8(error).contains(reason), error);

    // The same through a document: the action fails and its message gives the reason.
    Messages messages;
    // A page of 100 x 100 with no resolution set; the draw must fail before anything is placed on
    // it.
    void *engine = PDFE_Initialize(0, 0, 0, 1, &Messages::receive, &messages);
    QByteArray pdf = QFile::encodeName(path(QStringLiteral("absurd.pdf")));
    QCOMPARE(PDFE_Action(engine, PDFE_BEGINDOC, 0, pdf.data()), 0);
    TPDFE_InitRec page{};
    page.pagew = page.pageh = 100;
    PDFE_InitializePage(engine, 0, &page);
    QCOMPARE(PDFE_Action(engine, PDFE_STARTPAGE, 0, nullptr), 0);
    TPDFE_DrawRec draw{};
    draw.w = draw.h = 100;
    draw.bitmap = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&bitmap));
    // Any nonzero result counts as failure. The reason is checked in the messages, not in the
    // return value.
    QVERIFY(PDFE_Action(engine, PDFE_DRAWBITMAP, 0, &draw) != 0);
    // Finalized without ending or writing the document; the messages stay readable because they
    // live in this function.
    PDFE_Finalize(engine);
    QVERIFY(!messages.lines.isEmpty());
    QVERIFY2(messages.lines.last().contains(reason), qPrintable(messages.lines.last()));
}

// Encodes four pages on the main thread and the same four on four threads at once, then writes
// each set into a document. The two files must be equal once their identifiers are blanked.
void TestConverter::encodesOnSeveralThreads()
{
    // Pages of every kind coded at once on four threads come out as they do one at a time.
    const std::vector<Pixels> pages = {fromImage(textPage(800, 1100, QColor(236, 236, 236), QColor(35, 35, 35), true, 3), PDFE_RGBA8),
                                       fromImage(photo(700, 900), PDFE_RGB8),
                                       fromImage(textPage(900, 1200, Qt::white, Qt::black, false), PDFE_RGBA8),
                                       fromImage(textPage(700, 1000, QColor(242, 232, 208), QColor(70, 45, 25), true, 2), PDFE_RGBA8)};
    // Draws each encoded image on its own 100 x 100 page and returns the finished file's bytes, or
    // an empty array when it cannot be read. It frees every image after drawing, so each handle
    // can be used only once.
    auto pdfOf = [&](const std::vector<void *> &images, const QString &name) {
        const QByteArray file = QFile::encodeName(path(name));
        // No message callback; failures show up only as a missing or differing file.
        void *engine = PDFE_Initialize(0, 0, 0, 1, nullptr, nullptr);
        // A fixed creation date, so the two documents differ only in their identifiers and not in
        // their time stamps.
        PDFE_SetSProp(engine, PDFE_SP_CREATIONDATE, u"D:20240501093000Z");
        QByteArray target = file;
        PDFE_Action(engine, PDFE_BEGINDOC, 0, target.data());
        for (void *image : images) {
            TPDFE_InitRec page{};
            page.pagew = page.pageh = 100;
            PDFE_InitializePage(engine, 0, &page);
            PDFE_Action(engine, PDFE_STARTPAGE, 0, nullptr);
            TPDFE_DrawRec draw{};
            draw.w = draw.h = 100;
            draw.bitmap = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(image));
            PDFE_Action(engine, PDFE_DRAWIMAGE, 0, &draw);
            PDFE_Action(engine, PDFE_ENDPAGE, 0, nullptr);
            // The engine's draw action has already run on this image, and after this point the
            // handle is never used again.
            PDFE_FreeImage(image);
        }
        PDFE_Action(engine, PDFE_ENDDOC, 0, nullptr);
        PDFE_Action(engine, PDFE_WRITEDOC, 0, target.data());
        PDFE_Finalize(engine);
        QFile f(QString::fromLocal8Bit(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The reference encodings, made one after another on this thread.
    std::vector<void *> serial;
    for (const Pixels &p : pages) {
        const PDFE_Bitmap b = p.bitmap();
        serial.push_back(PDFE_EncodeImage(&b, nullptr, 0));
    }
    // One slot for each page, written by one thread only, so the threads never share a slot.
    std::vector<void *> parallel(pages.size(), nullptr);
    std::vector<std::thread> threads;
    // i is copied into each lambda; pages and parallel are captured by reference and stay alive
    // until the joins below.
    for (std::size_t i = 0; i < pages.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread builds its own PDFE_Bitmap from the shared, unchanged Pixels.
            const PDFE_Bitmap b = pages[i].bitmap();
            parallel[i] = PDFE_EncodeImage(&b, nullptr, 0);
        });
    // Joined before the results are read, so every slot is set once this loop ends.
    for (std::thread &t : threads)
        t.join();
    for (void *image : parallel)
        QVERIFY(image);
    const QByteArray one = pdfOf(serial, QStringLiteral("serial.pdf"));
    QVERIFY(!one.isEmpty());
    const QByteArray other = pdfOf(parallel, QStringLiteral("parallel.pdf"));
    // Byte for byte but for the identifier every document has of its own.
    const QByteArray id = identifierOf(one);
    // 32 hex digits: 16 bytes written as hex.
    QCOMPARE(id.size(), 32);
    QVERIFY(identifierOf(other) != id);
    // Blanking the identifier in the trailer and in the metadata UUID must leave two equal files.
    QCOMPARE(withoutIdentifier(other), withoutIdentifier(one));
}

// One row for each kind of page, each with the colour spaces the checker should find in use,
// joined by commas. "text rendering 3" means invisible text laid over the page.
void TestConverter::archivableDocuments_data()
{
    QTest::addColumn<Pixels>("pixels");
    QTest::addColumn<bool>("encodeAhead");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<QString>("colourSpaces"); // as the checker lists what the pages use

    QTest::newRow("photo") << fromImage(photo(300, 200), PDFE_RGB8) << true << false << "DeviceRGB";
    QTest::newRow("gray page with its text") << fromImage(textPage(400, 300, QColor(236, 236, 236), QColor(35, 35, 35), true), PDFE_GRAY8)
                                             << true << true << "DeviceGray,text rendering 3";
    QTest::newRow("black and white, fax-coded") << fromImage(scannedBilevel(400, 300), PDFE_GRAY8) << false << true
                                                << "DeviceGray,text rendering 3";
    // 256 indices over a 16 x 16 image; entry i is gray i with opacity i, so every level of
    // opacity occurs once.
    Pixels translucent;
    translucent.width = 16;
    translucent.height = 16;
    translucent.format = PDFE_INDEXED8;
    translucent.bytesPerRow = 16;
    // Pixel i holds index i, so the rows need no padding: 16 bytes for 16 pixels.
    for (int i = 0; i < 256; ++i) {
        translucent.bytes.push_back(std::uint8_t(i));
        translucent.palette += QByteArray(3, char(i));
        translucent.paletteAlpha += char(i);
    }
    QTest::newRow("palette with translucent entries") << translucent << true << false << "DeviceGray,DeviceRGB";
    Pixels cmyk;
    cmyk.width = cmyk.height = 32;
    cmyk.jpeg = cmykJpeg(32, JCS_CMYK, true);
    cmyk.jpegComponents = 4;
    cmyk.jpegAdobeInverted = 1;
    QTest::newRow("CMYK JPEG drawn at once") << cmyk << false << false << "ICCBased(CMYK)";
    Pixels profiled = fromImage(photo(200, 100), PDFE_RGB8);
    profiled.iccProfile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    QTest::newRow("RGB with a profile of its own") << profiled << true << false << "ICCBased(RGB)";
    // PDF/A measures pages from 3 to 14400 units: these are measured in larger or smaller ones.
    QImage strip(20000, 40, QImage::Format_RGB32);
    // A gray strip 20000 points wide, more than PDF/A's 14400 units, so the page is expected to be
    // measured in larger units.
    strip.fill(Qt::gray);
    // The page keeps its size in points whatever unit is chosen, which archivableDocuments checks
    // through mutool's rendering.
    QTest::newRow("a page of 20000 points") << fromImage(strip, PDFE_GRAY8) << false << true << "DeviceGray,text rendering 3";
    // 2 x 2 points, below the 3-unit minimum, so smaller units are needed.
    QTest::newRow("a page of 2 points") << fromImage(strip.copy(0, 0, 2, 2), PDFE_GRAY8) << false << false << "DeviceGray";
}

// Documents of every kind of page keep the rules of PDF/A-2b as an independent library reads
// them, and stay sound for qpdf and poppler.
void TestConverter::archivableDocuments()
{
    // Writes the row's page, with two words of text when asked, and requires qpdf, poppler and an
    // independent PDF/A check to accept it. Its output intent and its document ID must match what
    // the engine writes.
    QFETCH(Pixels, pixels);
    QFETCH(bool, encodeAhead);
    QFETCH(bool, withText);
    QFETCH(QString, colourSpaces);
    const QString pdf = path(QStringLiteral("archive-%1.pdf").arg(qHash(QTest::currentDataTag())));
    Document document;
    // The word's bytes belong to this QByteArray, which lives until write has returned.
    const QByteArray word = "Quillmoor";
    if (withText)
        document.words = {PDFE_TextWord{10, 10, 120, 30, word.constData()}, PDFE_TextWord{140, 10, 90, 30, "river"}};
    QVERIFY2(document.write(QFile::encodeName(pdf), pixels, encodeAhead), qPrintable(document.messages.lines.join(QLatin1Char('\n'))));
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    // pdfinfo is run only to see that the catalog has a metadata stream.
    const QString info = PdfCheck::run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QLatin1String("Metadata Stream: yes")), qPrintable(info));
    // The page is its pixels' size at 72 pixels per inch, whatever its units.
    QCOMPARE(render(pdf, QStringLiteral("mutool"), scratch.path()).size(), QSize(pixels.width, pixels.height));
    // read says whether the checker could parse the file at all; faults lists every rule it found
    // broken.
    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(pdf);
    QVERIFY2(pdfa.read && pdfa.faults.isEmpty(), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
    // The exact list and order that the checker reports for the page's resources.
    QCOMPARE(pdfa.facts.value(QStringLiteral("colour-spaces")), colourSpaces);
    QCOMPARE(pdfa.facts.value(QStringLiteral("output-condition")), QStringLiteral("sRGB IEC61966-2.1"));
    QVERIFY2(pdfa.facts.value(QStringLiteral("output-profile")).endsWith(QLatin1String("(sRGB colourants)")),
             qPrintable(pdfa.facts.value(QStringLiteral("output-profile"))));
    // The metadata's document ID without its dashes must equal "uuid:" plus the trailer
    // identifier; withoutIdentifier relies on this form.
    QCOMPARE(pdfa.facts.value(QStringLiteral("xmpMM:DocumentID")).remove(QLatin1Char('-')),
             QStringLiteral("uuid:") + pdfa.facts.value(QStringLiteral("id")));
}

// Each row sets some text properties and lists name=value pairs the checker must report, together
// with names it must not report at all.
void TestConverter::documentMetadata_data()
{
    QTest::addColumn<TextProperties>("texts");
    QTest::addColumn<QStringList>("facts");  // "name=value" the metadata says
    QTest::addColumn<QStringList>("absent"); // what it leaves out

    // Contains '=' itself, so the fact values below are split at their first '=' only.
    const QString address = QStringLiteral("https://www.quillmoor.org/cgi/pt?id=x.1&seq=1");
    QTest::newRow("a book") << TextProperties{{PDFE_SP_TITLE, QStringLiteral("Über Bücher – 東京 𝔄")},
                                                  {PDFE_SP_SUBJECT, address},
                                                  {PDFE_SP_SOURCE, address},
                                                  {PDFE_SP_CREATOR, QStringLiteral("Quillmoor Downloader 9.9")},
                                                  {PDFE_SP_LANGUAGE, QStringLiteral("de,en")},
                                                  {PDFE_SP_CAPTUREDATE, QStringLiteral("D:20240501093000+02'00'")},
                                                  {PDFE_SP_CREATIONDATE, QStringLiteral("D:20240502101500-05'30'")}}
                            << QStringList{QStringLiteral("dc:title=Über Bücher – 東京 𝔄"), QStringLiteral("Info/Title=Über Bücher – 東京 𝔄"),
                                           QStringLiteral("dc:description=") + address, QStringLiteral("dc:source=") + address,
                                           QStringLiteral("dc:language=de,en"), QStringLiteral("Lang=de"),
                                           QStringLiteral("dc:date=2024-05-01T09:30:00+02:00"),
                                           QStringLiteral("xmp:CreatorTool=Quillmoor Downloader 9.9"),
                                           QStringLiteral("Info/Creator=Quillmoor Downloader 9.9"),
                                           QStringLiteral("xmp:CreateDate=2024-05-02T10:15:00-05:30"),
                                           QStringLiteral("xmp:ModifyDate=2024-05-02T10:15:00-05:30"),
                                           QStringLiteral("Info/CreationDate=D:20240502101500-05'30'"),
                                           QStringLiteral("pdf:Producer=Quillmoor Downloader PDF engine 1.0"),
                                           QStringLiteral("pdfaid:part=2"), QStringLiteral("pdfaid:conformance=B")}
                            << QStringList();
    QTest::newRow("what XML and PDF strings escape") << TextProperties{{PDFE_SP_TITLE, QStringLiteral("a (b) \\ <c> & \"d\"")}}
                                                     << QStringList{QStringLiteral("dc:title=a (b) \\ <c> & \"d\""),
                                                                    QStringLiteral("Info/Title=a (b) \\ <c> & \"d\"")}
                                                     << QStringList{QStringLiteral("dc:source"), QStringLiteral("dc:language")};
    QString odd = QStringLiteral("tab\there");
    odd += QChar(0x01);
    odd += QChar(0xD800); // half a character
    // The tab is kept; the expected title instead of the control character and the lone surrogate
    // ends in a single replacement character.
    QTest::newRow("control characters and half a character") << TextProperties{{PDFE_SP_TITLE, odd}}
                                                             << QStringList{QStringLiteral("dc:title=tab\there\uFFFD"),
                                                                            QStringLiteral("Info/Title=tab\there\uFFFD")}
                                                             << QStringList();
    // Without a zone the date keeps no offset. With no language, no capture date and no creator,
    // those entries must be missing, not empty.
    QTest::newRow("dates without a zone, no language, no capture")
        << TextProperties{{PDFE_SP_CREATIONDATE, QStringLiteral("D:20240502101500")}}
        << QStringList{QStringLiteral("xmp:CreateDate=2024-05-02T10:15:00"), QStringLiteral("Info/CreationDate=D:20240502101500")}
        << QStringList{QStringLiteral("dc:language"), QStringLiteral("Lang"), QStringLiteral("dc:date"), QStringLiteral("Info/Creator")};
    // Neither text is a date, so no dc:date is written. The creation date falls back to the
    // engine's own, which the year check below covers.
    QTest::newRow("dates that are none") << TextProperties{{PDFE_SP_CREATIONDATE, QStringLiteral("yesterday")},
                                                               {PDFE_SP_CAPTUREDATE, QStringLiteral("D:20241301")}}
                                         << QStringList() << QStringList{QStringLiteral("dc:date")};
    // Tags are split at commas and spaces, and pieces that are not tags ("y!" and "-") are
    // expected to be dropped. Lang takes the first one.
    QTest::newRow("language tags that are none") << TextProperties{{PDFE_SP_LANGUAGE, QStringLiteral("en, x y! de-AT -")}}
                                                 << QStringList{QStringLiteral("dc:language=en,x,de-AT"), QStringLiteral("Lang=en")}
                                                 << QStringList();
}

// What a document says about itself, read by an independent library: the same in its
// information dictionary and its metadata, whatever the texts hold.
void TestConverter::documentMetadata()
{
    // Writes a small photo page with the row's texts and compares the checker's facts with the
    // row.
    QFETCH(TextProperties, texts);
    QFETCH(QStringList, facts);
    QFETCH(QStringList, absent);
    const QString pdf = path(QStringLiteral("metadata-%1.pdf").arg(qHash(QTest::currentDataTag())));
    Document document;
    document.texts = texts;
    QVERIFY(document.write(QFile::encodeName(pdf), fromImage(photo(40, 30), PDFE_RGB8), false));
    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(pdf);
    QVERIFY2(pdfa.read && pdfa.faults.isEmpty(), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
    // The name is everything before the first '='. section(..., 1) with its default end keeps
    // everything after it, so an address with '=' in it stays whole.
    for (const QString &fact : facts) {
        const QString name = fact.section(QLatin1Char('='), 0, 0);
        QCOMPARE(pdfa.facts.value(name), fact.section(QLatin1Char('='), 1));
    }
    // Names must not be present, not merely empty.
    for (const QString &name : absent)
        QVERIFY2(!pdfa.facts.contains(name), qPrintable(name));
    // A date the engine had to make is now's.
    QVERIFY(pdfa.facts.value(QStringLiteral("xmp:CreateDate")).startsWith(QString::number(QDate::currentDate().year()))
            || texts.contains(PDFE_SP_CREATIONDATE));
}

// The checker is no formality: a PDF made without an archive in mind breaks its rules.
void TestConverter::checkerFindsWhatIsMissing()
{
    // A plain 60 x 40 JPEG converted to PDF by mutool, which adds no metadata, output intent or
    // file identifier.
    const QString jpeg = path(QStringLiteral("plain.jpg"));
    QVERIFY(photo(60, 40).save(jpeg, "JPG"));
    const QString pdf = path(QStringLiteral("plain.pdf"));
    // The result is not checked here; the existence check below covers a failed conversion.
    PdfCheck::run(QStringLiteral("mutool"), {QStringLiteral("convert"), QStringLiteral("-o"), pdf, jpeg});
    QVERIFY(QFileInfo::exists(pdf));
    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(pdf);
    QVERIFY(pdfa.read);
    // The checker has to report these faults word for word; the DeviceRGB fault is matched as a
    // substring, since its text may name more.
    QVERIFY2(pdfa.faults.contains(QStringLiteral("the catalog has no metadata stream")), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
    QVERIFY(pdfa.faults.contains(QStringLiteral("no output intent")));
    QVERIFY(pdfa.faults.contains(QStringLiteral("the trailer has no file identifier")));
    QVERIFY(!pdfa.faults.filter(QStringLiteral("DeviceRGB without an RGB output intent")).isEmpty());
}

// Masks from a single pixel to lines of text, each with whether the engine should code it as
// symbols rather than as a generic region.
void TestConverter::masksDecodeAsWritten_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<std::function<bool(int, int)>>("ink");
    QTest::addColumn<bool>("symbols"); // coded as a symbol dictionary and a text region
    // One generator, seeded 11, supplies both the specks and the grain of the text below, in that
    // order, so the masks are the same on every run.
    QRandomGenerator rng(11);
    // About 4 pixels in 100 are inked, at random.
    QVector<bool> specks(517 * 301);
    for (bool &speck : specks)
        speck = rng.bounded(100) < 4;
    // The smallest mask, one pixel wide and high.
    QTest::newRow("one pixel of ink") << 1 << 1 << std::function<bool(int, int)>([](int, int) { return true; }) << false;
    QTest::newRow("all white") << 100 << 40 << std::function<bool(int, int)>([](int, int) { return false; }) << false;
    // 33 pixels wide, so each row ends one pixel into a fifth byte.
    QTest::newRow("all ink, odd width") << 33 << 7 << std::function<bool(int, int)>([](int, int) { return true; }) << false;
    QTest::newRow("specks") << 517 << 301 << std::function<bool(int, int)>([specks](int x, int y) { return specks[y * 517 + x]; })
                            << false;
    // 60 rows of stripes that repeat in bands of 20 rows, followed by 30 blank rows.
    QTest::newRow("rows repeated, then blank") << 203 << 90 << std::function<bool(int, int)>([](int x, int y) {
        return y < 60 && (x / 3 + y / 20) % 2 == 0;
    }) << false;
    // Ink in the first and last 4 columns of 1001 and across the bottom row.
    QTest::newRow("ink at the edges") << 1001 << 5 << std::function<bool(int, int)>([](int x, int y) {
        return x < 4 || x > 996 || y == 4;
    }) << false;
    // Lines of text at 300 dpi, blurred and grainy as a scan: letters come back, each a
    // little different from the last; every one must decode to its own pixels.
    QImage text(1400, 420, QImage::Format_Grayscale8);
    text.fill(255);
    {
        QPainter p(&text);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(44);
        p.setFont(font);
        for (int line = 0; line < 6; ++line)
            p.drawText(20, 60 + line * 62, QStringLiteral("the quick brown fox jumps over a lazy dog, the end of it"));
    }
    // Ink where the drawn text is not pure white and its gray level plus random grain (0 to 59)
    // stays below 150, so the ink's edges vary.
    QVector<bool> letters(1400 * 420);
    // The vectors are captured by value, so the lambdas keep their own copies after this function
    // returns.
    for (int y = 0; y < 420; ++y)
        for (int x = 0; x < 1400; ++x)
            letters[y * 1400 + x] = text.pixel(x, y) != qRgb(255, 255, 255) && qGray(text.pixel(x, y)) + int(rng.bounded(60)) < 150;
    QTest::newRow("lines of text") << 1400 << 420 << std::function<bool(int, int)>([letters](int x, int y) { return letters[y * 1400 + x]; })
                                   << true;
}

// A mask coded as JBIG2 is decoded by Debian's jbig2dec exactly as written, as a generic
// region or, where that is smaller, as symbols refined to each piece's pixels.
void TestConverter::masksDecodeAsWritten()
{
    // Codes the row's mask as JBIG2, checks which kind of segment comes second, decodes it with
    // jbig2dec and requires the decoded bits to equal the mask's.
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(std::function<bool(int, int)>, ink);
    QFETCH(bool, symbols);
    // The mask's bit layout is that of a P4 raster, so the decoded file's body can be compared
    // byte for byte.
    const Mask mask = maskOf(width, height, ink);
    // An empty result means the engine refused to code the mask.
    const QByteArray data = coded(mask, PDFE_MASK_JBIG2);
    QVERIFY(!data.isEmpty());
    // After the page information (30 bytes), the type of the second segment: 0 for a symbol
    // dictionary, 38 for a generic region.
    QCOMPARE(int(data.at(34)), symbols ? 0 : 38);
    // Both files are reused by every row; each row overwrites them.
    const QString stream = scratch.filePath(QStringLiteral("mask.jb2")), decoded = scratch.filePath(QStringLiteral("mask.pbm"));
    QFile file(stream);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();
    // Runs the decoder with a 30-second limit; a timeout or a nonzero exit fails the row.
    QProcess jbig2dec;
    jbig2dec.start(QStringLiteral("jbig2dec"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-t"), QStringLiteral("pbm"),
                                                QStringLiteral("-o"), decoded, stream});
    QVERIFY(jbig2dec.waitForFinished(30000));
    QCOMPARE(jbig2dec.exitCode(), 0);
    QFile pbm(decoded);
    QVERIFY(pbm.open(QIODevice::ReadOnly));
    // The header is "P4", the width and the height, each followed by a newline, and nothing else,
    // so it is read back exactly.
    const QByteArray header = QStringLiteral("P4\n%1 %2\n").arg(width).arg(height).toLatin1();
    QCOMPARE(pbm.read(header.size()), header);
    // The rest of the file is the raster, rows padded to whole bytes with zero bits, exactly as
    // maskOf writes them.
    QCOMPARE(pbm.readAll(), mask.bits);
}

// Both mask codings in several colours, each rendered by both readers.
void TestConverter::stencilsPaintTheirColour_data()
{
    QTest::addColumn<int>("coding");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("renderer");
    // The renderer ends each tag, so no two rows share one.
    for (const QString &renderer : {QStringLiteral("pdftoppm"), QStringLiteral("mutool")}) {
        QTest::addRow("JBIG2, red, %s", qPrintable(renderer)) << int(PDFE_MASK_JBIG2) << QColor(200, 20, 30) << renderer;
        QTest::addRow("JBIG2, dark gray, %s", qPrintable(renderer)) << int(PDFE_MASK_JBIG2) << QColor(40, 40, 40) << renderer;
        QTest::addRow("Group 4, blue, %s", qPrintable(renderer)) << int(PDFE_MASK_G4) << QColor(10, 40, 220) << renderer;
    }
}

// A stencil paints its ink in its colour into its box over what is drawn below, and leaves
// the rest as it was.
void TestConverter::stencilsPaintTheirColour()
{
    // Draws a paper-coloured background, then a 40 x 24 stencil of 8-pixel squares at (16, 8) in
    // the row's colour. The rendered page must show ink exactly on the stencil's squares and paper
    // everywhere else.
    QFETCH(int, coding);
    QFETCH(QColor, colour);
    QFETCH(QString, renderer);
    // A paper colour that differs from white, so a stencil that clears its box instead of leaving
    // it would be seen.
    const QRgb paper = qRgb(240, 230, 200);
    QImage paperImage(96, 64, QImage::Format_RGB32);
    paperImage.fill(paper);
    const Pixels background = fromImage(paperImage, PDFE_RGB8);
    // A checkerboard of 8 x 8 squares, ink where the column and row of the square add up to an
    // even number. The top-left square is inked.
    const Mask mask = maskOf(40, 24, [](int x, int y) { return (x / 8 + y / 8) % 2 == 0; });
    const QByteArray data = coded(mask, coding);
    QVERIFY(!data.isEmpty());

    Messages messages;
    // Each step is checked on its own here, unlike in Document, so the failing step shows up as a
    // failed comparison.
    void *engine = PDFE_Initialize(0, 0, 0, 1, &Messages::receive, &messages);
    const QString pdf = scratch.filePath(QStringLiteral("stencil.pdf"));
    QByteArray target = QFile::encodeName(pdf);
    QCOMPARE(PDFE_Action(engine, PDFE_BEGINDOC, 0, target.data()), 0);
    TPDFE_InitRec page{};
    page.pagew = 96;
    page.pageh = 64;
    page.xres = page.yres = 72;
    PDFE_InitializePage(engine, 0, &page);
    QCOMPARE(PDFE_Action(engine, PDFE_STARTPAGE, 0, nullptr), 0);
    // The PDFE_Bitmap points into background, which lives until the end of this function.
    const PDFE_Bitmap bitmap = background.bitmap();
    TPDFE_DrawRec draw{};
    draw.w = 96;
    draw.h = 64;
    draw.bitmap = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&bitmap));
    QCOMPARE(PDFE_Action(engine, PDFE_DRAWBITMAP, 0, &draw), 0);
    // The box at (16, 8), 40 x 24 points, holds a mask of 40 x 24 pixels, so one mask pixel covers
    // one point and one rendered pixel.
    PDFE_Stencil stencil{};
    stencil.x = 16;
    stencil.y = 8;
    stencil.w = 40;
    stencil.h = 24;
    stencil.width = 40;
    stencil.height = 24;
    stencil.coding = coding;
    stencil.data = reinterpret_cast<const uint8_t *>(data.constData());
    stencil.size = std::size_t(data.size());
    stencil.red = uint8_t(colour.red());
    stencil.green = uint8_t(colour.green());
    stencil.blue = uint8_t(colour.blue());
    // Drawn after the background, so the stencil lies over it.
    QCOMPARE(PDFE_Action(engine, PDFE_DRAWSTENCIL, 0, &stencil), 0);
    QCOMPARE(PDFE_Action(engine, PDFE_ENDPAGE, 0, nullptr), 0);
    QCOMPARE(PDFE_Action(engine, PDFE_ENDDOC, 0, nullptr), 0);
    QCOMPARE(PDFE_Action(engine, PDFE_WRITEDOC, 0, target.data()), 0);
    PDFE_Finalize(engine);
    QVERIFY(PdfCheck::qpdfCheck(pdf));

    // Rendered at 72 dpi, so the page is 96 x 64 pixels.
    const QImage drawn = render(pdf, renderer, scratch.path());
    QCOMPARE(drawn.size(), QSize(96, 64));
    // Paper everywhere, with the row's colour on each inked mask pixel, shifted by the stencil's
    // offset from the top left.
    QImage expected(96, 64, QImage::Format_RGB32);
    expected.fill(paper);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            if (mask.at(x, y))
                expected.setPixel(16 + x, 8 + y, colour.rgb());
    // Readers may soften the stencil's edges; every pixel away from one is exact.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            // Pixels on the first or last row or column of an 8-pixel square, counted from the
            // stencil's origin. Inside the box widened by one pixel, these are skipped.
            const bool edge = (x - 16) % 8 == 0 || (x - 16) % 8 == 7 || (y - 8) % 8 == 0 || (y - 8) % 8 == 7;
            if (edge && x >= 15 && x <= 56 && y >= 7 && y <= 32)
                continue;
            // Pixels off the squares' borders must match to within 2 per channel.
            const QRgb e = expected.pixel(x, y), g = drawn.pixel(x, y);
            QVERIFY2(std::abs(qRed(e) - qRed(g)) <= 2 && std::abs(qGreen(e) - qGreen(g)) <= 2 && std::abs(qBlue(e) - qBlue(g)) <= 2,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4").arg(x).arg(y).arg(g, 8, 16).arg(e, 8, 16)));
        }
}

// Stencils the library cannot place are refused with a reason, not written broken.
void TestConverter::absurdStencilsRefused()
{
    // Left half inked. The mask is coded once so that valid data is at hand for the document calls
    // below.
    const Mask mask = maskOf(8, 8, [](int x, int) { return x < 4; });
    const QByteArray data = coded(mask, PDFE_MASK_JBIG2);
    char error[200] = {};
    std::size_t size = 0;
    // Coding 7 is refused by number; the message names it.
    QVERIFY(!PDFE_EncodeMask(reinterpret_cast<const uint8_t *>(mask.bits.constData()), 1, 8, 8, 7, &size, error, sizeof error));
    QCOMPARE(QString::fromUtf8(error), QStringLiteral("unknown mask coding 7"));
    // A 20000 x 20000 mask is claimed over a single byte a row; the refusal must come from the
    // size before any pixel is read.
    QVERIFY(!PDFE_EncodeMask(reinterpret_cast<const uint8_t *>(mask.bits.constData()), 1, 20000, 20000, PDFE_MASK_JBIG2, &size, error,
                             sizeof error));
    QCOMPARE(QString::fromUtf8(error), QStringLiteral("mask too large: 20000 x 20000 pixels"));

    // A document on an 8 x 8 page. Each stencil below differs from a valid one in one way only,
    // and each must be refused.
    Messages messages;
    void *engine = PDFE_Initialize(0, 0, 0, 1, &Messages::receive, &messages);
    QByteArray target = QFile::encodeName(scratch.filePath(QStringLiteral("refused.pdf")));
    // Each refusal happens inside a document that has already begun.
    QCOMPARE(PDFE_Action(engine, PDFE_BEGINDOC, 0, target.data()), 0);
    TPDFE_InitRec page{};
    page.pagew = page.pageh = 8;
    PDFE_InitializePage(engine, 0, &page);
    QCOMPARE(PDFE_Action(engine, PDFE_STARTPAGE, 0, nullptr), 0);
    PDFE_Stencil stencil{};
    // 8 x 8 points for an 8 x 8 mask, at the page's origin.
    stencil.w = stencil.h = stencil.width = stencil.height = 8;
    stencil.coding = PDFE_MASK_JBIG2;
    // Refused even though the coding and sizes are valid, because there is no data.
    QVERIFY(PDFE_Action(engine, PDFE_DRAWSTENCIL, 0, &stencil) != 0); // no data
    stencil.data = reinterpret_cast<const uint8_t *>(data.constData());
    stencil.size = std::size_t(data.size());
    // Data is present now, but under an unknown coding, whose number must appear in a message.
    stencil.coding = 9;
    QVERIFY(PDFE_Action(engine, PDFE_DRAWSTENCIL, 0, &stencil) != 0);
    QVERIFY2(messages.lines.contains(QStringLiteral("unknown mask coding 9")), qPrintable(messages.lines.join(QLatin1Char('|'))));
    stencil.coding = PDFE_MASK_JBIG2;
    // Valid data and coding, but a mask width of 0.
    stencil.width = 0;
    QVERIFY(PDFE_Action(engine, PDFE_DRAWSTENCIL, 0, &stencil) != 0);
    // The document was begun and never ended or written, so its file must not exist after
    // PDFE_Finalize.
    PDFE_Finalize(engine); // the unfinished document leaves nothing
    QVERIFY(!QFile::exists(QFile::decodeName(target)));
}

QM_TEST_MAIN(TestConverter)
#include "tst_converter.moc"
