/*
 * Turns a sequence of numbered actions into one PDF/A file, written to a temporary path beside the
 * target and renamed into place at the end. beginDoc writes the catalog, information dictionary,
 * metadata and sRGB output profile. Each page then runs startPage, draw calls that add to
 * m_pageContent and m_pageResources, and endPage, which writes the content stream and the page
 * object. endDoc writes the page tree and trailer, and writeDoc closes and renames the file.
 * Properties and the page record must be set before the actions that read them.
 */
#include "engine.h"

#include "colourprofiles.h"
#include "contentflate.h"
#include "imageencode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace pdfe {

namespace {
// The page sizes PDF/A takes, in units.
constexpr double MinPageUnits = 3, MaxPageUnits = 14400;
constexpr const char16_t *OwnProducer = u"Quillmoor Downloader PDF engine 1.0";
}

// The callback and its context are kept as given; a null callback silences every message.
Engine::Engine(PDFE_MessageCallback callback, void *context) : m_callback(callback), m_context(context)
{
}

Engine::~Engine()
{
    discard();
}

void Engine::message(int code, const std::string &text) const
{
    message(code, text.c_str());
}

// Declared noexcept so it can report from any path; the string overload forwards its characters
// here.
void Engine::message(int code, const char *text) const noexcept
{
    if (m_callback)
        m_callback(m_context, code, text);
}

// Every action that writes ends here: it returns 0 while the writer is fine, otherwise -2 with the
// writer's error reported against the output path.
int Engine::writeStatus()
{
    if (m_writer.ok())
        return 0;
    message(-2, "cannot write " + m_outputPath + ": " + m_writer.error());
    return -2;
}

void Engine::setInteger(int property, int value)
{
    m_integers[property] = value;
}

void Engine::setText(int property, const char16_t *text)
{
    // A null text is stored as empty, which documentInfo reads as not set. Texts take effect only
    // if set before PDFE_BEGINDOC, where they are written.
    std::u16string value;
    if (text)
        value = text;
    m_texts[property] = value;
}

void Engine::initializePage(const TPDFE_InitRec &page)
{
    // Copied whole. startPage, placeImage and endPage all read it, so it must describe the page
    // before PDFE_STARTPAGE.
    m_page = page;
}

int Engine::action(int code, void *pointer)
{
    switch (code) {
    case PDFE_BEGINDOC: return beginDoc(static_cast<const char *>(pointer));
    case PDFE_STARTPAGE: return startPage();
    case PDFE_DRAWBITMAP: return drawBitmap(static_cast<TPDFE_DrawRec *>(pointer));
    case PDFE_DRAWIMAGE: return drawImage(static_cast<TPDFE_DrawRec *>(pointer));
    case PDFE_DRAWSTENCIL: return drawStencil(static_cast<const PDFE_Stencil *>(pointer));
    case PDFE_ENDPAGE: return endPage();
    case PDFE_ENDDOC: return endDoc();
    case PDFE_WRITEDOC: return writeDoc(static_cast<const char *>(pointer));
    case PDFE_CLOSEDOC: return closeDoc();
    default:
        // Unknown codes answer -1 after a message; the actions themselves return -1 on calls out
        // of order and -2 on write failures.
        message(-1, "unknown action " + std::to_string(code));
        return -1;
    }
}

int Engine::beginDoc(const char *path)
{
    // An engine holds only one document at a time, and the path must be non-empty.
    if (m_docOpen || !path || !*path)
        return -1;
    // Written beside the output and renamed into place when complete.
    m_outputPath = path;
    // The process ID in the temporary name, as in "book.pdf.part1234", keeps two processes writing
    // one target apart.
    m_tempPath = m_outputPath + ".part" + std::to_string(::getpid());
    if (!m_writer.open(m_tempPath)) {
        message(-2, "cannot create " + m_outputPath + ": " + m_writer.error());
        // Cleared so that discard does not remove a file this call did not create.
        m_tempPath.clear();
        return -2;
    }
    m_docOpen = true;
    writeDocumentObjects();
    return writeStatus();
}

DocumentInfo Engine::documentInfo() const
{
    auto text = [this](int property) {
        const auto it = m_texts.find(property);
        return it == m_texts.end() ? std::u16string() : it->second;
    };
    DocumentInfo info;
    info.setText(DocumentInfo::Title, text(PDFE_SP_TITLE));
    info.setText(DocumentInfo::Author, text(PDFE_SP_AUTHOR));
    info.setText(DocumentInfo::Subject, text(PDFE_SP_SUBJECT));
    info.setText(DocumentInfo::Keywords, text(PDFE_SP_KEYWORDS));
    info.setText(DocumentInfo::Creator, text(PDFE_SP_CREATOR));
    const std::u16string producer = text(PDFE_SP_PRODUCER);
    info.setText(DocumentInfo::Producer, producer.empty() ? OwnProducer : producer);
    info.setText(DocumentInfo::Source, text(PDFE_SP_SOURCE));
    info.setLanguages(text(PDFE_SP_LANGUAGE));
    // Dates that cannot be read are left to the engine, so the information dictionary and the
    // metadata always carry the same valid ones.
    const PdfDate created = PdfDate::parse(text(PDFE_SP_CREATIONDATE)).value_or(PdfDate::now());
    info.setCreated(created);
    // A missing or unreadable modification date equals the creation date; the capture date is used
    // only when given and valid.
    info.setModified(PdfDate::parse(text(PDFE_SP_MODDATE)).value_or(created));
    if (const std::optional<PdfDate> captured = PdfDate::parse(text(PDFE_SP_CAPTUREDATE)))
        info.setCaptured(*captured);
    return info;
}

void Engine::writeDocumentObjects()
{
    const DocumentInfo info = documentInfo();
    // All five numbers are reserved first so the catalog can point at the page tree, metadata and
    // profile; the page tree itself is written under m_pages at endDoc.
    m_catalog = m_writer.reserveObject();
    m_pages = m_writer.reserveObject();
    m_info = m_writer.reserveObject();
    const int metadata = m_writer.reserveObject();
    const int outputProfile = m_writer.reserveObject();
    // The trailer's file identifier is also the metadata's document ID.
    m_documentId = NewDocumentId(m_outputPath);

    // The output intent: the colours of the document's device gray and RGB samples are sRGB.
    const std::string condition = std::string("(") + SrgbConditionName + ")";
    m_writer.beginObject(m_catalog);
    m_writer.write("<</Type/Catalog/Pages " + std::to_string(m_pages) + " 0 R/Metadata " + std::to_string(metadata)
                   + " 0 R/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier" + condition + "/Info"
                   + condition + "/DestOutputProfile " + std::to_string(outputProfile) + " 0 R>>]"
                   + info.catalogLanguage() + ">>");
    m_writer.endObject();

    m_writer.beginObject(m_info);
    m_writer.write(info.infoDictionary());
    m_writer.endObject();

    // Metadata is not compressed, so that any program finds it.
    const std::string xmp = info.xmpPacket(m_documentId);
    m_writer.streamObject(metadata, "/Type/Metadata/Subtype/XML", reinterpret_cast<const std::uint8_t *>(xmp.data()), xmp.size());
    const std::vector<std::uint8_t> &srgb = SrgbProfile();
    m_writer.streamObject(outputProfile, "/N 3", srgb.data(), srgb.size());
}

// Converts pixels to page units: 72 over the resolution, divided by the page's user unit. At 300
// dpi and unit 1, a pixel is 0.24 units; a resolution of 0 or less counts as 72.
double Engine::scaleX() const
{
    return 72.0 / (m_page.xres > 0 ? m_page.xres : 72) / m_userUnit;
}

double Engine::scaleY() const
{
    return 72.0 / (m_page.yres > 0 ? m_page.yres : 72) / m_userUnit;
}

double Engine::userUnitFor(double width, double height)
{
    // An archivable page measures 3 to 14400 units each way; pages beyond are measured in
    // larger or smaller units (given to four decimals, as the page says them).
    const double larger = std::max(width, height), smaller = std::min(width, height);
    // A 20000-unit side gives 20000/14400 = 1.38889, rounded up to 1.3889, so the side measures
    // about 14399.9 units; rounding up keeps it within the limit.
    if (larger > MaxPageUnits)
        return std::ceil(larger / MaxPageUnits * 10000) / 10000;
    if (smaller > 0 && smaller < MinPageUnits)
        return std::max(std::floor(smaller / MinPageUnits * 10000) / 10000, 0.0001);
    return 1;
}

int Engine::startPage()
{
    if (!m_docOpen || m_completed)
        return -1;
    // Starting a page while one is open ends that one first.
    if (m_pageOpen)
        endPage();
    m_pageOpen = true;
    // Reset before measuring, since scaleX and scaleY divide by it; otherwise the last page's unit
    // would distort this page's size.
    m_userUnit = 1;
    m_userUnit = userUnitFor(m_page.pagew * scaleX(), m_page.pageh * scaleY());
    m_pageContent.clear();
    m_pageResources.clear();
    m_pageHasText = false;
    return 0;
}

int Engine::drawBitmap(TPDFE_DrawRec *record)
{
    if (!m_pageOpen || !record || !record->bitmap)
        return -1;
    // The record carries the bitmap's address as an integer.
    const auto *bitmap = reinterpret_cast<const PDFE_Bitmap *>(static_cast<std::uintptr_t>(record->bitmap));
    // Written before the call returns: a JPEG's bytes go from the bitmap to the file uncopied.
    const EncodedImage image = EncodeBitmap(*bitmap, true);
    return placeImage(image, record);
}

int Engine::drawImage(TPDFE_DrawRec *record)
{
    if (!m_pageOpen || !record || !record->bitmap)
        return -1;
    // The image was encoded by the caller beforehand and is not freed here; only its bytes are
    // written.
    const auto *image = reinterpret_cast<const EncodedImage *>(static_cast<std::uintptr_t>(record->bitmap));
    return placeImage(*image, record);
}

int Engine::iccProfileObject(const EncodedImage &image)
{
    // Pages of one book mostly share their profile: it is written once. Only its hash is
    // kept, so a book whose every page has a large profile of its own holds none of them.
    const auto found = m_iccProfiles.find(image.iccHash);
    if (found != m_iccProfiles.end())
        return found->second;
    const int object = m_writer.reserveObject();
    // Alternate names the device space that the profile stands for.
    m_writer.streamObject(object, "/N " + std::to_string(image.iccComponents) + "/Alternate" + image.colourSpace,
                          image.iccProfile.data(), image.iccProfile.size());
    m_iccProfiles.emplace(image.iccHash, object);
    return object;
}

std::string Engine::colourSpaceOf(const EncodedImage &image)
{
    // There are three cases: an image's own profile, shared by hash; gray and RGB left as device
    // spaces under the output intent; and device CMYK tied to the built-in CMYK profile.
    if (!image.iccProfile.empty())
        return "[/ICCBased " + std::to_string(iccProfileObject(image)) + " 0 R]";
    // The sRGB output intent stands for device gray and RGB, not for CMYK.
    if (image.colourSpace != "/DeviceCMYK")
        return image.colourSpace;
    // The CMYK profile is written at the document's first such image and reused after.
    if (!m_cmykProfile) {
        const std::vector<std::uint8_t> &cmyk = CmykProfile();
        m_cmykProfile = m_writer.reserveObject();
        m_writer.streamObject(m_cmykProfile, "/N 4", cmyk.data(), cmyk.size());
    }
    return "[/ICCBased " + std::to_string(m_cmykProfile) + " 0 R]";
}

int Engine::placeImage(const EncodedImage &image, TPDFE_DrawRec *record)
{
    std::string dictionary = image.dictionary + image.colourSpaceEntry(colourSpaceOf(image));
    // The soft mask is written first, as its own object, so the image's dictionary can name it;
    // its colour space goes through the same choice.
    if (image.softMask) {
        const EncodedImage &softMask = *image.softMask;
        const int mask = m_writer.reserveObject();
        m_writer.streamObject(mask, softMask.dictionary + softMask.colourSpaceEntry(colourSpaceOf(softMask)), softMask.bytes(),
                              softMask.size());
        dictionary += "/SMask " + std::to_string(mask) + " 0 R";
    }
    const int object = m_writer.reserveObject();
    m_writer.streamObject(object, dictionary, image.bytes(), image.size());

    // Images are counted over the whole document, so Im names stay unique even though each page
    // lists only its own.
    const int number = ++m_imageCount;
    const std::string name = "Im" + std::to_string(number);
    m_pageResources += "/" + name + " " + std::to_string(object) + " 0 R";
    // Pixel units from the top left corner; PDF space grows upward from the bottom left.
    const double pageHeight = m_page.pageh * scaleY();
    const double w = record->w * scaleX(), h = record->h * scaleY();
    // For a 1000-pixel page at 72 dpi, an image at y 100 and 200 pixels high gets y = 1000 - 100 -
    // 200 = 700, its bottom edge.
    const double x = record->x * scaleX(), y = pageHeight - record->y * scaleY() - h;
    // The image's unit square onto the box, turned and mirrored as the image is shown: its
    // top row at the box's top, its right edge at the box's left (mirrored), at the box's
    // right (turned a quarter clockwise), and so on. Its samples stay as they are.
    double m[6];
    // The matrix maps image point (u, v) to (m0 u + m2 v + m4, m1 u + m3 v + m5). In case 6 the
    // top left (0, 1) lands on (x + w, y + h), the box's top right, as a quarter turn clockwise
    // puts it.
    switch (image.orientation) {
    case 2: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x + w, m[5] = y; break;
    case 3: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x + w, m[5] = y + h; break;
    case 4: m[0] = w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x, m[5] = y + h; break;
    case 5: m[0] = 0, m[1] = -h, m[2] = -w, m[3] = 0, m[4] = x + w, m[5] = y + h; break;
    case 6: m[0] = 0, m[1] = -h, m[2] = w, m[3] = 0, m[4] = x, m[5] = y + h; break;
    case 7: m[0] = 0, m[1] = h, m[2] = w, m[3] = 0, m[4] = x, m[5] = y; break;
    case 8: m[0] = 0, m[1] = h, m[2] = -w, m[3] = 0, m[4] = x + w, m[5] = y; break;
    default: m[0] = w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x, m[5] = y; break;
    }
    // q and Q keep each image's cm from reaching anything drawn after it.
    m_pageContent += "q";
    for (double v : m)
        m_pageContent += ' ' + Num(v);
    m_pageContent += " cm /" + name + " Do Q\n";
    record->imagenumber = number;
    return writeStatus();
}

int Engine::drawText(const PDFE_TextWord *words, int count)
{
    // Zero words may come with a null array.
    if (!m_pageOpen || count < 0 || (count > 0 && !words))
        return -1;
    // The text layer places words with the same scales as the images; the font resource is added
    // to the page only once some text has been added.
    const std::string text = m_textLayer.pageContent(m_writer, words, count, m_page.pagew, m_page.pageh, scaleX(), scaleY());
    m_pageContent += text;
    m_pageHasText = m_pageHasText || !text.empty();
    return 0;
}

int Engine::endPage()
{
    if (!m_pageOpen)
        return -1;
    m_pageOpen = false;
    const int content = m_writer.reserveObject();
    // Compressed: a page's text layer repeats the same operators for every word.
    const auto *plain = reinterpret_cast<const std::uint8_t *>(m_pageContent.data());
    // An empty result means compression would not help, and the content is written plain.
    const std::vector<std::uint8_t> packed = FlateCompressed(plain, m_pageContent.size());
    if (packed.empty())
        m_writer.streamObject(content, "", plain, m_pageContent.size());
    else
        m_writer.streamObject(content, "/Filter/FlateDecode", packed.data(), packed.size());
    const int page = m_writer.reserveObject();
    m_writer.beginObject(page);
    std::string dict = "<</Type/Page/Parent " + std::to_string(m_pages) + " 0 R/MediaBox[0 0 "
                       + Num(m_page.pagew * scaleX()) + " " + Num(m_page.pageh * scaleY()) + "]/Resources<<";
    if (!m_pageResources.empty())
        dict += "/XObject<<" + m_pageResources + ">>";
    if (m_pageHasText)
        dict += m_textLayer.fontResource();
    dict += ">>/Contents " + std::to_string(content) + " 0 R";
    if (m_page.rotation % 360 != 0)
        dict += "/Rotate " + std::to_string(((m_page.rotation % 360) + 360) % 360 / 90 * 90);
    // MediaBox and the image placements are already in user units, so the unit is declared only
    // when it differs from 1.
    if (m_userUnit != 1)
        dict += "/UserUnit " + Num(m_userUnit);
    m_writer.write(dict + ">>");
    m_writer.endObject();
    m_pageObjects.push_back(page);
    m_writer.startWriteback();
    return writeStatus();
}

int Engine::endDoc()
{
    // After completion, no further pages or trailer are written.
    if (!m_docOpen || m_completed)
        return -1;
    if (m_pageOpen)
        endPage();
    std::string kids;
    for (int page : m_pageObjects)
        kids += std::to_string(page) + " 0 R ";
    // The text layer finishes once every page has been ended, before the page tree and trailer.
    m_textLayer.finish(m_writer);
    m_writer.beginObject(m_pages);
    m_writer.write("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(m_pageObjects.size()) + ">>");
    m_writer.endObject();
    // The trailer names the catalog and information dictionary and carries the same identifier as
    // the metadata.
    m_writer.finish(m_catalog, m_info, HexString(m_documentId.data(), m_documentId.size()));
    m_completed = true;
    return writeStatus();
}

int Engine::writeDoc(const char *path)
{
    // Works only on a completed document, and only once; the target may differ from the path given
    // to PDFE_BEGINDOC.
    if (!m_completed || m_written || !path)
        return -1;
    if (!m_writer.close()) {
        message(-2, "cannot write " + m_outputPath + ": " + m_writer.error());
        discard();
        return -2;
    }
    if (std::rename(m_tempPath.c_str(), path) != 0) {
        // errno is saved before message, whose callback could change it.
        const int error = errno;
        message(-2, std::string("cannot replace ") + path + ": " + std::error_code(error, std::generic_category()).message());
        discard();
        return -2;
    }
    // Cleared after the rename, so discard no longer removes the finished file under its old name.
    m_tempPath.clear();
    m_written = true;
    return 0;
}

int Engine::closeDoc()
{
    discard();
    return 0;
}

void Engine::discard()
{
    // Closes the writer and deletes the temporary file unless it was renamed or never made; runs
    // on write errors, on PDFE_CLOSEDOC and from the destructor.
    m_writer.close();
    if (!m_tempPath.empty())
        std::remove(m_tempPath.c_str());
    m_tempPath.clear();
    m_docOpen = false;
    m_pageOpen = false;
}

} // namespace pdfe
