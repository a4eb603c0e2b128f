// The engine's stencil masks: a page's ink in its colour over what is drawn below it.
#include "engine.h"

#include "maskcoding.h"

#include <string>

namespace pdfe {

namespace {

// A fill colour operator: gray where the three samples are equal.
std::string fillColour(const PDFE_Stencil &stencil)
{
    // Samples are scaled to 0 to 1: 128 in all three gives "0.502 g", and red 255 alone gives "1 0
    // 0 rg".
    if (stencil.red == stencil.green && stencil.green == stencil.blue)
        return Num(stencil.red / 255.0) + " g";
    return Num(stencil.red / 255.0) + " " + Num(stencil.green / 255.0) + " " + Num(stencil.blue / 255.0) + " rg";
}

} // namespace

int Engine::drawStencil(const PDFE_Stencil *stencil)
{
    // Without an open page or data, nothing is written and -1 is returned.
    if (!m_pageOpen || !stencil || !stencil->data || stencil->size == 0)
        return -1;
    // The caller's counts are checked here as EncodeMask checks them, because the coded data
    // arrive without their pixels.
    if (stencil->width <= 0 || stencil->height <= 0 || std::int64_t(stencil->width) * stencil->height > MaxMaskPixels) {
        message(-1, "stencil mask of " + std::to_string(stencil->width) + " x " + std::to_string(stencil->height) + " pixels");
        return -1;
    }
    // Throws std::runtime_error for an unknown coding, before any object is reserved.
    const std::string dictionary = StencilDictionary(stencil->width, stencil->height, stencil->coding);
    const int object = m_writer.reserveObject();
    m_writer.streamObject(object, dictionary, stencil->data, stencil->size);

    const int number = ++m_imageCount;
    const std::string name = "Im" + std::to_string(number);
    m_pageResources += "/" + name + " " + std::to_string(object) + " 0 R";
    const double pageHeight = m_page.pageh * scaleY();
    const double w = stencil->w * scaleX(), h = stencil->h * scaleY();
    // PDF's origin is the bottom left and the record's is the top left: with pageh 1000 at a scale
    // of 0.24, y 100 and h 200 give h 48 and y 240 - 24 - 48 = 168.
    const double x = stencil->x * scaleX(), y = pageHeight - stencil->y * scaleY() - h;
    // q and Q keep the colour and matrix to this mask, and cm stretches the image's unit square
    // over the box.
    m_pageContent += "q " + fillColour(*stencil) + " " + Num(w) + " 0 0 " + Num(h) + " " + Num(x) + " " + Num(y) + " cm /" + name
                     + " Do Q\n";
    return writeStatus();
}

} // namespace pdfe
