#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfe {

// A bilevel image coded as JBIG2 for a PDF's JBIG2Decode filter: the segments of one page
// as a PDF embeds them (no file header, no end-of-page or end-of-file segment, no global
// segments), a page information segment and one immediate generic region covering the page,
// coded losslessly with the MQ coder, template 0 with its usual adaptive pixels and typical
// prediction (a row like the one above it costs one decision). rows holds height rows of
// rowBytes bytes, 1 bit per pixel, most significant bit first, 1 for black (ink). Throws
// std::bad_alloc when memory runs out.
std::vector<std::uint8_t> EncodeJbig2Generic(const std::uint8_t *rows, std::size_t rowBytes, int width, int height);

} // namespace pdfe
