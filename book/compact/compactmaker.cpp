/*
 * Decides for each page file whether to split it into a low-resolution background JPEG, picture
 * JPEGs and coded text masks, or to keep the file as it is. MakeCompactForm decodes the pixels,
 * measures paper and ink, finds ink components and picture zones, and then builds the parts. At
 * each of several checks it may instead return a form with split false and a reason: a page too
 * large to decode, too busy, mostly pictures, or a finished form not under half the file's size.
 * LoadOrMakeCompactForm reads the file once, returns a kept form whose proof matches, and
 * otherwise makes and saves a new one.
 */
#include "compactmaker.h"

#include "apperror.h"
#include "background.h"
#include "inkruns.h"
#include "samplesjpeg.h"
#include "pagebitmap.h"
#include "pagefilereading.h"
#include "pageimage.h"
#include "pagepixels.h"
#include "pdfe.h"
#include "pdfenginelibrary.h"
#include "picturezones.h"
#include "textmasks.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Qualities of the JPEG images: the background is paper and shading, smoothed; pictures keep
// what they show at 150 dpi.
constexpr int BackgroundQuality = 40;
constexpr int PictureQuality = 85;
// The resolutions the background and the pictures are kept at, about.
constexpr int BackgroundDotsPerInch = 100;
constexpr int PictureDotsPerInch = 150;
// A page whose pictures cover more than this share of it stays its file.
constexpr double MostlyPictures = 0.5;
// A form must be under this share of the file to be worth it.
constexpr double PaysBelow = 0.5;

// The scan's resolution: the file's, else guessed from the width of a page of a book (an A4
// page's 8.27 inches), as the split only needs its scale.
int scanDotsPerInch(const PagePixels &page)
{
    const int dpi = int(std::lround(page.dotsPerInchX));
    if (dpi >= MinScanDotsPerInch && dpi <= MaxScanDotsPerInch)
        return dpi;
    // For example, a page 2480 pixels wide gives 2480 / 8.27 ≈ 299.9, rounded to 300. A page 5000
    // pixels wide gives 605, which is clamped to 600.
    return std::clamp(int(std::lround(page.width / 8.27)), MinScanDotsPerInch, 600);
}

// The form is taken by value, so source, size and resolution stay as set while every split part is
// emptied.
CompactForm keptFile(CompactForm form, const QString &why)
{
    form.split = false;
    form.keptWhy = why;
    form.background = {};
    form.pictures.clear();
    form.stencils.clear();
    return form;
}

// SamplesJpeg signals failure with an empty result. That is turned into an AppError so that no
// form is returned with an image missing.
CompactImage jpegImage(const SampleImage &image, const PageBox &box, int quality)
{
    QString error;
    CompactImage out;
    out.box = box;
    out.width = image.width;
    out.height = image.height;
    out.components = image.channels;
    out.jpeg = SamplesJpeg(image, quality, &error);
    if (out.jpeg.isEmpty())
        throw AppError(QStringLiteral("A compact page's image cannot be made: %1").arg(error));
    return out;
}

} // namespace

// The returned coder captures the library by reference, so the library must outlive every call to
// the coder.
MaskCoder LibraryMaskCoder(const TPDFEngineLibrary &library)
{
    if (!library.EncodeMask || !library.FreeMask)
        throw AppError(QStringLiteral("The PDF engine library cannot code text masks."));
    return [&library](const TextMask &mask, int *coding) {
        char reason[512] = {};
        std::size_t size = 0;
        std::uint8_t *data = library.EncodeMask(mask.bits.data(), mask.rowBytes, mask.width, mask.height, PDFE_MASK_JBIG2, &size,
                                                reason, sizeof reason);
        if (!data)
            throw AppError(QStringLiteral("A text mask cannot be coded: %1").arg(QString::fromUtf8(reason)));
        // The coded bytes are copied out before FreeMask releases the library's buffer. This coder
        // always reports the JBIG2 coding.
        QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        library.FreeMask(data);
        *coding = PDFE_MASK_JBIG2;
        return bytes;
    };
}

CompactForm MakeCompactForm(const QByteArray &pageFileBytes, const QString &pageFile, const MaskCoder &coder)
{
    // The same bytes are used twice: parsed for the pixels and summed for the proof.
    return MakeCompactForm(PageFileReading(pageFileBytes, pageFile), ProofOf(pageFileBytes), coder);
}

CompactForm MakeCompactForm(const PageFileReading &pageFile, const PageFileProof &source, const MaskCoder &coder)
{
    CompactForm form;
    form.source = source;
    const PageImageInfo &info = pageFile.facts();
    if (!info.usable())
        throw PageFileUnreadable(pageFile.path(), info.reason);
    // The displayed size is filled in first, so a form that keeps its file still has a size when
    // the pixels are not decoded. The decoded size replaces it afterwards.
    form.width = info.displayedWidth();
    form.height = info.displayedHeight();
    std::unique_ptr<PagePixels> page = DecodePagePixels(pageFile, MaxSplitPixels);
    // A null result is reported as a page larger than a split allows.
    if (!page)
        return keptFile(form, QStringLiteral("larger than a page is split"));
    form.width = page->width;
    form.height = page->height;
    form.dotsPerInchX = page->dotsPerInchX;
    form.dotsPerInchY = page->dotsPerInchY;
    const int dpi = scanDotsPerInch(*page);
    const int width = page->width, height = page->height;

    // The luminance plane serves levels, ink and picture zones, and is released once the zones are
    // found.
    std::vector<std::uint8_t> luma = Luminance(*page);
    const PageLevels levels = MeasureLevels(luma, width, height, dpi);
    PageInk ink;
    // The run limit is a twelfth of the page's pixels. For example, a 2480 x 3508 page has
    // 8,699,840 pixels, so at most 724,986 runs are allowed.
    if (levels.hasInk) {
        // A page of text has a few runs of ink a row for each line it crosses; a halftone
        // or noise has one every few pixels.
        ink = FindInk(*page, Softened(luma, width, height), levels, std::size_t(width) * std::size_t(height) / 12);
        if (ink.tooBusy)
            return keptFile(form, QStringLiteral("too busy to be text"));
    }
    const std::vector<PageBox> pictures = FindPictureZones(luma, width, height, levels, ink, dpi);
    luma = {};
    std::int64_t pictureArea = 0;
    for (const PageBox &box : pictures)
        pictureArea += box.area();
    // On that 2480 x 3508 page, zones covering more than 4,349,920 pixels keep the file.
    if (double(pictureArea) > MostlyPictures * double(width) * height)
        return keptFile(form, QStringLiteral("mostly pictures"));

    // The mask takes every piece of ink outside the pictures but specks of the scan's grain.
    const std::int64_t speck = std::max<std::int64_t>(2, std::int64_t(dpi) * dpi * 3 / 90000);
    // The speck size grows with the square of the dpi. At 300 dpi it is 300·300·3/90000 = 3, so
    // components of 3 pixels or fewer are left out. At 600 dpi the limit is 12.
    std::vector<bool> keep(ink.components.size());
    for (std::size_t i = 0; i < ink.components.size(); ++i) {
        const InkComponent &c = ink.components[i];
        // A component is kept only if it is larger than a speck and lies inside no picture zone. A
        // component inside a zone stays in that zone's picture image and not in a mask.
        keep[i] = c.area > speck && std::none_of(pictures.begin(), pictures.end(), [&](const PageBox &box) { return box.contains(c); });
    }

    // The factor reduces the scan to about 100 dpi. 300 dpi gives 3 and 600 gives 6. 150 dpi gives
    // lround(1.5) = 2. Below 50 dpi the rounding gives 0, which is raised to 1.
    const int backgroundFactor = std::max(1, int(std::lround(double(dpi) / BackgroundDotsPerInch)));
    SampleImage background = MakeBackground(*page, ink, keep, pictures, backgroundFactor);
    // The background is allowed a smaller colour tolerance than pictures (6 against 10) before it
    // is made gray.
    MakeGrayIfNeutral(background, 6);
    form.background = jpegImage(background, PageBox{0, 0, width, height}, BackgroundQuality);
    background = {};

    const int channels = page->channels;
    // Integer division sets the picture factor. 300 dpi gives 2, which is 150 dpi. 400 dpi also
    // gives 2, which is 200 dpi. Any scan below 300 dpi keeps its full resolution.
    const int pictureFactor = std::max(1, dpi / PictureDotsPerInch);
    for (const PageBox &box : pictures) {
        SampleImage picture = ReducedPart(*page, box, pictureFactor);
        MakeGrayIfNeutral(picture, 10);
        form.pictures << jpegImage(picture, box, PictureQuality);
    }
    // The pixels are freed before the masks are made, because masks need only the ink runs and
    // keep. The channel count was saved above for this reason.
    page.reset();

    // Each mask becomes a stencil at full scan resolution, so its box and its pixel size are the
    // same.
    for (const TextMask &mask : MakeTextMasks(ink, keep, channels)) {
        CompactStencil stencil;
        stencil.box = {mask.x, mask.y, mask.width, mask.height};
        stencil.width = mask.width;
        stencil.height = mask.height;
        stencil.red = mask.red, stencil.green = mask.green, stencil.blue = mask.blue;
        stencil.data = coder(mask, &stencil.coding);
        form.stencils << stencil;
    }
    form.split = true;
    // For example, with a 1,000,000-byte file, a form of 500,000 bytes keeps the file, while one
    // of 499,999 bytes is split.
    if (double(form.bytes()) >= PaysBelow * double(pageFile.bytes().size()))
        return keptFile(form, QStringLiteral("not under half its file"));
    return form;
}

std::optional<CompactForm> LoadOrMakeCompactForm(const QString &pageFile, const MaskCoder &coder,
                                                 const std::function<void(int width, int height)> &beforeMaking)
{
    // A missing page file gives nothing rather than an error.
    if (!QFileInfo::exists(pageFile))
        return std::nullopt;
    QByteArray bytes;
    if (const QString reason = ReadPageFile(pageFile, &bytes); !reason.isEmpty())
        throw PageFileUnreadable(pageFile, reason);
    const PageFileProof proof = ProofOf(bytes);
    if (std::optional<CompactForm> kept = LoadCompactForm(pageFile, proof))
        return kept;
    // The bytes are moved into the reading, so the file is not held in memory twice.
    const PageFileReading page(std::move(bytes), pageFile);
    // The facts are checked here because beforeMaking needs the page's pixel size before any
    // decoding.
    if (beforeMaking) {
        const PageImageInfo &info = page.facts();
        if (!info.usable())
            throw PageFileUnreadable(pageFile, info.reason);
        beforeMaking(info.width, info.height);
    }
    CompactForm form = MakeCompactForm(page, proof, coder);
    // A failure to save is ignored, and the form made is still returned.
    try {
        SaveCompactForm(pageFile, form);
    } catch (const AppError &) {
        // Made again by the next build.
    }
    return form;
}
