/*
 * Drives the PDF engine library through one document at a time. BeginDoc loads the library on
 * first use, creates an engine instance and sends its settings and text properties. The page calls
 * then run engine actions through act or draw, and EndDoc ends, writes, closes and finalizes the
 * instance. m_instance is non-null only while a document is open: requireDocument gates the page
 * calls on it, and endInstance finalizes it after a failure, on Abandon or on destruction. The
 * library object outlives a failed document, so images from EncodeImage can still be freed; only
 * release drops it.
 */
#include "pdfexport.h"

#include "apperror.h"
#include "folders.h"
#include "libraryfolders.h"
#include "pdfenginelibrary.h"
#include "pdfmetadata.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString TCustomPDFExport::DLLName = QStringLiteral("converter.DLL");

// The creation date is fixed when the export is made, not when BeginDoc runs, and text properties
// 2 and 3 both get it.
TCustomPDFExport::TCustomPDFExport() : m_created(PdfDateText(QDateTime::currentDateTime()))
{
}

TCustomPDFExport::~TCustomPDFExport()
{
    // Finalizes any unfinished instance, then destroys the library object.
    release();
}

QString TCustomPDFExport::LibraryPath()
{
    // For a relative name, PlatformFileName strips ".dll" case-insensitively: "converter.DLL"
    // becomes "converter.dll" on Windows, "libconverter.so" on Linux and "libconverter.dylib" on
    // macOS.
    if (QFileInfo(DLLName).isAbsolute())
        return DLLName;
    const QString fileName = TPDFEngineLibrary::PlatformFileName(DLLName);
    const QString found = FindPrivateLibrary(fileName);
    return found.isEmpty() ? AppFolders().programFolder + fileName : found;
}

void TCustomPDFExport::onMessage(void *context, int32_t, const char *message)
{
    // context is the export that passed itself to Initialize; the last message supplies the text
    // of later errors.
    static_cast<TCustomPDFExport *>(context)->m_lastMessage = QString::fromUtf8(message);
}

void TCustomPDFExport::endInstance()
{
    // Finalizing before ENDDOC and WRITEDOC have succeeded discards the document.
    if (m_instance && m_library)
        m_library->Finalize(m_instance); // an unfinished document is discarded
    m_instance = nullptr;
}

void TCustomPDFExport::release()
{
    endInstance();
    m_library.reset();
}

void TCustomPDFExport::fail(const QString &message)
{
    // The library stays loaded: images encoded for this export are still to be released.
    endInstance();
    throw AppError(message);
}

void TCustomPDFExport::act(int code, void *pointer, const char *operation)
{
    // Any non-zero result from Action counts as a failure.
    if (m_library->Action(m_instance, code, 0, pointer) != 0)
        fail(QStringLiteral("Error in %1! %2").arg(QLatin1String(operation), m_lastMessage));
}

void TCustomPDFExport::requireDocument(const char *operation) const
{
    if (!m_instance)
        throw AppError(QStringLiteral("%1 without a document").arg(QLatin1String(operation)));
}

void TCustomPDFExport::BeginDoc()
{
    // A second BeginDoc while a document is open throws and leaves the open document untouched.
    if (m_instance)
        throw AppError(QStringLiteral("Error in BeginDoc!"));
    if (!m_library)
        m_library = std::make_unique<TPDFEngineLibrary>(LibraryPath());
    m_instance = m_library->Initialize(0, 0, 0, 1, &TCustomPDFExport::onMessage, this);
    if (!m_instance)
        fail(QStringLiteral("Initialization of PDF Engine failed"));

    // Export settings: no encoding, compression done by the engine itself, no encryption,
    // default page and zoom modes, device modes with clip rectangles.
    const int integers[][2] = {{1, 0}, {2, 0}, {3, 0}, {14, 0}, {4, 0}, {6, 0}, {7, 0}, {15, 0},
                               {12, 0}, {25, 0}, {26, 32}, {27, 0}, {9, 0}, {8, 0}, {21, 0}, {10, 200}};
    for (const auto &p : integers)
        m_library->SetIProp(m_instance, p[0], p[1]);
    // Every listed property is sent, empty unless DocumentInfo sets it; DocumentInfo can also add
    // other properties.
    std::map<int, QString> texts{{1, {}}, {2, m_created}, {3, m_created}, {4, {}}, {5, {}}, {6, {}},
                                 {7, {}}, {9, {}}, {11, {}}, {10, {}}, {12, {}}, {14, {}}};
    for (const auto &[property, text] : DocumentInfo)
        texts[property] = text;
    for (const auto &[property, text] : texts)
        m_library->SetSProp(m_instance, property, reinterpret_cast<const char16_t *>(text.utf16()));

    // A copy, because Action takes a writable pointer; Filename itself stays unchanged.
    QByteArray path = Filename;
    if (m_library->Action(m_instance, PDFE_BEGINDOC, 0, path.data()) != 0)
        fail(QStringLiteral("Error in BeginDoc! %1").arg(m_lastMessage).trimmed());
}

void TCustomPDFExport::StartPage(int pagew, int pageh, int xres, int yres, int rotation)
{
    requireDocument("StartPage");
    TPDFE_InitRec page{};
    page.pagew = pagew;
    page.pageh = pageh;
    page.xres = xres;
    page.yres = yres;
    page.rotation = rotation;
    page.specialcolor = 0xFF000010u;
    m_library->InitializePage(m_instance, 0, &page);
    act(PDFE_STARTPAGE, nullptr, "StartPage");
}

void TCustomPDFExport::CloseCanvas()
{
    // Nothing is drawn on a page's canvas, so there is nothing to close.
}

int TCustomPDFExport::draw(int code, const char *operation, int x, int y, int w, int h, const void *handle)
{
    requireDocument(operation);
    TPDFE_DrawRec record{};
    record.x = x;
    record.y = y;
    record.w = w;
    record.h = h;
    // The pointer travels as a 64-bit integer. The same record serves bitmaps and encoded images,
    // and code tells the engine which one it holds.
    record.bitmap = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    // A page that cannot be drawn would be missing from a PDF reported as built.
    act(code, &record, operation);
    // The engine fills imagenumber in while it runs the action.
    return record.imagenumber;
}

int TCustomPDFExport::DrawBitmap(int x, int y, int w, int h, const PDFE_Bitmap *bitmap)
{
    return draw(PDFE_DRAWBITMAP, "DrawBitmap", x, y, w, h, bitmap);
}

void TCustomPDFExport::DrawText(const PDFE_TextWord *words, int count)
{
    requireDocument("DrawText");
    // DrawText is resolved without being required, so a library may lack it.
    if (!m_library->DrawText)
        fail(QStringLiteral("The PDF engine library cannot add text to pages."));
    if (m_library->DrawText(m_instance, words, count) != 0)
        fail(QStringLiteral("Error in DrawText! %1").arg(m_lastMessage));
}

int TCustomPDFExport::DrawImage(int x, int y, int w, int h, void *image)
{
    return draw(PDFE_DRAWIMAGE, "DrawImage", x, y, w, h, image);
}

void TCustomPDFExport::DrawStencil(const PDFE_Stencil &stencil)
{
    requireDocument("DrawStencil");
    PDFE_Stencil record = stencil;
    act(PDFE_DRAWSTENCIL, &record, "DrawStencil");
}

void *TCustomPDFExport::EncodeImage(const PDFE_Bitmap &bitmap, QString *error) const
{
    // The buffer is zeroed, so an engine that writes no reason yields an empty string.
    char reason[512] = {};
    void *image = m_library ? m_library->EncodeImage(&bitmap, reason, sizeof reason) : nullptr;
    if (!image && error)
        *error = m_library ? QString::fromUtf8(reason) : QStringLiteral("no document");
    return image;
}

void TCustomPDFExport::FreeImage(void *image) const
{
    // A null image, or an export with no library loaded, does nothing.
    if (image && m_library)
        m_library->FreeImage(image);
}

void TCustomPDFExport::Abandon()
{
    // Ends the document but keeps the library, so encoded images can still be freed.
    endInstance();
}

void TCustomPDFExport::EndPage()
{
    requireDocument("EndPage");
    act(PDFE_ENDPAGE, nullptr, "EndPage");
}

void TCustomPDFExport::EndDoc()
{
    // Without an open document, for example after Abandon or a failure, EndDoc returns at once.
    if (!m_instance)
        return;
    QByteArray path = Filename;
    // A document that could not be written is an error, not a finished build.
    act(PDFE_ENDDOC, nullptr, "EndDoc");
    // A failure in ENDDOC or WRITEDOC goes through fail, which finalizes the instance and so
    // discards the document.
    act(PDFE_WRITEDOC, path.data(), "EndDoc");
    m_library->Action(m_instance, PDFE_CLOSEDOC, 0, nullptr);
    m_library->Finalize(m_instance);
    // Cleared so that the destructor and Abandon don't finalize the instance a second time.
    m_instance = nullptr;
}
