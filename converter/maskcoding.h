#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdfe {

// The largest stencil mask taken, in pixels: a page's (imageencode.h's MaxBitmapPixels).
constexpr std::int64_t MaxMaskPixels = 100'000'000;

// A bilevel image (1 bit a pixel, 1 for ink) coded for a stencil mask: JBIG2's generic region
// (PDFE_MASK_JBIG2) or CCITT Group 4 (PDFE_MASK_G4). Throws std::runtime_error for sizes or a
// coding it does not take, std::bad_alloc when memory runs out.
std::vector<std::uint8_t> EncodeMask(const std::uint8_t *rows, std::size_t rowBytes, int width, int height, int coding);

// The image dictionary entries (without /Length) of a stencil mask coded so.
std::string StencilDictionary(int width, int height, int coding);

} // namespace pdfe
