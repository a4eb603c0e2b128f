#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// Page files in the other kinds a browser shows, made by the formats' own libraries (libwebp,
// libavif with its AV1 encoder, giflib) or, for BMP and SVG, written out here.
namespace FormatFixtures {

// A lossy WebP (quality 0-100) of the image's RGB, or RGBA where it has an alpha channel.
QByteArray webpLossy(const QImage &image, int quality = 80);
// A lossless WebP of the image (RGBA where it has an alpha channel).
QByteArray webpLossless(const QImage &image);
// An AVIF (4:2:0, quantiser 0-63) of the image, turned and mirrored by its boxes when asked:
// stored turned so that irot (quarters anticlockwise) brings it back.
QByteArray avif(const QImage &image, int quantizer = 24, int irotQuarters = 0);
// A GIF of up to 256 colours (the image's own if it is indexed, else Qt's reduction), one
// frame, or a second frame of frames[1] after the first's delay (seconds).
QByteArray gif(const QList<QImage> &frames, bool interlaced = false, int delaySeconds = 30);
// A BMP: 24 bits a pixel, or 8 with the image's palette (an indexed image).
QByteArray bmp(const QImage &image);
// An SVG of width x height (omitted when 0, leaving the view box alone) with a few shapes.
QByteArray svg(int width, int height, int boxWidth, int boxHeight);

// A WebP or AVIF file decoded by its own library into RGBA, as the browser draws it.
QImage decoded(const QByteArray &file);

// Whether libavif here can encode (it has an AV1 encoder).
bool canEncodeAvif();

// A book's illustrated page: the viewer site's small page (seq) at width x height, a shaded
// half, and with alpha its left third fading in.
QImage picture(int width, int height, int seq = 3, bool alpha = false);
// A diagram of this many colours (an indexed image, a little noise in its pattern).
QImage diagram(int colours, QSize size = QSize(300, 200));

// The mean absolute difference of two pictures over their RGB samples (in levels of 255), each
// laid on white; 255 when their sizes differ.
double meanDifference(const QImage &a, const QImage &b);

} // namespace FormatFixtures
