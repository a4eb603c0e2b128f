#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfe {

// Bytes compressed for a PDF stream's FlateDecode filter (zlib format, by libdeflate); empty
// when that would not make them smaller. For page content streams, whose text layers repeat
// the same operators word after word and shrink to a fifth. Throws std::bad_alloc when memory
// runs out.
std::vector<std::uint8_t> FlateCompressed(const std::uint8_t *data, std::size_t size);

} // namespace pdfe
