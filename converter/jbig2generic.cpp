#include "jbig2generic.h"

#include "jbig2segments.h"
#include "mqcoder.h"

namespace pdfe {

std::vector<std::uint8_t> EncodeJbig2Generic(const std::uint8_t *rows, std::size_t rowBytes, int width, int height)
{
    MqEncoder coder(0);
    std::vector<std::uint8_t> contexts(65536, 0);
    CodeGenericBitmap(coder, contexts, rows, rowBytes, width, height, true);
    const std::vector<std::uint8_t> coded = coder.finish();

    std::vector<std::uint8_t> out;
    out.reserve(coded.size() + 64);
    PutPageInformation(out, width, height);
    // The region: its information field, arithmetic coding with template 0 and typical
    // prediction, the usual adaptive pixels, then the data.
    PutSegmentHeader(out, 1, 38, {}, std::uint32_t(17 + 1 + 8 + coded.size()));
    PutRegionInformation(out, width, height, 0, 0);
    out.push_back(0x08);
    PutTemplate0AdaptivePixels(out);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

} // namespace pdfe
