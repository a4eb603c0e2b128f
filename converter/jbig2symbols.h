#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfe {

// A bilevel image coded as JBIG2 by its pieces of ink, for a PDF's JBIG2Decode filter (one
// page's segments, no globals): a symbol dictionary of the distinct shapes and a text region
// placing each piece as a symbol, refined to its exact pixels where it differs from it, so
// that the image decoded is exactly the one given; no letter ever stands in for another.
// Pays on pages of text, where a letter's shape comes back many times. rows as
// EncodeJbig2Generic takes them; empty for an image without ink. Throws std::bad_alloc when
// memory runs out.
std::vector<std::uint8_t> EncodeJbig2Symbols(const std::uint8_t *rows, std::size_t rowBytes, int width, int height);

} // namespace pdfe
