#pragma once

#include "mqcoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfe {

// The pieces JBIG2 streams of this library are made of: segment headers (page 1, segments
// referred to by number), the page information segment, a region's information field, and
// the generic coding of a bitmap (template 0 with its usual adaptive pixels) that generic
// regions and symbol dictionaries share.
void PutJbig2Word(std::vector<std::uint8_t> &out, std::uint32_t value);
void PutSegmentHeader(std::vector<std::uint8_t> &out, std::uint32_t number, std::uint8_t type,
                      const std::vector<std::uint32_t> &referredTo, std::uint32_t dataLength);
// Page information: its size, no resolution, eventually lossless, white by default, regions
// combined by OR, not striped.
void PutPageInformation(std::vector<std::uint8_t> &out, int width, int height);
// A region's size and place on the page, combined by OR.
void PutRegionInformation(std::vector<std::uint8_t> &out, int width, int height, int x, int y);
// The adaptive pixels of template 0 as a segment lists them: (3,-1), (-3,-1), (2,-2), (-2,-2).
void PutTemplate0AdaptivePixels(std::vector<std::uint8_t> &out);

// Codes a bitmap (rows of rowBytes bytes, 1 bit a pixel, most significant bit first, 1 for
// ink) with template 0 in contexts (65536 states, the caller's, kept across bitmaps coded in
// one segment). With typical prediction a row like the one above it costs one decision.
void CodeGenericBitmap(MqEncoder &coder, std::vector<std::uint8_t> &contexts, const std::uint8_t *rows, std::size_t rowBytes,
                       int width, int height, bool typicalPrediction);

} // namespace pdfe
