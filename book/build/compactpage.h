#pragma once

#include "compactmaker.h"
#include "pdfe.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

class MemoryGrant;
class TCustomPDFExport;

// A page's compact form made ready for the writer: its images encoded by the engine library
// (off the writer's thread), its masks as coded.
struct PreparedCompact
{
    struct Image
    {
        PageBox box;
        std::unique_ptr<void, std::function<void(void *)>> encoded;
    };
    std::vector<Image> images;      // the background first, then the pictures
    QList<CompactStencil> stencils; // their data stays here while the writer draws them
};

// The compact form of a page file for a build: the kept one when it is current, else made now
// (memory for it asked of reserve first, with the bytes the split holds at most) and kept.
// Nothing when there is no page file. Throws PageFileUnreadable when the file cannot be read,
// AppError when a mask cannot be coded.
std::optional<CompactForm> CompactFormForBuild(const QString &pageFile, const TCustomPDFExport &pdf,
                                               const std::function<MemoryGrant(std::size_t bytes)> &reserve);

// Encodes the form's images for the writer; throws PageFileUnreadable (naming pageFile) when
// the library refuses one.
std::shared_ptr<PreparedCompact> PrepareCompact(const TCustomPDFExport &pdf, const CompactForm &form, const QString &pageFile);

// The page's resolution as the build sets it for a compact form: the file's, where it gives
// one a scan can have, else fallback (as PageBitmap::pageDotsPerInch).
QPoint CompactDotsPerInch(const CompactForm &form, int fallback);

// Draws the page on the open page: background, pictures, then the text in its colours.
void DrawCompact(TCustomPDFExport &pdf, const PreparedCompact &page);
