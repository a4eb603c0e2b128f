#include "capturedpage.h"

#include "apperror.h"
#include "bookidentity.h"
#include "pagereport.h"
#include "protocoltext.h"
#include "vbooks.h"

#include "drawnpage.h"
#include "pdfassembly.h"

#include <QUrl>

namespace {

// How the PDF holds pages of this kind: JPEG and PNG files as they are; lossy pictures as
// JPEGs; the other lossless ones as their pixels.
QString inThePdf(const PageImageInfo &info)
{
    if (info.kind == PageImageInfo::Kind::Jpeg || info.kind == PageImageInfo::Kind::Png)
        return {};
    return info.lossy ? QStringLiteral(", in the PDF as JPEG") : QStringLiteral(", in the PDF without loss");
}

} // namespace

CapturedPage StoreCapturedPage(TvBookobj &book, const PageReport &report, int lastPage)
{
    CapturedPage page;
    // A number the book does not have would name a file of no page ("0000.jpg", "-2147483648.jpg").
    const int highest = lastPage > 0 ? qMin(lastPage, MaxBookPages) : MaxBookPages;
    int number = 0;
    if (!TryStrToInt(report.currpage, &number) || number < 1 || number > highest) {
        page.fault = QStringLiteral("the viewer reports page \"%1\", which the book does not have").arg(report.currpage.left(40));
        return page;
    }
    PageImageInfo info;
    page.fault = PageReportFault(report, info);
    if (!page.fault.isEmpty())
        return page;
    const bool drawing = report.source == QLatin1String("drawing");
    // A drawing of a vector page at a multiple of the screen's pixels: its file says so.
    book.StorePage(report.currpage, drawing && report.scale > 0 && info.kind == PageImageInfo::Kind::Png
                                        ? WithPngResolution(report.bytes, report.scale * ScreenPixelsPerInch())
                                        : report.bytes);
    page.stored = true;
    page.page = book.curpage;
    const QString format = PageKindName(info.kind);
    const QString kind = format + (info.lossy ? QStringLiteral(" lossy") : QString());
    if (info.animated)
        page.movingLine = QStringLiteral("page %1 is a moving %2: its first frame is the page").arg(book.curpage).arg(format);
    if (report.source == QLatin1String("site")) {
        page.way = QStringLiteral("site ") + kind;
        page.wayLine = QStringLiteral("pages are the site's %1 files%2").arg(format, inThePdf(info));
    } else if (report.source == QLatin1String("browser")) {
        page.way = QStringLiteral("browser ") + kind;
        page.wayLine = QStringLiteral("pages are the site's %1 files, downloaded by the browser from %2%3")
                           .arg(format, QUrl(report.src).host(), inThePdf(info));
    } else if (drawing) {
        const QString what = report.why.isEmpty() ? QStringLiteral("image") : report.why;
        page.way = QStringLiteral("drawing ") + what;
        page.wayLine = QStringLiteral("pages are the viewer's drawing of the site's %1").arg(what);
    } else if (report.source == QLatin1String("canvas")) {
        const QString why = report.why.isEmpty() ? QStringLiteral("the file could not be read") : report.why;
        page.way = QStringLiteral("canvas ") + why;
        page.wayLine = QStringLiteral("page %1: canvas copy (%2)").arg(book.curpage).arg(why);
    }
    return page;
}
