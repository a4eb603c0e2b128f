#pragma once

#include "apperror.h"
#include "pagebitmap.h"
#include "pageimage.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The readers behind InspectPageImage and LoadPageBitmap, one per kind of page file: the
// check before a page is stored and the build read a file with the same code. Each checks
// the size its header claims before it allocates anything for the pixels. Inside the page
// formats library only: the rest of the program reads page files through its public headers.

// The eight bytes every PNG file begins with.
inline constexpr unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG: every chunk and its CRC, and (PageReading::Whole) its image data inflated and
// decoded row by row and dropped. Fills the size, resolution and note of info; returns the
// reason it cannot be read, empty when it can.
QString CheckPngPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
// A PNG decoded row by row for the build: palette indices and gray samples of 1, 2 or 4 bits
// packed as stored, with their palette and transparency beside them; other kinds into 8-bit
// samples (8-bit gray and colour as stored, transparency as alpha, 16-bit samples scaled),
// keeping only the channels the page uses (KeptSamples), within a budget the file's size
// sets (the check refuses a page over it as well). Its colour profile, or its gamma applied
// to the samples, as browsers show it.
std::unique_ptr<PageBitmap> DecodePngPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding);

// A JPEG: its markers and headers, as the build reads them, and (PageReading::Whole, for a
// picture within MaxPagePixels) the whole picture decoded by libjpeg without a sign of
// damage. Fills info; returns the reason it cannot be read, empty when it can.
QString CheckJpegPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
// A JPEG for the build: its bytes go into the PDF up to its end of image marker and without
// stray bytes (arithmetic-coded ones turned into Huffman-coded ones), with its EXIF
// orientation, resolution and ICC profile. Not decoded with PageReading::Headers; with
// PageReading::Whole decoded whole first, as CheckJpegPage does (beforeDecoding is told the
// memory a progressive one takes).
std::unique_ptr<PageBitmap> ReadJpegPage(const QByteArray &data, const QString &path, PageReading reading,
                                         const BeforeDecoding &beforeDecoding);
// Both from one reading of the markers (PageReading::Headers): info as CheckJpegPage fills it
// and bitmap as ReadJpegPage gives it. Returns the reason it cannot be read, empty when it can.
QString ReadJpegPageOnce(const QByteArray &data, PageImageInfo &info, std::unique_ptr<PageBitmap> &bitmap);

// The other kinds a browser shows, each read by its own library (libwebp, libavif with its AV1
// decoder, giflib; a BMP by the program): Check*Page reads the headers, and (PageReading::Whole)
// decodes the picture, within the memory and time JPEG and PNG pages take, and fills info;
// returns the reason it cannot be read, empty when it can. Decode*Page gives the build its
// bitmap: a lossy picture (a lossy WebP, an AVIF) as a JPEG of quality LossyPageJpegQuality with
// its opacities beside it, a lossless one as its pixels (a palette of up to 256 colours as
// palette indices). A moving picture's first frame is the page, as browsers show it first.
QString CheckWebpPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
std::unique_ptr<PageBitmap> DecodeWebpPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding);
QString CheckAvifPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
std::unique_ptr<PageBitmap> DecodeAvifPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding);
QString CheckGifPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
std::unique_ptr<PageBitmap> DecodeGifPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding);
QString CheckBmpPage(const QByteArray &data, PageReading reading, PageImageInfo &info);
std::unique_ptr<PageBitmap> DecodeBmpPage(const QByteArray &data, const QString &path, const BeforeDecoding &beforeDecoding);

// The memory a decoder may take for a page's picture, at most, beside its file: 128 MB and 48
// bytes more for every byte of the file, as a PNG's kept samples. A page whose picture would
// need more than its file could plausibly hold (a blank page of a hundred megapixels in a few
// kilobytes) is refused, so a file under 1 MB is read within 400 MB.
qint64 PictureBudget(qint64 fileBytes);
// Why a picture that would need `bytes` is refused by PictureBudget.
QString OverBudgetReason(qint64 width, qint64 height, qint64 bytes, qint64 fileBytes);

// The reader of each kind, chosen by a kind PageFileKind told: Check*Page (InspectPageImage's
// reading) and the build's bitmap (DecodePageBitmap's, running out of memory a
// PageFileUnreadable), without the signature read again.
QString CheckPageOfKind(PageImageInfo::Kind kind, const QByteArray &data, PageReading reading, PageImageInfo &info);
std::unique_ptr<PageBitmap> DecodePageOfKind(PageImageInfo::Kind kind, const QByteArray &data, const QString &path,
                                             const BeforeDecoding &beforeDecoding, PageReading reading);

// The reason for a page whose header claims more pixels than a page can have.
QString TooLargeReason(qint64 width, qint64 height);
// The reason for a page whose header claims more pixels than its data can hold.
QString ImplausibleSizeReason(qint64 width, qint64 height, qint64 dataBytes);
