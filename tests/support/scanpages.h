#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

// Book pages as a scanner gives them, made from real text: a serif font on tinted paper,
// slightly turned, blurred and grainy, as A4 pages at a scan's resolution, for the compact
// PDF's tests and benchmark. Every word drawn is listed, so that what a reader recognises on
// the page can be counted against it.
struct ScanPageSpec
{
    int seed = 1;
    bool colour = true;       // tinted paper, a red heading; else a gray scan
    enum Picture { None, Photograph, Engraving } picture = None;
    double skewDegrees = 0.4;
    int dotsPerInch = 300;
    int firstWord = 0;        // where in the text the page begins
};

struct ScanPage
{
    QImage image;             // RGB32 for colour, Grayscale8 for gray
    QStringList words;        // every word on the page, heading, caption and page number included
    QStringList headingWords;
    QStringList captionWords;
    QRect picture;            // the picture's box; empty when there is none
    QRect heading;            // the heading's box
    QRect caption;            // the caption's box; empty when there is none
    int nextWord = 0;         // where the next page's text begins
};

// The words of a text file, in order.
QStringList TextWords(const QString &path);

ScanPage MakeScanPage(const QStringList &text, const ScanPageSpec &spec);

// The page as a scanner's JPEG file, with its resolution in the file.
QByteArray ScanPageJpeg(const ScanPage &page, int quality, int dotsPerInch);

// Words as a reader compares them: lower case, without the punctuation around them.
QString ComparableWord(const QString &word);
// The share of `wanted` found in `found`, each found word counted once.
double WordRecall(const QStringList &wanted, const QStringList &found);
