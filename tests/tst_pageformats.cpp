// Page files of the other kinds a browser shows (WebP, AVIF, GIF, BMP): real files from image
// libraries' test folders, each checked against Chromium's own drawing of it, and files the
// tests make with the formats' own libraries; how they go into the PDF; files damaged, cut
// short or claiming more than they could hold, refused by the check and the build alike.
#include "folders.h"
#include "formatfixtures.h"
#include "pagebitmap.h"
#include "pageimage.h"
#include "pdfassembly.h"
#include "pdfcheck.h"
#include "testenv.h"
#include "viewersite.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using FormatFixtures::meanDifference;

QImage samplePage(int width = 320, int height = 240, bool alpha = false)
{
    return FormatFixtures::picture(width, height, 3, alpha);
}

QImage fewColours(int colours)
{
    return FormatFixtures::diagram(colours);
}

} // namespace

class TestPageFormats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SetupFolders(); }
    void realFiles_data();
    void realFiles();
    void madeFiles_data();
    void madeFiles();
    void a4Scans_data();
    void a4Scans();
    void refused_data();
    void refused();
    void mutatedFilesAreReadOrRefused();

private:
    // The one-page PDF the build makes of the file, with what pdfimages finds in it.
    QString buildPage(const QByteArray &file, const QString &name, QList<PdfCheck::Image> *images = nullptr);
    QTemporaryDir scratch;
};

QString TestPageFormats::buildPage(const QByteArray &file, const QString &name, QList<PdfCheck::Image> *images)
{
    const QString folder = scratch.filePath(name) + QLatin1Char('/');
    QDir().mkpath(folder);
    QFile page(folder + QStringLiteral("0001.jpg"));
    if (!page.open(QIODevice::WriteOnly) || page.write(file) != file.size())
        return {};
    page.close();
    PdfBuildRequest request;
    request.pageFolder = folder;
    request.totalPages = 1;
    request.outputPath = folder + QStringLiteral("page.pdf");
    const PdfBuildResult result = AssemblePdf(request);
    if (result.pagesWritten != 1 || !PdfCheck::qpdfCheck(request.outputPath))
        return {};
    if (images)
        *images = PdfCheck::images(request.outputPath, folder + QStringLiteral("images"));
    return request.outputPath;
}

void TestPageFormats::realFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lossy");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<QString>("encoding"); // of the page's picture in the PDF
    using Kind = PageImageInfo::Kind;
    QTest::newRow("lossy WebP") << "webp01.webp" << int(Kind::WebP) << true << false << "jpeg";
    QTest::newRow("lossy WebP with EXIF and XMP") << "webp07.webp" << int(Kind::WebP) << true << false << "jpeg";
    QTest::newRow("lossy WebP with a colour profile") << "webp08.webp" << int(Kind::WebP) << true << false << "jpeg";
    // Browsers do not turn a WebP by its EXIF orientation, and neither does the page.
    QTest::newRow("lossy WebP with EXIF orientation 6") << "webp09.webp" << int(Kind::WebP) << true << false << "jpeg";
    QTest::newRow("lossy WebP with alpha") << "webp10.webp" << int(Kind::WebP) << true << false << "jpeg";
    QTest::newRow("lossless WebP") << "webp15.webp" << int(Kind::WebP) << false << false << "image";
    QTest::newRow("AVIF with a colour profile") << "avif13.avif" << int(Kind::Avif) << true << false << "jpeg";
    QTest::newRow("AVIF in BT.2020") << "avif14.avif" << int(Kind::Avif) << true << false << "jpeg";
    QTest::newRow("moving AVIF") << "avif17.avif" << int(Kind::Avif) << true << true << "jpeg";
    QTest::newRow("GIF with transparency") << "gif01.gif" << int(Kind::Gif) << false << false << "image";
    QTest::newRow("moving GIF with local palettes") << "gif07.gif" << int(Kind::Gif) << false << true << "image";
    QTest::newRow("BMP of RLE4") << "bmp04.bmp" << int(Kind::Bmp) << false << false << "image";
    // The pixels the compressed rows skip are black, as browsers show them.
    QTest::newRow("BMP of RLE8 with skipped pixels") << "bmp12.bmp" << int(Kind::Bmp) << false << false << "image";
}

void TestPageFormats::realFiles()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, lossy);
    QFETCH(bool, moving);
    QFETCH(QString, encoding);
    const QByteArray file = readAll(QStringLiteral(REAL_FORMATS_DIR "/") + name);
    const QImage browser(QStringLiteral(REAL_FORMATS_DIR "/browser/") + QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
    QVERIFY(!file.isEmpty() && !browser.isNull());
    for (PageReading reading : {PageReading::Whole, PageReading::Headers}) {
        const PageImageInfo info = InspectPageImage(file, reading);
        QVERIFY2(info.usable(), qPrintable(info.reason));
        QCOMPARE(int(info.kind), kind);
        QCOMPARE(QSize(info.displayedWidth(), info.displayedHeight()), browser.size());
        QCOMPARE(info.lossy, lossy);
        QCOMPARE(info.animated, moving);
    }
    QList<PdfCheck::Image> images;
    const QString pdf = buildPage(file, QFileInfo(name).completeBaseName(), &images);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(!images.isEmpty());
    QCOMPARE(images.first().encoding, encoding);
    // The page is the picture as the browser draws it, within 2.5 levels on average.
    const QImage drawn = PdfCheck::renderWithPoppler(pdf, 1, browser.size(), scratch.filePath(name + QStringLiteral(".drawn")));
    const double difference = meanDifference(drawn, browser);
    QVERIFY2(difference <= 2.5, qPrintable(QStringLiteral("%1 levels from the browser's drawing").arg(difference)));
    // However the page is held (a JPEG with a soft mask, a palette, converted colours), the
    // PDF keeps the rules of an archival one.
    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(pdf);
    QVERIFY2(pdfa.read && pdfa.faults.isEmpty(), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
}

void TestPageFormats::madeFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("shown");        // the picture as shown
    QTest::addColumn<QString>("encoding");    // of the page's picture in the PDF
    QTest::addColumn<QString>("colour");      // its colour space as pdfimages names it
    QTest::addColumn<bool>("softMask");
    QTest::addColumn<double>("tolerance");    // mean difference of the drawn page from shown
    using namespace FormatFixtures;
    const QImage page = samplePage(), clear = samplePage(320, 240, true);
    QTest::newRow("lossy WebP") << webpLossy(page, 80) << page << "jpeg" << "rgb" << false << 4.0;
    QTest::newRow("lossy WebP with alpha") << webpLossy(clear, 80) << clear << "jpeg" << "rgb" << true << 4.0;
    QTest::newRow("lossless WebP of 200 colours") << webpLossless(fewColours(200)) << fewColours(200) << "image" << "index" << false << 0.0;
    QTest::newRow("lossless WebP of 2 colours") << webpLossless(fewColours(2)) << fewColours(2) << "image" << "index" << false << 0.0;
    QTest::newRow("lossless WebP of many colours") << webpLossless(page) << page << "image" << "rgb" << false << 0.0;
    QTest::newRow("lossless WebP with alpha") << webpLossless(clear) << clear << "image" << "rgb" << true << 0.0;
    if (canEncodeAvif()) {
        QTest::newRow("AVIF") << avif(page, 10) << page << "jpeg" << "rgb" << false << 4.0;
        QTest::newRow("AVIF with alpha") << avif(clear, 10) << clear << "jpeg" << "rgb" << true << 4.0;
        // Stored a quarter turn the other way; its rotation box turns it back.
        QTest::newRow("AVIF turned by its rotation box") << avif(page, 10, 1) << page << "jpeg" << "rgb" << false << 4.0;
    }
    QTest::newRow("GIF") << gif({fewColours(60)}) << fewColours(60) << "image" << "index" << false << 0.0;
    QTest::newRow("interlaced GIF") << gif({fewColours(60)}, true) << fewColours(60) << "image" << "index" << false << 0.0;
    QTest::newRow("moving GIF: its first frame") << gif({fewColours(60), fewColours(5)}) << fewColours(60) << "image" << "index" << false << 0.0;
    QTest::newRow("BMP of 24 bits") << bmp(page) << page << "image" << "rgb" << false << 0.0;
    QTest::newRow("BMP of a palette") << bmp(fewColours(40)) << fewColours(40) << "image" << "index" << false << 0.0;
}

void TestPageFormats::madeFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, shown);
    QFETCH(QString, encoding);
    QFETCH(QString, colour);
    QFETCH(bool, softMask);
    QFETCH(double, tolerance);
    QVERIFY(file.size() >= MinPageFileSize);
    const PageImageInfo info = InspectPageImage(file);
    QVERIFY2(info.usable(), qPrintable(info.reason));
    QCOMPARE(QSize(info.displayedWidth(), info.displayedHeight()), shown.size());
    QList<PdfCheck::Image> images;
    const QString pdf = buildPage(file, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')), &images);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(images.size(), softMask ? 2 : 1);
    QCOMPARE(images.first().encoding, encoding);
    QCOMPARE(images.first().color, colour);
    if (softMask)
        QCOMPARE(images.last().type, QStringLiteral("smask"));
    const QImage drawn = PdfCheck::renderWithPoppler(pdf, 1, shown.size(), pdf + QStringLiteral(".drawn"));
    const double difference = meanDifference(drawn, shown);
    QVERIFY2(difference <= tolerance + 0.01, qPrintable(QStringLiteral("%1 levels from the picture").arg(difference)));
}

void TestPageFormats::a4Scans_data()
{
    QTest::addColumn<QByteArray>("file");
    const QImage scan = ViewerSite::scanPage(QStringLiteral("formats"), 1);
    QTest::newRow("lossy WebP") << FormatFixtures::webpLossy(scan, 75);
    if (FormatFixtures::canEncodeAvif())
        QTest::newRow("AVIF") << FormatFixtures::avif(scan, 30);
}

void TestPageFormats::a4Scans()
{
    // A colour scan of an A4 page at 300 dpi, with grain, as a site serves it: its page is a
    // JPEG within a level or two of the picture the format's library decodes.
    QFETCH(QByteArray, file);
    const PageImageInfo info = InspectPageImage(file);
    QVERIFY2(info.usable(), qPrintable(info.reason));
    QCOMPARE(QSize(info.width, info.height), QSize(2480, 3508));
    QList<PdfCheck::Image> images;
    const QString pdf = buildPage(file, QStringLiteral("a4-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')), &images);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(images.size(), 1);
    QCOMPARE(images.first().encoding, QStringLiteral("jpeg"));
    const double difference = meanDifference(QImage(images.first().file), FormatFixtures::decoded(file));
    QVERIFY2(difference <= 2.5, qPrintable(QStringLiteral("%1 levels from the decoded picture").arg(difference)));
}

void TestPageFormats::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");  // the refusal holds this
    QTest::addColumn<bool>("headersSee"); // the headers alone show it
    using namespace FormatFixtures;
    const QImage page = samplePage();
    const QByteArray lossy = webpLossy(page, 80), lossless = webpLossless(fewColours(200));
    QTest::newRow("WebP cut short") << lossy.left(lossy.size() * 2 / 3) << "cut short" << true;
    QByteArray damaged = lossy;
    for (qsizetype i = 60; i < damaged.size() - 20; i += 7)
        damaged[i] = char(damaged[i] ^ 0x5A);
    QTest::newRow("WebP with damaged picture data") << damaged << "WebP image" << false;
    // A picture of 16000 x 16000, as its frame header says: more than a page can be.
    QByteArray large = lossy;
    QCOMPARE(large.mid(12, 4), QByteArray("VP8 "));
    qToLittleEndian<quint16>(16000, large.data() + 26);
    qToLittleEndian<quint16>(16000, large.data() + 28);
    QTest::newRow("WebP larger than a page") << large << "larger than a book page" << true;
    // A blank lossless page of 8000 x 8000 in a few kilobytes: more than its file can hold.
    QImage blank(8000, 8000, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QTest::newRow("lossless WebP of 64 blank megapixels") << webpLossless(blank) << "more than the" << true;
    QTest::newRow("lossless WebP cut short") << lossless.chopped(30) << "cut short" << true;
    if (canEncodeAvif()) {
        const QByteArray picture = avif(page, 20);
        QTest::newRow("AVIF cut short") << picture.left(picture.size() / 2) << "AVIF" << true;
    }
    const QByteArray animated = gif({fewColours(60), fewColours(5)});
    QTest::newRow("GIF cut short in its first picture") << animated.left(300) << "cut short" << true;
    QByteArray screen = gif({fewColours(60)});
    qToLittleEndian<quint16>(60000, screen.data() + 6);
    qToLittleEndian<quint16>(60000, screen.data() + 8);
    QTest::newRow("GIF screen larger than a page") << screen << "larger than a book page" << true;
    QByteArray bitmap = bmp(page);
    QTest::newRow("BMP cut short") << bitmap.chopped(500) << "cut short" << true;
    qToLittleEndian<qint32>(30000, bitmap.data() + 18);
    qToLittleEndian<qint32>(30000, bitmap.data() + 22);
    QTest::newRow("BMP larger than a page") << bitmap << "larger than a book page" << true;
    QByteArray rle = readAll(QStringLiteral(REAL_FORMATS_DIR "/bmp12.bmp"));
    QTest::newRow("BMP of RLE8 cut short") << rle.left(rle.size() - 2000) << "cut short" << false;
    QTest::newRow("SVG") << svg(300, 200, 300, 200) << "neither a PNG nor a JPEG" << true;
}

void TestPageFormats::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QFETCH(bool, headersSee);
    QVERIFY(file.size() >= MinPageFileSize);
    const PageImageInfo whole = InspectPageImage(file);
    QVERIFY(!whole.usable());
    QVERIFY2(whole.reason.contains(reason), qPrintable(whole.reason));
    QCOMPARE(!InspectPageImage(file, PageReading::Headers).usable(), headersSee);
    // The build refuses it for the same reason, naming the file.
    try {
        DecodePageBitmap(file, QStringLiteral("0001.jpg"), {});
        QFAIL("the build took it");
    } catch (const PageFileUnreadable &e) {
        QCOMPARE(e.reason(), whole.reason);
    }
}

void TestPageFormats::mutatedFilesAreReadOrRefused()
{
    // Every file the check takes, the build reads; neither ever fails otherwise (the
    // sanitizer build watches their memory).
    using namespace FormatFixtures;
    const QImage page = samplePage(96, 64), clear = samplePage(96, 64, true);
    QList<QByteArray> files = {webpLossy(page, 70), webpLossy(clear, 70), webpLossless(fewColours(30)), gif({fewColours(30), fewColours(4)}, true),
                               bmp(page), bmp(fewColours(20)), readAll(QStringLiteral(REAL_FORMATS_DIR "/bmp12.bmp"))};
    if (canEncodeAvif())
        files << avif(clear, 30);
    QRandomGenerator random(28);
    int taken = 0, refused = 0;
    for (const QByteArray &original : files) {
        for (int round = 0; round < 50; ++round) {
            QByteArray file = original;
            const int changes = 1 + int(random.bounded(6));
            for (int i = 0; i < changes; ++i)
                file[random.bounded(int(file.size()))] = char(random.bounded(256));
            if (round % 8 == 0)
                file.truncate(qMax<qsizetype>(MinPageFileSize, random.bounded(int(file.size()))));
            const PageImageInfo info = InspectPageImage(file);
            if (!info.usable()) {
                ++refused;
                continue;
            }
            ++taken;
            try {
                const std::unique_ptr<PageBitmap> bitmap = DecodePageBitmap(file, QStringLiteral("0001.jpg"), {});
                QCOMPARE(bitmap->width, info.width);
                QCOMPARE(bitmap->height, info.height);
            } catch (const PageFileUnreadable &e) {
                QFAIL(qPrintable(QStringLiteral("the check took a file the build refuses: ") + e.reason()));
            }
        }
    }
    QVERIFY(taken > 0 && refused > 0);
}

QM_TEST_MAIN(TestPageFormats)
#include "tst_pageformats.moc"
