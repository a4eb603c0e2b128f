#pragma once

#include "inkruns.h"
#include "picturezones.h"

#include <cstdint>
#include <vector>

// An image of samples, rows of width x channels bytes.
struct SampleImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> samples;
};

// The page behind its text at 1/factor of its resolution: the paper, its tint and shading and
// what is printed in light colours, with the ink of the masks (inMask[component]) and the
// picture zones taken out and filled from around them, smoothed, so that it costs little
// and no shadow of a letter shows around the letter drawn over it.
SampleImage MakeBackground(const PagePixels &page, const PageInk &ink, const std::vector<bool> &inMask,
                           const std::vector<PageBox> &pictures, int factor);

// A part of the page reduced by an integer factor (the mean of each factor x factor square).
SampleImage ReducedPart(const PagePixels &page, const PageBox &box, int factor);

// Whether the image's colour samples are all near gray, and the image then made gray.
bool MakeGrayIfNeutral(SampleImage &image, int tolerance);
