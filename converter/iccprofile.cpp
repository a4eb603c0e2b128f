/*
 * Checks an ICC profile's bytes before an image takes it as its colour space. It reads the
 * header's big-endian fields at fixed offsets, then walks the tag table, and returns the first
 * failing check's reason, or null when every check passes.
 */
#include "iccprofile.h"

#include <cstring>

namespace pdfe {

namespace {

// ICC.1:2010, section 7: the header is 128 bytes, the tag count follows, then 12 bytes a tag.
constexpr std::size_t HeaderBytes = 128;
// Each tag entry is three 4-byte fields: signature, data offset and data length.
constexpr std::size_t TagEntryBytes = 12;

std::uint32_t bigEndian32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool is(const std::uint8_t *p, const char *signature)
{
    return std::memcmp(p, signature, 4) == 0;
}

} // namespace

const char *IccProfileFault(const std::uint8_t *profile, std::size_t size, int components)
{
    if (!profile || size < HeaderBytes + 4)
        return "shorter than a profile's header";
    // The size in the profile's first four bytes bounds every later read, so it must lie within
    // the bytes actually given.
    const std::size_t declared = bigEndian32(profile);
    if (declared < HeaderBytes + 4 || declared > size)
        return "its header declares a size it does not have";
    if (!is(profile + 36, "acsp"))
        return "no profile signature in its header";
    // PDF takes profiles up to version 4; later ones (iccMAX) are another format.
    if (profile[8] >= 5)
        return "a profile of version 5 or later, which PDF readers do not take";
    // Only 1, 3 or 4 components have a colour space here; any other count is reported as a
    // mismatch.
    const char *space = components == 1 ? "GRAY" : components == 3 ? "RGB " : components == 4 ? "CMYK" : nullptr;
    if (!space || !is(profile + 16, space))
        return "a profile for other colours than the image's";
    if (!is(profile + 20, "XYZ ") && !is(profile + 20, "Lab "))
        return "an unknown connection space in its header";
    const std::uint8_t *deviceClass = profile + 12;
    if (!is(deviceClass, "scnr") && !is(deviceClass, "mntr") && !is(deviceClass, "prtr") && !is(deviceClass, "spac"))
        return "a device class that cannot stand for an image's colours";
    const std::size_t tags = bigEndian32(profile + HeaderBytes);
    // The count must fit after the header and the count field. For example, a declared size of
    // 1000 allows at most (1000 - 132) / 12 = 72 entries. Since declared is at least 132, the
    // subtraction cannot wrap.
    if (tags == 0 || tags > (declared - HeaderBytes - 4) / TagEntryBytes)
        return "its tag table does not fit in it";
    for (std::size_t i = 0; i < tags; ++i) {
        const std::uint8_t *entry = profile + HeaderBytes + 4 + TagEntryBytes * i;
        const std::size_t offset = bigEndian32(entry + 4), length = bigEndian32(entry + 8);
        // Offset is checked against declared first, so declared - offset cannot wrap. For example,
        // offset 900 and length 200 in a 1000-byte profile fail because 200 > 100.
        if (offset < HeaderBytes + 4 || offset > declared || length > declared - offset)
            return "a tag's data lies outside it";
    }
    return nullptr;
}

} // namespace pdfe
