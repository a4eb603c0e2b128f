/*
 * Compresses bytes into zlib format with libdeflate at level 6, giving an empty result when
 * compression is skipped or brings no gain.
 */
#include "contentflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace pdfe {

std::vector<std::uint8_t> FlateCompressed(const std::uint8_t *data, std::size_t size)
{
    if (size < 64)
        return {};
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(libdeflate_alloc_compressor(6),
                                                                                                 &libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    // The output has room for only as many bytes as the input, so libdeflate returns 0 when the
    // result would not fit.
    std::vector<std::uint8_t> out(size);
    const std::size_t written = libdeflate_zlib_compress(compressor.get(), data, size, out.data(), out.size());
    if (written == 0)
        return {}; // no smaller than the bytes themselves
    out.resize(written);
    return out;
}

} // namespace pdfe
