#pragma once

#include "picturezones.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A JPEG image drawn into a box of the page (its background, or a picture).
struct CompactImage
{
    PageBox box;
    int width = 0;      // its pixels
    int height = 0;
    int components = 0; // 1 gray, 3 colour
    QByteArray jpeg;
};

// A stencil mask drawn in its colour into a box of the page, its data coded for the PDF
// (PDFE_MASK_JBIG2 or PDFE_MASK_G4).
struct CompactStencil
{
    PageBox box;
    int width = 0;
    int height = 0;
    int coding = 0;
    QByteArray data;
    quint8 red = 0, green = 0, blue = 0;
};

// What proves which page file a form was made from: its size and two checksums of its bytes
// (CRC-32 and Adler-32, a 64-bit check that costs a millisecond a page where a cryptographic
// hash costs several times the rest of a compact page's build).
struct PageFileProof
{
    qint64 size = -1;
    quint64 checksum = 0;
    bool operator==(const PageFileProof &other) const = default;
};
PageFileProof ProofOf(const QByteArray &pageFileBytes);

// The compact form of a page: its text as stencil masks at the scan's resolution over a
// background of low resolution, its pictures as images of their own; or, where that does
// not pay, the word that the page stays its file. Kept beside the page files so that a
// build finds it made: <page folder>/compact/<page name>.cpt (0001.jpg -> compact/0001.cpt).
struct CompactForm
{
    PageFileProof source;
    bool split = false;          // false: the page goes into the PDF as its file
    QString keptWhy;             // why the page stays its file (for the benchmark), when split is false
    int width = 0;               // the page's pixels as shown
    int height = 0;
    double dotsPerInchX = 0;     // the resolution its file gives it as shown; 0 when none
    double dotsPerInchY = 0;
    CompactImage background;
    QList<CompactImage> pictures;
    QList<CompactStencil> stencils;

    // The bytes of the images and masks, about what the page adds to a PDF.
    qint64 bytes() const;
};

// Where the form of a page file is kept.
QString CompactFormPath(const QString &pageFile);

// The kept form of a page file, when there is one made from the file as it is now (proof);
// nothing when there is none, it cannot be read, it is damaged (its checksum fails, a box is
// off its page, sizes are past a page's) or it was made from another file.
std::optional<CompactForm> LoadCompactForm(const QString &pageFile, const PageFileProof &proof);

// Keeps the form (replacing the file atomically, the folder made when missing). Throws
// AppError when it cannot be written.
void SaveCompactForm(const QString &pageFile, const CompactForm &form);
