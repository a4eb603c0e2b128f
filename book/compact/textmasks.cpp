#include "textmasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Colours of ink at most: the dark one and a few others.
constexpr int MaxColours = 5;
// Ink whose core differs less than this between its channels is dark (neutral) ink.
constexpr double NeutralSpread = 40;
// Components smaller than this (pixels) are too small for their colour to be told.
constexpr std::int64_t SmallArea = 40;
// Colours closer than this (summed over the channels) are one colour.
constexpr double SameColour = 100;

struct Colour
{
    double value[3] = {0, 0, 0};
    double weight = 0;
    double distance(const double *other) const
    {
        return std::abs(value[0] - other[0]) + std::abs(value[1] - other[1]) + std::abs(value[2] - other[2]);
    }
    void add(const double *other, double w)
    {
        for (int c = 0; c < 3; ++c)
            value[c] = (value[c] * weight + other[c] * w) / (weight + w);
        weight += w;
    }
};

} // namespace

std::vector<TextMask> MakeTextMasks(const PageInk &ink, const std::vector<bool> &keep, int channels)
{
    const std::size_t count = ink.components.size();
    std::vector<int> colourOf(count, -1);
    std::vector<Colour> colours(1); // 0: the dark ink
    // Largest first, so that the colours are those of headings and words, not of specks.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i])
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ink.components[a].area > ink.components[b].area; });
    for (std::size_t i : order) {
        const InkComponent &c = ink.components[i];
        double mean[3];
        for (int ch = 0; ch < 3; ++ch)
            mean[ch] = c.sum[channels == 1 ? 0 : ch] / double(std::max<std::int64_t>(1, c.coreCount));
        const double spread = std::max({mean[0], mean[1], mean[2]}) - std::min({mean[0], mean[1], mean[2]});
        int chosen = 0;
        if (spread >= NeutralSpread && c.area >= SmallArea) {
            chosen = -1;
            double best = SameColour;
            for (std::size_t k = 1; k < colours.size(); ++k)
                if (const double d = colours[k].distance(mean); d < best)
                    best = d, chosen = int(k);
            if (chosen < 0 && int(colours.size()) < MaxColours) {
                colours.emplace_back();
                chosen = int(colours.size()) - 1;
            }
            if (chosen < 0) { // as many colours as there may be: the nearest, the dark one too
                double nearest = colours[0].weight > 0 ? colours[0].distance(mean) : 1e9;
                chosen = 0;
                for (std::size_t k = 1; k < colours.size(); ++k)
                    if (const double d = colours[k].distance(mean); d < nearest)
                        nearest = d, chosen = int(k);
            }
        }
        colours[std::size_t(chosen)].add(mean, double(c.area));
        colourOf[i] = chosen;
    }

    std::vector<TextMask> masks;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (std::size_t i = 0; i < count; ++i) {
            if (colourOf[i] != int(k))
                continue;
            const InkComponent &c = ink.components[i];
            x0 = std::min(x0, c.x0), y0 = std::min(y0, c.y0), x1 = std::max(x1, c.x1), y1 = std::max(y1, c.y1);
        }
        if (x1 < 0)
            continue;
        TextMask mask;
        mask.x = x0, mask.y = y0, mask.width = x1 - x0 + 1, mask.height = y1 - y0 + 1;
        mask.rowBytes = (std::size_t(mask.width) + 7) / 8;
        mask.bits.assign(mask.rowBytes * std::size_t(mask.height), 0);
        auto level = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
        mask.red = level(colours[k].value[0]);
        mask.green = level(colours[k].value[1]);
        mask.blue = level(colours[k].value[2]);
        for (const InkRun &run : ink.runs) {
            if (colourOf[std::size_t(run.component)] != int(k))
                continue;
            std::uint8_t *row = mask.bits.data() + mask.rowBytes * std::size_t(run.y - y0);
            for (int x = run.x0 - x0; x <= run.x1 - x0; ++x)
                row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
        masks.push_back(std::move(mask));
    }
    return masks;
}
