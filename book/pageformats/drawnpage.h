#pragma once

#include <QByteArray>

// The viewer's drawing of a vector page (an SVG) as a PNG that says the resolution it was drawn
// at, so that the page is the size the picture gives itself, not its pixels at the screen's
// resolution: a pHYs chunk after the header, in place of one the file had. Bytes that are no
// PNG with a header come back as they were.
QByteArray WithPngResolution(const QByteArray &png, double dotsPerInch);
