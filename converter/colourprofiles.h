#pragma once

#include <cstdint>
#include <vector>

namespace pdfe {

// The colour profiles a document carries of its own, made by Little CMS once per process and
// shared by every document after. Throws std::runtime_error when one cannot be made.

// sRGB (IEC 61966-2.1) as a display profile, version 2: the output intent of every document,
// so that its device gray and RGB colours are sRGB.
const std::vector<std::uint8_t> &SrgbProfile();
// The name of that output condition, as an output intent names it.
constexpr const char *SrgbConditionName = "sRGB IEC61966-2.1";

// CMYK, for CMYK images without a profile of their own: inks laid over white sRGB paper,
// each colour channel (1 - ink) x (1 - black), the conversion of device CMYK that readers
// without colour management use, so those pages look alike in every reader. An input
// profile (version 4) of about 40 KB.
const std::vector<std::uint8_t> &CmykProfile();

} // namespace pdfe
