// formats_bench [pages [KEEP]] | hostile FOLDER
// pages: A4 pages at 300 dpi (a grainy colour scan and a clean printed page with a picture)
// served as lossy WebP (quality 75 and 90), AVIF and lossless WebP, each built into a PDF page
// by the build (the served files kept in folder KEEP when given): the site's bytes, the PDF's, their ratio, the mean absolute difference of the
// page (its JPEG as libjpeg reads it, or its pixels) from the format library's own decoding of
// the file (what the browser draws), and the build's time for the page.
// hostile: writes files under 1 MB that claim the most a page may be (blank pages of 100
// megapixels and the like) into FOLDER, for pagecheck_bench's time and /usr/bin/time's peak
// memory.
#include "folders.h"
#include "formatfixtures.h"
#include "pagebitmap.h"
#include "pdfassembly.h"
#include "viewersite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <cstdio>
#include <jpeglib.h>

namespace {

QTextStream out(stdout);

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A clean printed page: tinted paper, lines of text, a picture with gradients.
QImage printedPage()
{
    QImage image(2480, 3508, QImage::Format_RGB32);
    image.fill(QColor(247, 243, 232));
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(42);
    p.setFont(font);
    p.setPen(QColor(25, 22, 20));
    for (int line = 0; line < 50; ++line) {
        if (line >= 14 && line < 30)
            continue;
        p.drawText(250, 300 + line * 60, ViewerSite::textPageWords(line).join(QLatin1Char(' ')).repeated(2));
    }
    QLinearGradient sky(0, 1150, 0, 2000);
    sky.setColorAt(0, QColor(90, 130, 190));
    sky.setColorAt(1, QColor(230, 200, 150));
    p.fillRect(QRect(250, 1150, 1980, 850), sky);
    p.setBrush(QColor(60, 90, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(600, 1600, 1200, 700));
    return image;
}

// The page as a reader draws it: its JPEG read by libjpeg, or its pixels; on white.
QImage pageDrawing(const PageBitmap &bitmap)
{
    if (!bitmap.jpeg.isEmpty()) {
        QImage image(bitmap.width, bitmap.height, QImage::Format_RGB888);
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr errors{};
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bitmap.jpeg.constData()), (unsigned long)bitmap.jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        if (bitmap.jpegAlpha) {
            QImage withAlpha = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < bitmap.height; ++y)
                for (int x = 0; x < bitmap.width; ++x)
                    withAlpha.setPixel(x, y, (withAlpha.pixel(x, y) & 0xFFFFFF) | (uint(bitmap.jpegAlpha.get()[y * bitmap.jpegAlphaBytesPerRow + x]) << 24));
            return withAlpha;
        }
        return image;
    }
    if (bitmap.format == PDFE_RGB8)
        return QImage(bitmap.pixels.get(), bitmap.width, bitmap.height, bitmap.bytesPerRow, QImage::Format_RGB888).copy();
    if (bitmap.format == PDFE_RGBA8)
        return QImage(bitmap.pixels.get(), bitmap.width, bitmap.height, bitmap.bytesPerRow, QImage::Format_RGBA8888).copy();
    return {};
}

int pages(const QString &keep)
{
    using namespace FormatFixtures;
    QTemporaryDir folder;
    const QImage scan = ViewerSite::scanPage(QStringLiteral("bench"), 1), printed = printedPage();
    struct Case { QString name; QByteArray file; };
    QList<Case> cases;
    for (const auto &[pageName, page] : {std::pair(QStringLiteral("grainy scan"), scan), std::pair(QStringLiteral("printed page"), printed)}) {
        cases << Case{pageName + QStringLiteral(", lossy WebP q75"), webpLossy(page, 75)}
              << Case{pageName + QStringLiteral(", lossy WebP q90"), webpLossy(page, 90)};
        if (canEncodeAvif())
            cases << Case{pageName + QStringLiteral(", AVIF q30"), avif(page, 30)};
    }
    cases << Case{QStringLiteral("printed page, lossless WebP"), webpLossless(printed)};
    double worstRatio = 0, worstDifference = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QString pageFolder = folder.path() + QLatin1Char('/') + QString::number(i) + QLatin1Char('/');
        QDir().mkpath(pageFolder);
        write(pageFolder + QStringLiteral("0001.jpg"), c.file);
        if (!keep.isEmpty() && QDir().mkpath(keep))
            write(keep + QLatin1Char('/') + c.name.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"))
                      + (c.file.startsWith("RIFF") ? QStringLiteral(".webp") : QStringLiteral(".avif")), c.file);
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<PageBitmap> bitmap = LoadPageBitmap(pageFolder + QStringLiteral("0001.jpg"));
        const qint64 buildMs = timer.elapsed();
        PdfBuildRequest request;
        request.pageFolder = pageFolder;
        request.totalPages = 1;
        request.outputPath = pageFolder + QStringLiteral("page.pdf");
        AssemblePdf(request);
        const qint64 pdfBytes = QFileInfo(request.outputPath).size();
        const double ratio = double(pdfBytes) / double(c.file.size());
        const double difference = FormatFixtures::meanDifference(pageDrawing(*bitmap), FormatFixtures::decoded(c.file));
        worstRatio = std::max(worstRatio, ratio);
        worstDifference = std::max(worstDifference, difference);
        out << QStringLiteral("%1: served %2 bytes, PDF %3 bytes (%4 x), %5 levels from the library's decoding, page read and encoded in %6 ms\n")
                   .arg(c.name).arg(c.file.size()).arg(pdfBytes).arg(ratio, 0, 'f', 2).arg(difference, 0, 'f', 2).arg(buildMs);
        out.flush();
    }
    out << QStringLiteral("formats_bench: pages=%1 max_pdf_per_served=%2 max_difference=%3\n")
               .arg(cases.size()).arg(worstRatio, 0, 'f', 2).arg(worstDifference, 0, 'f', 2);
    return 0;
}

int hostile(const QString &folder)
{
    using namespace FormatFixtures;
    QDir().mkpath(folder);
    QImage blank(10000, 10000, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage half(6000, 6000, QImage::Format_RGB32);
    half.fill(Qt::white);
    QList<std::pair<QString, QByteArray>> files = {{QStringLiteral("webp-lossy-100mp.webp"), webpLossy(blank, 10)},
                                                   {QStringLiteral("webp-lossless-100mp.webp"), webpLossless(blank)},
                                                   {QStringLiteral("webp-lossless-36mp.webp"), webpLossless(half)}};
    if (canEncodeAvif())
        files << std::pair(QStringLiteral("avif-100mp.avif"), avif(blank, 63)) << std::pair(QStringLiteral("avif-36mp.avif"), avif(half, 63));
    QImage indexed(10000, 10000, QImage::Format_Indexed8);
    indexed.setColorCount(2);
    indexed.setColor(0, qRgb(255, 255, 255));
    indexed.setColor(1, qRgb(0, 0, 0));
    indexed.fill(0);
    files << std::pair(QStringLiteral("gif-100mp.gif"), gif({indexed}));
    // A BMP of RLE8 runs: 10000 x 10000 pixels in runs of 255.
    QByteArray rle;
    for (int y = 0; y < 10000; ++y) {
        for (int x = 0; x < 10000; x += 255)
            rle += char(std::min(255, 10000 - x)) + QByteArray(1, '\1');
        rle += QByteArray("\0\0", 2);
    }
    rle += QByteArray("\0\1", 2);
    QByteArray bmp(14 + 40 + 8, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size() + rle.size()), bmp.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(10000, bmp.data() + 18);
    qToLittleEndian<qint32>(10000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(8, bmp.data() + 28);
    qToLittleEndian<quint32>(1, bmp.data() + 30);
    qToLittleEndian<quint32>(2, bmp.data() + 46);
    bmp[58] = char(0xFF), bmp[59] = char(0xFF), bmp[60] = char(0xFF);
    files << std::pair(QStringLiteral("bmp-rle8-100mp.bmp"), bmp + rle);
    for (const auto &[name, bytes] : files) {
        write(folder + QLatin1Char('/') + name, bytes);
        out << QStringLiteral("%1: %2 bytes\n").arg(name).arg(bytes.size());
    }
    out << QStringLiteral("formats_bench: hostile=%1\n").arg(files.size());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv); // fonts for the printed page
    SetupFolders();
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("hostile") && arguments.size() == 2)
        return hostile(arguments[1]);
    if (arguments.isEmpty() || arguments.value(0) == QLatin1String("pages"))
        return pages(arguments.value(1));
    std::fprintf(stderr, "usage: formats_bench [pages [KEEP]] | hostile FOLDER\n");
    return 2;
}
