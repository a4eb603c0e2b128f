#pragma once

#include "inkruns.h"

#include <cstdint>
#include <vector>

// The ink of one colour as a bilevel image over its box of the page: rows of rowBytes bytes,
// 1 bit a pixel, the leftmost in the most significant bit, 1 for ink.
struct TextMask
{
    int x = 0, y = 0, width = 0, height = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> bits;
    std::uint8_t red = 0, green = 0, blue = 0;
};

// The masks of the components kept (keep[i] for component i), one a colour: the dark ink in
// one, each distinct colour of ink (a red heading, blue marks) in its own, at most a few. Each
// colour is the mean of its components' cores, weighted by their size.
std::vector<TextMask> MakeTextMasks(const PageInk &ink, const std::vector<bool> &keep, int channels);
