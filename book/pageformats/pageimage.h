#pragma once

#include <QByteArray>
#include <QString>

// How far a page file is read.
enum class PageReading {
    // As the check before a page is stored: whatever the build reads, and beyond it the
    // image data itself (a PNG's inflated, a JPEG decoded by libjpeg up to MaxPagePixels), so
    // that what is stored is a picture a reader can show.
    Whole,
    // Signature, markers or chunks with their CRCs, headers: no image data is inflated or
    // decoded. A JPEG that passes goes into the PDF as the build reads it; a PNG's data is
    // decoded only by the build, and so are the pictures of the other kinds (a WebP's chunks,
    // an AVIF's boxes, a GIF's blocks, a BMP's headers are read).
    Headers,
};

// What a page file's bytes are: an image the build reads (a PNG, a JPEG, a WebP, an AVIF, a GIF
// or a BMP), its pixel size as stored and the orientation with which browsers show it (a
// JPEG's EXIF orientation; an AVIF's rotation and mirror).
struct PageImageInfo {
    enum class Kind { None, Png, Jpeg, WebP, Avif, Gif, Bmp };
    Kind kind = Kind::None;
    int width = 0;
    int height = 0;
    QString reason;        // why it is no page image (kind None)
    int orientation = 1;   // EXIF orientation 1-8; 5-8 turn the picture by a quarter
    double dotsPerInchX = 0; // the resolution the file gives its pixels as stored; 0 when none
    double dotsPerInchY = 0;
    QString note;          // what of the file is left out of the page (a damaged colour profile)
    bool lossy = false;    // a lossy WebP or an AVIF: the PDF holds it as a JPEG
    bool animated = false; // a moving image (GIF, WebP, AVIF): its first frame is the page
    bool usable() const { return kind != Kind::None; }
    // The size as shown: width and height swapped for the quarter turns.
    int displayedWidth() const { return orientation >= 5 ? height : width; }
    int displayedHeight() const { return orientation >= 5 ? width : height; }
};

// The name of a kind of page file as users know it: "PNG", "JPEG", "WebP", "AVIF", "GIF", "BMP".
QString PageKindName(PageImageInfo::Kind kind);

// The smallest page file: fewer bytes are a broken capture, not a page.
constexpr qsizetype MinPageFileSize = 200;

// The kind of a page file by its signature at byte 0 (an AVIF by its file type box); None with
// the reason for bytes of no kind the build reads, or fewer than MinPageFileSize.
PageImageInfo::Kind PageFileKind(const QByteArray &bytes, QString *reason);

// The build's reading of a page file's bytes (PageReading::Whole: the check before a page is
// stored). The kind is told by the signature at byte 0. A file the build cannot read, or
// smaller than a page file can be, is Kind None with the reason.
PageImageInfo InspectPageImage(const QByteArray &bytes, PageReading reading = PageReading::Whole);

// The same reading of a stored page file: why the build cannot read it, empty when it can.
// PageReading::Whole takes about as long as decoding the picture (tens of milliseconds for an
// A4 scan); PageReading::Headers a fraction of a millisecond beside reading the file.
QString PageFileFault(const QString &path, PageReading reading = PageReading::Whole);
