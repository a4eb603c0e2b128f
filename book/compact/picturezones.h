#pragma once

#include "inkruns.h"

#include <vector>

// A box on the page, in pixels: x, y its top left corner.
struct PageBox
{
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(const InkComponent &c) const { return c.x0 >= x && c.y0 >= y && c.x1 < x + w && c.y1 < y + h; }
    std::int64_t area() const { return std::int64_t(w) * h; }
};

// Whether a component is a picture's (a photograph's blot, an engraving's hatching, a drawing)
// rather than a letter or a rule: larger than letters both ways and not just thin lines.
bool IsPictureInk(const InkComponent &c, int dotsPerInch);

// The pictures of a page: boxes around the parts where hardly any paper shows (photographs,
// engravings, plates) or whose ink is a picture's, each at least half an inch both ways.
// Text beside a picture (its caption, a page number) stays outside the boxes.
std::vector<PageBox> FindPictureZones(const std::vector<std::uint8_t> &luma, int width, int height, const PageLevels &levels,
                                      const PageInk &ink, int dotsPerInch);
