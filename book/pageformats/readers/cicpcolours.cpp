/*
 * Converts 8-bit samples of a picture described by H.273 colour primaries and transfer code points
 * into sRGB, in place. make first checks that both codes are handled. It then fills a 256-entry
 * table that makes samples linear through the transfer curve. It composes one matrix from the
 * picture's RGB-to-XYZ matrix, a Bradford adaptation from the picture's white to sRGB's, and the
 * inverse of sRGB's RGB-to-XYZ matrix. Last, it fills a 4096-step table that encodes linear light
 * with sRGB's curve. convert runs each pixel through the first table, the matrix, a clamp and the
 * second table; the helpers here keep no state.
 */
#include "cicpcolours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Primaries
{
    // Chromaticities x, y of the red, green and blue primaries and of the white point, in that
    // order.
    double rx, ry, gx, gy, bx, by, wx, wy;
};

// ITU-T H.273's colour primaries that are not BT.709's.
bool primariesOf(int code, Primaries &p)
{
    constexpr double d65x = 0.3127, d65y = 0.3290, cx = 0.310, cy = 0.316;
    // Any code not listed returns false, and make then gives null so the caller keeps the samples
    // as they are.
    switch (code) {
    case 4: p = {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, cx, cy}; return true;                  // BT.470 M
    case 5: p = {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, d65x, d65y}; return true;              // BT.470 B, G
    case 6:
    case 7: p = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65x, d65y}; return true;        // BT.601, SMPTE 240
    case 8: p = {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, cx, cy}; return true;            // film
    case 9: p = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65x, d65y}; return true;        // BT.2020
    case 11: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}; return true;     // DCI P3
    case 12: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65x, d65y}; return true;       // Display P3
    case 22: p = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65x, d65y}; return true;       // EBU 3213
    default: return false;
    }
}

using Matrix = std::array<double, 9>;

// Row-major 3x3 product a·b; m starts zeroed because each entry is summed with +=.
Matrix times(const Matrix &a, const Matrix &b)
{
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    return m;
}

Matrix inverse(const Matrix &m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // Inverse by the adjugate: the transposed cofactors divided by the determinant, expanded along
    // the first row.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// Linear RGB to XYZ for primaries and white.
Matrix toXyz(const Primaries &p)
{
    // Each column is one primary's XYZ with Y set to 1, that is (x/y, 1, (1-x-y)/y).
    const Matrix xyz{p.rx / p.ry, p.gx / p.gy, p.bx / p.by, 1, 1, 1, (1 - p.rx - p.ry) / p.ry, (1 - p.gx - p.gy) / p.gy,
                     (1 - p.bx - p.by) / p.by};
    const double white[3] = {p.wx / p.wy, 1, (1 - p.wx - p.wy) / p.wy};
    const Matrix inv = inverse(xyz);
    // s solves xyz·s = white, so scaling column c by s[c] makes RGB (1, 1, 1) land on the white
    // with Y = 1.
    double s[3];
    for (int r = 0; r < 3; ++r)
        s[r] = inv[3 * r] * white[0] + inv[3 * r + 1] * white[1] + inv[3 * r + 2] * white[2];
    Matrix m = xyz;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[3 * r + c] *= s[c];
    return m;
}

// Bradford's adaptation of XYZ from one white to another.
Matrix adaptation(double fromX, double fromY, double toX, double toY)
{
    static const Matrix bradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    // Cone response of a white given by its chromaticity, its Y taken as 1.
    auto cone = [&](double x, double y) {
        const double xyz[3] = {x / y, 1, (1 - x - y) / y};
        std::array<double, 3> out{};
        for (int r = 0; r < 3; ++r)
            out[r] = bradford[3 * r] * xyz[0] + bradford[3 * r + 1] * xyz[1] + bradford[3 * r + 2] * xyz[2];
        return out;
    };
    const auto from = cone(fromX, fromY), to = cone(toX, toY);
    const Matrix scale{to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    // Into cone space, each cone scaled by the ratio of the target white's response to the
    // source's, and back; equal whites make scale the identity.
    return times(inverse(bradford), times(scale, bradford));
}

double srgbLinear(double v)
{
    // sRGB decoding: a straight line up to 0.04045, the 2.4 power above it.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A sample made linear by transfer `code`; false for transfers left alone.
bool linearOf(int code, double v, double &out)
{
    switch (code) {
    case 1: case 2: case 6: case 13: case 14: case 15: out = srgbLinear(v); return true; // as browsers draw SDR video curves
    case 4: out = std::pow(v, 2.2); return true;
    case 5: out = std::pow(v, 2.8); return true;
    case 8: out = v; return true;
    default: return false;
    }
}

} // namespace

std::unique_ptr<CicpToSrgb> CicpToSrgb::make(int primaries, int transfer)
{
    Primaries p;
    double probe = 0;
    // Transfer support is probed with a sample of 0.5 before anything is allocated; the probed
    // value is thrown away.
    if (!primariesOf(primaries, p) || !linearOf(transfer, 0.5, probe))
        return nullptr;
    std::unique_ptr<CicpToSrgb> c(new CicpToSrgb);
    for (int i = 0; i < 256; ++i) {
        double v = 0;
        linearOf(transfer, i / 255.0, v);
        c->m_linear[i] = float(v);
    }
    const Primaries srgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    // Read right to left: picture RGB to XYZ, XYZ adapted from the picture's white to sRGB's, then
    // XYZ to sRGB's RGB.
    const Matrix m = times(inverse(toXyz(srgb)), times(adaptation(p.wx, p.wy, srgb.wx, srgb.wy), toXyz(p)));
    std::copy(m.begin(), m.end(), c->m_matrix);
    // Entry 0 encodes to 0, and entry 4095 (v = 1) to 1.055 − 0.055 = 1, stored as 255.
    for (int i = 0; i < 4096; ++i) {
        const double v = i / 4095.0;
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        c->m_encoded[i] = std::uint8_t(std::clamp(std::lround(e * 255), 0L, 255L));
    }
    return c;
}

void CicpToSrgb::convert(std::uint8_t *pixels, std::size_t count, int channels) const
{
    for (std::size_t i = 0; i < count; ++i, pixels += channels) {
        const double r = m_linear[pixels[0]], g = m_linear[pixels[1]], b = m_linear[pixels[2]];
        // Only the first three samples of each pixel are rewritten, so a fourth channel passes
        // through unchanged.
        for (int k = 0; k < 3; ++k) {
            const double v = std::clamp(m_matrix[3 * k] * r + m_matrix[3 * k + 1] * g + m_matrix[3 * k + 2] * b, 0.0, 1.0);
            // Rounds to the nearest step: v = 0.5 gives int(2047.5 + 0.5) = 2048.
            pixels[k] = m_encoded[int(v * 4095 + 0.5)];
        }
    }
}
