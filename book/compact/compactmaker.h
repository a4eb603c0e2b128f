#pragma once

#include "compactform.h"
#include "textmasks.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class PageFileReading;

// Pages with more pixels than this are not split (an A4 page at 600 dpi has 35 megapixels): the
// split's memory stays within a few hundred megabytes whatever a page file claims.
constexpr std::int64_t MaxSplitPixels = 40'000'000;

// Codes a text mask for the PDF: its data, its coding in *coding. Throws AppError when it
// cannot (the engine library's PDFE_EncodeMask, through LibraryMaskCoder).
using MaskCoder = std::function<QByteArray(const TextMask &mask, int *coding)>;

class TPDFEngineLibrary;
// The engine library's coder of masks (JBIG2); throws AppError when the library has none.
MaskCoder LibraryMaskCoder(const TPDFEngineLibrary &library);

// Makes the compact form of a page file's bytes: the page split into its text (stencil masks
// at the scan's resolution, one a colour of ink), its background at about 100 dpi and its
// pictures at 150 dpi, unless that does not pay: a page mostly pictures (a photograph, a
// colour plate), a page too busy to be text, a page larger than MaxSplitPixels, or a form
// not under half the file's size keep the page's file. Throws PageFileUnreadable when the
// file cannot be read, AppError when a mask cannot be coded.
CompactForm MakeCompactForm(const QByteArray &pageFileBytes, const QString &pageFile, const MaskCoder &coder);
// The same of a page file's one reading, its facts and pixels both from it, source its proof.
CompactForm MakeCompactForm(const PageFileReading &page, const PageFileProof &source, const MaskCoder &coder);

// The kept form of the page file when it is current, else made now and kept (a form that
// cannot be kept is still returned): the file is read once, for its proof, its size and its
// pixels. beforeMaking, when given, is called with the page's pixel size before a form is
// made (a build waits there for memory). Nothing when there is no page file; throws as
// MakeCompactForm does.
std::optional<CompactForm> LoadOrMakeCompactForm(const QString &pageFile, const MaskCoder &coder,
                                                 const std::function<void(int width, int height)> &beforeMaking = {});
