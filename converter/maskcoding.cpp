/*
 * Checks a caller's bilevel image and codes it for a stencil mask as JBIG2 or CCITT Group 4, and
 * builds the image dictionary entries that name the decoder for that coding; both functions throw
 * std::runtime_error for a coding they do not know.
 */
#include "maskcoding.h"

#include "faxg4.h"
#include "jbig2generic.h"
#include "jbig2symbols.h"
#include "pdfe.h"

#include <stdexcept>
#include <string>

namespace pdfe {

std::vector<std::uint8_t> EncodeMask(const std::uint8_t *rows, std::size_t rowBytes, int width, int height, int coding)
{
    if (width <= 0 || height <= 0 || !rows)
        throw std::runtime_error("mask without pixels");
    // The product is taken in 64 bits because 50000 x 50000 would overflow an int.
    if (std::int64_t(width) * height > MaxMaskPixels)
        throw std::runtime_error("mask too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Each row needs one bit a pixel, rounded up to whole bytes: a width of 9 needs 2.
    if (rowBytes < (std::size_t(width) + 7) / 8)
        throw std::runtime_error("mask rows of " + std::to_string(rowBytes) + " bytes do not fit its width");
    switch (coding) {
    case PDFE_MASK_JBIG2: {
        // The page's pieces of ink as symbols where that is smaller, else the generic region.
        std::vector<std::uint8_t> generic = EncodeJbig2Generic(rows, rowBytes, width, height);
        std::vector<std::uint8_t> symbols = EncodeJbig2Symbols(rows, rowBytes, width, height);
        // An empty symbol coding is never taken, and on a tie the generic region wins.
        return !symbols.empty() && symbols.size() < generic.size() ? symbols : generic;
    }
    case PDFE_MASK_G4: return EncodeFaxG4(rows, rowBytes, width, height);
    default: throw std::runtime_error("unknown mask coding " + std::to_string(coding));
    }
}

std::string StencilDictionary(int width, int height, int coding)
{
    const std::string w = std::to_string(width), h = std::to_string(height);
    // Both decoders give 0 for ink, which a stencil paints.
    std::string dictionary = "/Type/XObject/Subtype/Image/Width " + w + "/Height " + h + "/ImageMask true/BitsPerComponent 1";
    if (coding == PDFE_MASK_JBIG2)
        return dictionary + "/Filter/JBIG2Decode";
    if (coding == PDFE_MASK_G4)
        return dictionary + "/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns " + w + "/Rows " + h + "/BlackIs1 false>>";
    throw std::runtime_error("unknown mask coding " + std::to_string(coding));
}

} // namespace pdfe
