/*
 * Builds a page's background at reduced resolution. The page is averaged in factor×factor squares.
 * Squares under or next to mask ink, and squares under pictures, become holes. The holes are
 * filled from the surrounding paper by a pyramid of means, and the result is smoothed. ReducedPart
 * is the shared averaging step. MakeGrayIfNeutral reduces a three-channel image to one channel
 * when every sample is close to gray. fillHoles recurses on half-size maps down to one sample, so
 * known values reach holes of any size.
 */
#include "background.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Fills the holes of a map of values (weight 0) from the known ones around them, by a pyramid:
// each coarser level is the mean of the known values under it, and a hole takes the value of
// the coarser level above it.
void fillHoles(std::vector<float> &values, std::vector<float> &weights, int width, int height, int channels)
{
    // A 1×1 map is the top of the pyramid; weights add up level by level, so it is known whenever
    // any sample below it was.
    if (width <= 1 && height <= 1)
        return;
    // Rounding up keeps an odd last row or column: a 5×3 map coarsens to 3×2.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<float> coarse(std::size_t(cw) * ch * channels, 0.f), coarseWeights(std::size_t(cw) * ch, 0.f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x, o = std::size_t(y / 2) * cw + x / 2;
            const float w = weights[i];
            coarseWeights[o] += w;
            // Weighted sums, divided below by the total weight, so holes add nothing and each
            // coarse value is the mean of the known samples under it.
            for (int c = 0; c < channels; ++c)
                coarse[o * channels + c] += values[i * channels + c] * w;
        }
    for (std::size_t o = 0; o < coarseWeights.size(); ++o)
        if (coarseWeights[o] > 0)
            for (int c = 0; c < channels; ++c)
                coarse[o * channels + c] /= coarseWeights[o];
    fillHoles(coarse, coarseWeights, cw, ch, channels);
    // After the recursion every coarse sample is known, so each hole here takes the value of the
    // coarse sample above it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x, o = std::size_t(y / 2) * cw + x / 2;
            if (weights[i] > 0)
                continue;
            for (int c = 0; c < channels; ++c)
                values[i * channels + c] = coarse[o * channels + c];
            // After this every weight of the map is positive, as the level below expects on
            // return.
            weights[i] = 1;
        }
}

// A [1 2 1] smoothing both ways.
void smooth(std::vector<float> &values, int width, int height, int channels)
{
    std::vector<float> pass(values.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // An edge sample stands in for its missing neighbour: at x = 0 the left sample is
                // the sample itself, and the weights still sum to 4.
                const int l = std::max(0, x - 1), r = std::min(width - 1, x + 1);
                const std::size_t row = std::size_t(y) * width;
                pass[(row + x) * channels + c] = (values[(row + l) * channels + c] + 2 * values[(row + x) * channels + c]
                                                  + values[(row + r) * channels + c]) / 4;
            }
    // This vertical pass reads the horizontal result, which makes the two passes one 3×3 kernel of
    // 1 2 1 / 2 4 2 / 1 2 1 over 16.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int u = std::max(0, y - 1), d = std::min(height - 1, y + 1);
                values[(std::size_t(y) * width + x) * channels + c]
                    = (pass[(std::size_t(u) * width + x) * channels + c] + 2 * pass[(std::size_t(y) * width + x) * channels + c]
                       + pass[(std::size_t(d) * width + x) * channels + c]) / 4;
            }
}

} // namespace

SampleImage ReducedPart(const PagePixels &page, const PageBox &box, int factor)
{
    SampleImage out;
    out.channels = page.channels;
    // Partial squares at the right and bottom edges are kept: a width of 10 at factor 4 gives 3
    // samples.
    out.width = (box.w + factor - 1) / factor;
    out.height = (box.h + factor - 1) / factor;
    const int n = page.channels;
    std::vector<std::uint32_t> sums(std::size_t(out.width) * n);
    out.samples.resize(std::size_t(out.width) * out.height * n);
    for (int oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        // The last band of rows is cut at the box's bottom, so it can be shorter than factor.
        const int y0 = box.y + oy * factor, y1 = std::min(box.y + box.h, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t *row = page.row(y);
            for (int x = 0; x < box.w; ++x)
                for (int c = 0; c < n; ++c)
                    sums[std::size_t(x / factor) * n + c] += row[(box.x + x) * n + c];
        }
        for (int ox = 0; ox < out.width; ++ox) {
            // count is the number of page samples actually in the square, so edge squares average
            // only what they hold: box.w 10, factor 4, ox 2 gives 2 columns times the band's rows.
            // Adding count/2 rounds to nearest.
            const int count = (std::min(box.w, (ox + 1) * factor) - ox * factor) * (y1 - y0);
            for (int c = 0; c < n; ++c)
                out.samples[(std::size_t(oy) * out.width + ox) * n + c] = std::uint8_t((sums[std::size_t(ox) * n + c] + count / 2) / count);
        }
    }
    return out;
}

bool MakeGrayIfNeutral(SampleImage &image, int tolerance)
{
    // Only three-channel images are tested; one channel counts as gray already, any other count as
    // not.
    if (image.channels != 3)
        return image.channels == 1;
    const std::size_t count = std::size_t(image.width) * image.height;
    const std::uint8_t *s = image.samples.data();
    for (std::size_t i = 0; i < count; ++i, s += 3)
        if (std::abs(s[0] - s[1]) > tolerance || std::abs(s[1] - s[2]) > tolerance || std::abs(s[0] - s[2]) > tolerance)
            return false;
    std::vector<std::uint8_t> gray(count);
    s = image.samples.data();
    for (std::size_t i = 0; i < count; ++i, s += 3)
        gray[i] = std::uint8_t((77 * s[0] + 150 * s[1] + 29 * s[2]) >> 8);
    image.samples = std::move(gray);
    image.channels = 1;
    return true;
}

SampleImage MakeBackground(const PagePixels &page, const PageInk &ink, const std::vector<bool> &inMask,
                           const std::vector<PageBox> &pictures, int factor)
{
    const PageBox whole{0, 0, page.width, page.height};
    // Reduced by the same factor that divides the ink and picture coordinates below.
    SampleImage reduced = ReducedPart(page, whole, factor);
    const int w = reduced.width, h = reduced.height, n = reduced.channels;
    // Squares with ink of a mask, and those beside them (the letters' blurred edges), and the
    // squares of pictures are holes.
    std::vector<std::uint8_t> inked(std::size_t(w) * h, 0);
    for (const InkRun &run : ink.runs) {
        // Only ink of components in the mask is a hole; other ink stays part of the background.
        if (!inMask[std::size_t(run.component)])
            continue;
        std::uint8_t *row = inked.data() + std::size_t(run.y / factor) * w;
        // Marks every square from x0/factor through x1/factor: x0 3 and x1 9 at factor 4 mark
        // squares 0 to 2.
        std::fill(row + run.x0 / factor, row + run.x1 / factor + 1, 1);
    }
    std::vector<float> weights(std::size_t(w) * h, 1.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dilation by one square: a square is a hole if it or any of its eight neighbours is
            // inked.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    near = xx >= 0 && yy >= 0 && xx < w && yy < h && inked[std::size_t(yy) * w + xx];
                }
            if (near)
                weights[std::size_t(y) * w + x] = 0;
        }
    for (const PageBox &box : pictures)
        for (int y = box.y / factor; y < std::min(h, (box.y + box.h + factor - 1) / factor); ++y)
            for (int x = box.x / factor; x < std::min(w, (box.x + box.w + factor - 1) / factor); ++x)
                weights[std::size_t(y) * w + x] = 0;
    std::vector<float> values(reduced.samples.begin(), reduced.samples.end());
    // With no known square the pyramid has nothing to fill from.
    if (std::find(weights.begin(), weights.end(), 1.f) == weights.end()) {
        // Nothing of the paper shows: white.
        std::fill(values.begin(), values.end(), 255.f);
    } else {
        fillHoles(values, weights, w, h, n);
    }
    // Smoothing after the fill softens the steps where filled squares meet known ones.
    smooth(values, w, h, n);
    for (std::size_t i = 0; i < values.size(); ++i)
        reduced.samples[i] = std::uint8_t(std::clamp(values[i] + 0.5f, 0.f, 255.f));
    return reduced;
}
