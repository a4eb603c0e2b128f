#pragma once

#include <cstdint>
#include <memory>

// The colours of a picture that names its primaries and transfer by code points (an AVIF's
// nclx box, ITU-T H.273) brought into sRGB, as browsers show it on an sRGB screen: the samples
// made linear by the transfer's curve, taken from the picture's primaries and white to sRGB's,
// clipped, and encoded with sRGB's curve.
class CicpToSrgb
{
public:
    // The conversion for these code points; null when the colours are sRGB's already (BT.709
    // primaries, or unspecified ones) or of a kind left as they are (HDR transfers, XYZ).
    static std::unique_ptr<CicpToSrgb> make(int primaries, int transfer);

    // Converts count pixels of 8-bit R, G, B (channels samples apart: 3 or 4) in place.
    void convert(std::uint8_t *pixels, std::size_t count, int channels) const;

private:
    CicpToSrgb() = default;
    float m_linear[256] = {};       // a sample made linear by the picture's transfer
    double m_matrix[9] = {};        // linear RGB of the picture to linear sRGB
    std::uint8_t m_encoded[4096] = {}; // linear sRGB (0-1 in 4096 steps) encoded by sRGB's curve
};
