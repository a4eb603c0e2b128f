/*
 * Turns a page file into its compact form and draws that form into a PDF export.
 * CompactFormForBuild loads or makes the form, PrepareCompact encodes its images once ahead of
 * drawing, and DrawCompact places those images and then the stencils over them. CompactDotsPerInch
 * gives the form's resolution, or the fallback when either axis falls outside the scan range.
 */
#include "compactpage.h"

#include "apperror.h"
#include "pagebitmap.h"
#include "pagepipeline.h"
#include "pdfexport.h"

#include <cmath>

namespace {

// What the split holds beside a page's pixels, a byte each: its RGB samples, their luminance,
// the ink's runs and the background's work.
constexpr std::size_t SplitBytesPerPixel = 6;

} // namespace

std::optional<CompactForm> CompactFormForBuild(const QString &pageFile, const TCustomPDFExport &pdf,
                                               const std::function<MemoryGrant(std::size_t bytes)> &reserve)
{
    if (!pdf.Library())
        throw AppError(QStringLiteral("EncodeMask without a document"));
    // The grant lives until this function returns, which covers the making of the form.
    MemoryGrant memory; // held until the form is made
    return LoadOrMakeCompactForm(pageFile, LibraryMaskCoder(*pdf.Library()), [&](int width, int height) {
        // Memory is reserved only for pages within MaxSplitPixels. A 2000×3000 page needs
        // 6,000,000 pixels × 6 = 36,000,000 bytes.
        if (qint64(width) * height <= MaxSplitPixels)
            memory = reserve(std::size_t(width) * std::size_t(height) * SplitBytesPerPixel);
    });
}

std::shared_ptr<PreparedCompact> PrepareCompact(const TCustomPDFExport &pdf, const CompactForm &form, const QString &pageFile)
{
    auto prepared = std::make_shared<PreparedCompact>();
    auto encode = [&](const CompactImage &image) {
        PDFE_Bitmap bitmap{};
        bitmap.width = image.width;
        bitmap.height = image.height;
        bitmap.jpeg = reinterpret_cast<const std::uint8_t *>(image.jpeg.constData());
        bitmap.jpegSize = std::size_t(image.jpeg.size());
        bitmap.jpegComponents = image.components;
        QString reason;
        void *encoded = pdf.EncodeImage(bitmap, &reason);
        if (!encoded)
            throw PageFileUnreadable(pageFile, QStringLiteral("its compact form: %1").arg(reason));
        // Each encoded image is freed through pdf.FreeImage, captured by reference, so pdf must
        // outlive the prepared page. If a later encode throws, the images already made are freed
        // together with prepared.
        prepared->images.push_back({image.box, {encoded, [&pdf](void *p) { pdf.FreeImage(p); }}});
    };
    encode(form.background);
    for (const CompactImage &picture : form.pictures)
        encode(picture);
    prepared->stencils = form.stencils;
    return prepared;
}

QPoint CompactDotsPerInch(const CompactForm &form, int fallback)
{
    // Rounded to whole dots, so 299.6 counts as 300. A value out of range on either axis replaces
    // both axes with the fallback.
    const int x = int(std::lround(form.dotsPerInchX)), y = int(std::lround(form.dotsPerInchY));
    if (x < MinScanDotsPerInch || x > MaxScanDotsPerInch || y < MinScanDotsPerInch || y > MaxScanDotsPerInch)
        return QPoint(fallback, fallback);
    return QPoint(x, y);
}

void DrawCompact(TCustomPDFExport &pdf, const PreparedCompact &page)
{
    // Images are drawn first, so the stencils drawn afterwards lie over them.
    for (const PreparedCompact::Image &image : page.images)
        pdf.DrawImage(image.box.x, image.box.y, image.box.w, image.box.h, image.encoded.get());
    for (const CompactStencil &stencil : page.stencils) {
        PDFE_Stencil record{};
        record.x = stencil.box.x;
        record.y = stencil.box.y;
        record.w = stencil.box.w;
        record.h = stencil.box.h;
        record.width = stencil.width;
        record.height = stencil.height;
        record.coding = stencil.coding;
        record.data = reinterpret_cast<const std::uint8_t *>(stencil.data.constData());
        record.size = std::size_t(stencil.data.size());
        record.red = stencil.red;
        record.green = stencil.green;
        record.blue = stencil.blue;
        pdf.DrawStencil(record);
    }
}
