// Pages stored as the site sent them, in the real browser against the test viewer site: the
// image file the viewer loaded, byte for byte, read from the browser's cache, in every kind a
// browser shows (JPEG, PNG, WebP, AVIF, GIF, BMP), its PDF page as the browser draws it; the
// viewer's drawing of an SVG; a canvas copy where that file cannot be had; nothing where what
// came is no usable page.
#include "MainUnit.h"
#include "chromium.h"
#include "downloadcontroller.h"
#include "engineprofile.h"
#include "formatfixtures.h"
#include "pagereport.h"
#include "pdfassembly.h"
#include "folders.h"
#include "logmemo.h"
#include "pagefile.h"
#include "pagesync.h"
#include "pdfcheck.h"
#include "testenv.h"
#include "vbooks.h"
#include "viewersite.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing page file compares unequal
// to any served file that has bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte went out; a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

using FormatFixtures::meanDifference;

// A page of a book as sites serve pictures, with an alpha channel when asked.
QImage picturePage(int seq, bool alpha = false)
{
    // Only the size of the viewer site's small page for seq is used, so each picture has the
    // dimensions of a site page; the content comes from the fixture, with seq passed on.
    const QImage page = ViewerSite::smallPage(QStringLiteral("sb.formats"), seq);
    return FormatFixtures::picture(page.width(), page.height(), seq, alpha);
}

QImage diagramPage(int colours)
{
    return FormatFixtures::diagram(colours, QSize(360, 480));
}

// The report's members other than the image.
QJsonObject reportWithoutImage(const QString &report)
{
    // An unparsable report gives an empty object, so each value read from it is empty or zero and
    // the comparisons that follow fail.
    QJsonObject object = QJsonDocument::fromJson(report.toUtf8()).object();
    object.remove(QStringLiteral("img"));
    return object;
}

} // namespace

// initTestCase registers every book once for all slots. init opens a fresh window before each
// slot, and cleanup closes it and requires the fixture's error list to be empty.
class TestSiteBytes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void siteFileIsStored_data();
    void siteFileIsStored();
    void canvasCopyWhenTheFileIsOfNoUse_data();
    void canvasCopyWhenTheFileIsOfNoUse();
    void unusableImageKeepsTheStoredPage_data();
    void unusableImageKeepsTheStoredPage();
    void wholeJpegBook();
    void everyKindIsTheSiteFile_data();
    void everyKindIsTheSiteFile();
    void svgPageIsTheViewersDrawing_data();
    void svgPageIsTheViewersDrawing();
    void bookOfEveryKindTellsHowItsPagesCome();
    void canvasFolderRebuilds();

private:
    void showPage(const QString &id, int seq);
    // The browser's own drawing of the page image on display, on white.
    QImage browserDrawing();
    // Page seq of the book's stored pages built into a PDF of its own, drawn by poppler at size.
    QImage builtPage(const QString &id, int seq, QSize size, QString *pdf = nullptr);
    // Returns false when the fixture could not capture or the result carries an error; *stored is
    // set only once the fixture's capture has run.
    bool capture(bool *stored);
    QString lastReport; // the page report of the last capture

    WindowFixture fixture;
    ViewerSite *site = nullptr;
    TMainfm *window = nullptr;
    // A reference into the fixture, so it sees each error the fixture gathers while a test runs.
    QStringList &errors = fixture.errors;
    // Holds the PDFs builtPage writes and the images taken out of PDFs; it is removed with the
    // test object.
    QTemporaryDir scratch;
};

void TestSiteBytes::initTestCase()
{
    QVERIFY(fixture.startSite());
    site = fixture.site;
    using Book = ViewerSite::Book;
    // Three JPEG pages: page 2 has a rotation and page 3 an ICC profile, matching the "Exif" and
    // "ICC_PROFILE" rows of siteFileIsStored_data.
    Book jpeg;
    jpeg.format = Book::Format::Jpeg;
    jpeg.totalSeq = 3;
    jpeg.rotatedPage = 2;
    jpeg.iccPage = 3;
    site->addBook(QStringLiteral("sb.jpeg"), jpeg);
    // A default book; its served file holds "IHDR" in the data rows, so it is served as PNG.
    Book png;
    site->addBook(QStringLiteral("sb.png"), png);
    // A copy of the JPEG book that may not be cached, which is why its row expects two requests
    // for the page image instead of one.
    Book uncached = jpeg;
    uncached.cacheable = false;
    site->addBook(QStringLiteral("sb.nostore"), uncached);
    Book webp;
    webp.format = Book::Format::WebP;
    site->addBook(QStringLiteral("sb.webp"), webp);
    Book blob;
    blob.blobImages = true;
    site->addBook(QStringLiteral("sb.blob"), blob);
    // Page 1 answers 503 here and is cut short in the next book; both rows pre-store a page and
    // expect it to stay.
    Book unavailable = jpeg;
    unavailable.faultyPage = 1;
    unavailable.fault = Book::Fault::Unavailable;
    site->addBook(QStringLiteral("sb.unavailable"), unavailable);
    Book cutOff = jpeg;
    cutOff.faultyPage = 1;
    cutOff.fault = Book::Fault::CutOff;
    site->addBook(QStringLiteral("sb.cutoff"), cutOff);
    Book scans;
    scans.format = Book::Format::Jpeg;
    scans.scan = true;
    scans.totalSeq = 3;
    site->addBook(QStringLiteral("sb.scans"), scans);
    for (int seq = 1; seq <= scans.totalSeq; ++seq)
        site->pageFile(QStringLiteral("sb.scans"), seq); // A4 scans take a while to encode
    // A book of every kind, made by the formats' own libraries: the pages of
    // everyKindIsTheSiteFile, and a whole book's run.
    using namespace FormatFixtures;
    Book kinds;
    // Files are seq 1 lossy WebP, 2 lossless WebP, 3 lossy WebP with alpha, 4 a two-frame GIF, 5
    // BMP, 6 SVG; the seq columns of everyKindIsTheSiteFile_data follow this order.
    kinds.files = {webpLossy(picturePage(1), 80), webpLossless(diagramPage(40)), webpLossy(picturePage(3, true), 80),
                   gif({diagramPage(60), diagramPage(3)}),
                   bmp(picturePage(5)), svg(300, 420, 150, 210)};
    // SVG pages sized by their view box alone, and a real one (of 700 x 700).
    Book drawings;
    // The first is 300 x 420 with a 150 x 210 view box, the second has only the view box and so is
    // 150 x 210; these are the sizes in svgPageIsTheViewersDrawing_data.
    drawings.files = {svg(300, 420, 150, 210), svg(0, 0, 150, 210), readAll(QStringLiteral(REAL_FORMATS_DIR "/svg02.svg"))};
    drawings.totalSeq = 3;
    site->addBook(QStringLiteral("sb.svg"), drawings);
    // AVIF pages become seq 7 and 8 only where the encoder is available, so the book has 8 pages,
    // or 6 without them.
    if (canEncodeAvif())
        kinds.files << avif(picturePage(7), 16) << avif(picturePage(8, true), 16);
    kinds.totalSeq = int(kinds.files.size());
    site->addBook(QStringLiteral("sb.kinds"), kinds);
    // The same files under a second id give the whole run its own page folder and its own request
    // counts, so the single captures of sb.kinds still see one request per page.
    site->addBook(QStringLiteral("sb.kindsrun"), kinds);
    // Called after every book is added.
    fixture.setUp();
}

void TestSiteBytes::init()
{
    QVERIFY(fixture.openWindow());
    window = fixture.window;
}

void TestSiteBytes::cleanup()
{
    QVERIFY(fixture.closeWindow());
    QCOMPARE(errors, QStringList());
}

void TestSiteBytes::cleanupTestCase()
{
    fixture.tearDown();
}

void TestSiteBytes::showPage(const QString &id, int seq)
{
    QVERIFY(fixture.loadAndWait(site->viewerUrl(id, seq)));
    // Waits up to 20 s for the window to take up the book whose viewer page was loaded.
    QTRY_COMPARE_WITH_TIMEOUT(window->Book->id, id, 20000);
    // The page image has come (or failed to) before the capture starts.
    QTRY_VERIFY_WITH_TIMEOUT(evaluateJavaScript(window->chm->View()->page(), QStringLiteral("document.getElementById('page').complete")).toBool(), 60000);
    window->Book->setWorking(true);
}

QImage TestSiteBytes::browserDrawing()
{
    // Draws the page image at its natural size over white and returns it as PNG, so transparent
    // parts come out white, as they do in builtPage. If the data URL cannot be decoded, the image
    // is null.
    const QString url = evaluateJavaScript(window->chm->View()->page(), QStringLiteral(
        "(function () { var img = document.getElementById('page'), c = document.createElement('canvas');"
        " c.width = img.naturalWidth; c.height = img.naturalHeight; var g = c.getContext('2d');"
        " g.fillStyle = 'white'; g.fillRect(0, 0, c.width, c.height); g.drawImage(img, 0, 0);"
        " return c.toDataURL('image/png'); })()")).toString();
    return QImage::fromData(DataUrlBytes(url));
}

QImage TestSiteBytes::builtPage(const QString &id, int seq, QSize size, QString *pdf)
{
    // First and total page are both seq, so the PDF holds just that page. It goes to a file named
    // after id and seq, so one page's PDF never overwrites another's.
    PdfBuildRequest request;
    request.pageFolder = PageFolderPath(id);
    request.firstPage = seq;
    request.totalPages = seq;
    request.ppi = 96;
    request.outputPath = scratch.filePath(QStringLiteral("%1-%2.pdf").arg(id).arg(seq));
    // A null image means not exactly one page was written or qpdf found the file faulty.
    if (AssemblePdf(request).pagesWritten != 1 || !PdfCheck::qpdfCheck(request.outputPath))
        return {};
    if (pdf)
        *pdf = request.outputPath;
    QImage drawn = PdfCheck::renderWithPoppler(request.outputPath, 1, size, request.outputPath + QStringLiteral(".drawn"));
    // Poppler's drawing is put on white in RGB32 so that it compares with browserDrawing's white
    // background.
    QImage onWhite(drawn.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, drawn);
    return onWhite;
}

bool TestSiteBytes::capture(bool *stored)
{
    CaptureResult result;
    if (!fixture.capturePage(&result, &lastReport))
        return false;
    *stored = result.stored;
    return result.error.isEmpty();
}

void TestSiteBytes::siteFileIsStored_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("seq");
    // The "not to be cached" row expects 2 because the page image cannot come from the browser's
    // cache for the capture.
    QTest::addColumn<int>("requests");  // for the page image, the viewer's own load included
    QTest::addColumn<QByteArray>("holds"); // in the served file
    QTest::newRow("jpeg") << "sb.jpeg" << 1 << 1 << QByteArray("JFIF");
    QTest::newRow("jpeg with exif orientation 6") << "sb.jpeg" << 2 << 1 << QByteArray("Exif");
    QTest::newRow("jpeg with an icc profile") << "sb.jpeg" << 3 << 1 << QByteArray("ICC_PROFILE");
    QTest::newRow("png") << "sb.png" << 1 << 1 << QByteArray("IHDR");
    QTest::newRow("not to be cached") << "sb.nostore" << 1 << 2 << QByteArray("JFIF");
    // Served only where Qt can write WebP (qt6-image-formats-plugins).
    if (QImageWriter::supportedImageFormats().contains("webp"))
        QTest::newRow("webp written by Qt") << "sb.webp" << 1 << 1 << QByteArray("WEBP");
}

void TestSiteBytes::siteFileIsStored()
{
    QFETCH(QString, id);
    QFETCH(int, seq);
    QFETCH(int, requests);
    QFETCH(QByteArray, holds);
    // Checks first that the served file really holds the marker, so each row tests the kind it
    // names.
    QVERIFY(site->pageFile(id, seq).contains(holds));
    showPage(id, seq);
    bool stored = false;
    QVERIFY(capture(&stored));
    QVERIFY(stored);
    // A stored capture moves the book's current page to seq.
    QCOMPARE(window->Book->curpage, seq);
    const QByteArray served = site->pageFile(id, seq);
    // The stored page must be the served file byte for byte, not a re-encoding.
    QCOMPARE(readAll(PageFilePath(id, seq)), served);
    const QImage shown = site->pageImage(id, seq);
    const QJsonObject report = reportWithoutImage(lastReport);
    QCOMPARE(report.value(QStringLiteral("source")).toString(), QStringLiteral("site"));
    // The reported natural size must equal the size of the image the site decoded from its own
    // page.
    QCOMPARE(report.value(QStringLiteral("naturalWidth")).toInt(), shown.width());
    QCOMPARE(report.value(QStringLiteral("naturalHeight")).toInt(), shown.height());
    // For cacheable books one request means the capture took the file from the browser's cache.
    QCOMPARE(site->hits(site->imagePath(id, seq)), requests);
    QVERIFY(errors.isEmpty());
}

void TestSiteBytes::canvasCopyWhenTheFileIsOfNoUse_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("why");
    QTest::newRow("blob: address") << "sb.blob" << "blob: address";
}

void TestSiteBytes::canvasCopyWhenTheFileIsOfNoUse()
{
    QFETCH(QString, id);
    QFETCH(QString, why);
    showPage(id, 1);
    // Waits until the image has decoded, since a canvas copy needs its pixels.
    QTRY_VERIFY_WITH_TIMEOUT(evaluateJavaScript(window->chm->View()->page(), QStringLiteral("document.getElementById('page').naturalWidth > 0")).toBool(), 20000);
    bool stored = false;
    QVERIFY(capture(&stored));
    QVERIFY(stored);
    const QJsonObject report = reportWithoutImage(lastReport);
    QCOMPARE(report.value(QStringLiteral("source")).toString(), QStringLiteral("canvas"));
    QCOMPARE(report.value(QStringLiteral("why")).toString(), why);
    // A PNG of what the viewer shows: the served file as the browser decodes it.
    const QByteArray bytes = readAll(PageFilePath(id, 1));
    // The stored file begins with the PNG signature, whatever the served file was.
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    QImage servedDecoded;
    QVERIFY(servedDecoded.loadFromData(site->pageFile(id, 1)));
    // Only the size is compared, as the canvas copy is a re-encoding of the decoded picture.
    QCOMPARE(QImage::fromData(bytes).size(), servedDecoded.size());
    QVERIFY(errors.isEmpty());
}

void TestSiteBytes::unusableImageKeepsTheStoredPage_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("answered 503") << "sb.unavailable";
    QTest::newRow("cut short") << "sb.cutoff";
}

void TestSiteBytes::unusableImageKeepsTheStoredPage()
{
    QFETCH(QString, id);
    // A page from another book is stored first, so the test can see that a failed capture leaves
    // it untouched.
    QVERIFY(QDir().mkpath(PageFolderPath(id)));
    const QByteArray earlier = site->pagePng(QStringLiteral("sb.png"), 1);
    QVERIFY(writeFile(PageFilePath(id, 1), earlier));
    showPage(id, 1);
    // Set to 0 so the check below shows a failed capture does not move the current page.
    window->Book->curpage = 0;
    // Starts true, so the !stored check proves that capture wrote false.
    bool stored = true;
    QVERIFY(capture(&stored));
    QVERIFY(!stored);
    QCOMPARE(window->Book->curpage, 0);
    QCOMPARE(readAll(PageFilePath(id, 1)), earlier);
    QVERIFY(errors.isEmpty());
}

void TestSiteBytes::wholeJpegBook()
{
    const QString id = QStringLiteral("sb.scans");
    QVERIFY2(fixture.openViewer(id, 1, 3), qPrintable(fixture.log()));
    fixture.runFast();
    // With the waits cleared and runFast, the run does not pause between pages.
    window->Controller->Settings.patience.waits.clear();
    window->downloadbtn->click();
    QVERIFY2(fixture.waitForEnd(), qPrintable(fixture.log()));

    const QStringList lines = window->Memo1->lines();
    // The line must appear exactly once and be the first line of the log.
    QCOMPARE(lines.count(QStringLiteral("pages are the site's JPEG files")), 1);
    QCOMPARE(lines.first(), QStringLiteral("pages are the site's JPEG files"));
    // One request per page image: the page script's copy came from the browser's cache.
    for (int seq = 1; seq <= 3; ++seq) {
        QCOMPARE(site->hits(site->imagePath(id, seq)), 1);
        QCOMPARE(readAll(PageFilePath(id, seq)), site->pageFile(id, seq));
    }
    // The PDF carries the site's files as they are.
    const QString pdf = AppFolders().dataFolder + id + QStringLiteral(".pdf");
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    // Images are taken out into their own scratch folder; the three pages must be three JPEG
    // streams whose bytes equal the served files.
    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, scratch.path() + QStringLiteral("/scans"));
    QCOMPARE(images.size(), 3);
    for (int i = 0; i < images.size(); ++i) {
        QCOMPARE(images[i].encoding, QStringLiteral("jpeg"));
        QCOMPARE(readAll(images[i].file), site->pageFile(id, i + 1));
    }
}

void TestSiteBytes::canvasFolderRebuilds()
{
    // Pages captured before: canvas PNGs under the page names.
    const QString id = QStringLiteral("sb.canvasfolder");
    // Only pages 1 and 2 of a three-page book are stored beforehand, as PNGs under the page file
    // names.
    QVERIFY(QDir().mkpath(PageFolderPath(id)));
    for (int seq = 1; seq <= 2; ++seq)
        QVERIFY(writeFile(PageFilePath(id, seq), site->pagePng(id, seq)));
    QVERIFY(fixture.loadAndWait(site->viewerUrl(id, 1)));
    QTRY_VERIFY_WITH_TIMEOUT(window->rebuildbtn->isVisibleTo(window), 20000);
    // The rebuild waits until the controller knows the book has 3 pages.
    QTRY_COMPARE_WITH_TIMEOUT(window->Controller->TotalPages(), 3, 20000);
    window->rebuildbtn->click();
    const QString pdf = AppFolders().dataFolder + id + QStringLiteral(".pdf");
    QTRY_VERIFY_WITH_TIMEOUT(window->Memo1->lines().contains(QStringLiteral("save pdf file ") + pdf), 60000);
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    const QList<PdfCheck::Image> images = PdfCheck::images(pdf, scratch.path() + QStringLiteral("/canvas"));
    // Only the two stored pages become PDF images; the third is left out.
    QCOMPARE(images.size(), 2);
    for (int i = 0; i < images.size(); ++i)
        QCOMPARE(QImage(images[i].file).convertToFormat(QImage::Format_RGB32),
                 site->pageImage(id, i + 1).convertToFormat(QImage::Format_RGB32));
}

void TestSiteBytes::everyKindIsTheSiteFile_data()
{
    QTest::addColumn<int>("seq");
    QTest::addColumn<QString>("way"); // how the page came, as the log tells it
    QTest::addColumn<bool>("moving");
    QTest::newRow("lossy WebP") << 1 << "site WebP lossy" << false;
    QTest::newRow("lossless WebP") << 2 << "site WebP" << false;
    QTest::newRow("lossy WebP with alpha") << 3 << "site WebP lossy" << false;
    QTest::newRow("moving GIF") << 4 << "site GIF" << true;
    QTest::newRow("BMP") << 5 << "site BMP" << false;
    // The AVIF rows exist only where initTestCase could add seq 7 and 8.
    if (FormatFixtures::canEncodeAvif()) {
        QTest::newRow("AVIF") << 7 << "site AVIF lossy" << false;
        QTest::newRow("AVIF with alpha") << 8 << "site AVIF lossy" << false;
    }
}

void TestSiteBytes::everyKindIsTheSiteFile()
{
    QFETCH(int, seq);
    QFETCH(QString, way);
    QFETCH(bool, moving);
    const QString id = QStringLiteral("sb.kinds");
    showPage(id, seq);
    QTRY_VERIFY_WITH_TIMEOUT(evaluateJavaScript(window->chm->View()->page(), QStringLiteral("document.getElementById('page').naturalWidth > 0")).toBool(), 20000);
    CaptureResult result;
    QVERIFY(fixture.capturePage(&result, &lastReport));
    // On failure the capture's fault text is printed.
    QVERIFY2(result.stored, qPrintable(result.capture.fault));
    QCOMPARE(result.capture.way, way);
    // A moving line is expected only for the GIF row.
    QCOMPARE(!result.capture.movingLine.isEmpty(), moving);
    QCOMPARE(reportWithoutImage(lastReport).value(QStringLiteral("source")).toString(), QStringLiteral("site"));
    QCOMPARE(readAll(PageFilePath(id, seq)), site->pageFile(id, seq));
    QCOMPARE(site->hits(site->imagePath(id, seq)), 1);
    // Its page in the PDF is the picture as the browser draws it (a moving one's first frame).
    const QImage shown = browserDrawing();
    QVERIFY(!shown.isNull());
    // builtPage draws the PDF page at the browser drawing's size; a mean difference of more than
    // 2.5 levels fails.
    const double difference = meanDifference(builtPage(id, seq, shown.size()), shown);
    QVERIFY2(difference <= 2.5, qPrintable(QStringLiteral("%1 levels from the browser's drawing").arg(difference)));
    QVERIFY(errors.isEmpty());
}

void TestSiteBytes::svgPageIsTheViewersDrawing_data()
{
    QTest::addColumn<int>("seq");
    QTest::addColumn<QSize>("size"); // the page's own
    QTest::newRow("width and height") << 1 << QSize(300, 420);
    QTest::newRow("view box alone") << 2 << QSize(150, 210);
    QTest::newRow("real SVG of shapes and text") << 3 << QSize(700, 700);
}

void TestSiteBytes::svgPageIsTheViewersDrawing()
{
    QFETCH(int, seq);
    QFETCH(QSize, size);
    const QString id = QStringLiteral("sb.svg");
    showPage(id, seq);
    QTRY_VERIFY_WITH_TIMEOUT(evaluateJavaScript(window->chm->View()->page(), QStringLiteral("document.getElementById('page').naturalWidth > 0")).toBool(), 20000);
    CaptureResult result;
    QVERIFY(fixture.capturePage(&result, &lastReport));
    QVERIFY2(result.stored, qPrintable(result.capture.fault));
    QCOMPARE(result.capture.wayLine, QStringLiteral("pages are the viewer's drawing of the site's SVG"));
    const QJsonObject report = reportWithoutImage(lastReport);
    QCOMPARE(report.value(QStringLiteral("source")).toString(), QStringLiteral("drawing"));
    // The report says the SVG was drawn at a scale of 2.
    QCOMPARE(report.value(QStringLiteral("scale")).toDouble(), 2.0);
    // Drawn at twice its size, and stored saying so: the page is the SVG's own size.
    const QImage stored = QImage::fromData(readAll(PageFilePath(id, seq)));
    // For example, the 150 x 210 view box page is stored as 300 x 420.
    QCOMPARE(stored.size(), size * 2);
    // The browser's drawing of the picture at its natural size, beside the stored one made
    // as small.
    const QImage shown = browserDrawing();
    // The pixel comparison runs only when the browser drew the picture at the page's own size;
    // otherwise only the PDF checks below apply.
    if (shown.size() == size) {
        // The stored drawing is scaled down to the page's size so it lines up with the browser's
        // drawing pixel for pixel.
        const double difference = meanDifference(stored.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), shown);
        QVERIFY2(difference <= 2.5, qPrintable(QStringLiteral("%1 levels from the browser's drawing").arg(difference)));
    }
    QString pdf;
    QVERIFY(!builtPage(id, seq, stored.size(), &pdf).isNull());
    const QList<QSizeF> sizes = PdfCheck::pageSizes(pdf);
    QCOMPARE(sizes.size(), 1);
    // Points per screen pixel: at 96 pixels per inch it is 0.75, so a 300 x 420 page should be 225
    // x 315 pt.
    const double points = 72.0 / ScreenPixelsPerInch();
    // Each side of the PDF page may be off by less than 1 pt.
    QVERIFY(std::abs(sizes.first().width() - size.width() * points) < 1 && std::abs(sizes.first().height() - size.height() * points) < 1);
    QVERIFY(errors.isEmpty());
}

void TestSiteBytes::bookOfEveryKindTellsHowItsPagesCome()
{
    const QString id = QStringLiteral("sb.kindsrun");
    // An empty page 7 means no AVIF was added, so the book has 6 pages; otherwise it has 8.
    const int total = int(site->pageFile(id, 7).isEmpty() ? 6 : 8);
    QVERIFY2(fixture.openViewer(id, 1, total), qPrintable(fixture.log()));
    fixture.runFast();
    window->Controller->Settings.patience.waits.clear();
    window->downloadbtn->click();
    QVERIFY2(fixture.waitForEnd(), qPrintable(fixture.log()));
    const QStringList lines = window->Memo1->lines();
    // Once a book each way pages came, and once that a moving picture's first frame is one.
    QStringList told = {QStringLiteral("pages are the site's WebP files, in the PDF as JPEG"),
                        QStringLiteral("pages are the site's WebP files, in the PDF without loss"),
                        QStringLiteral("pages are the site's GIF files, in the PDF without loss"),
                        QStringLiteral("page 4 is a moving GIF: its first frame is the page"),
                        QStringLiteral("pages are the site's BMP files, in the PDF without loss"),
                        QStringLiteral("pages are the viewer's drawing of the site's SVG")};
    // The AVIF line is expected only when the book has 8 pages.
    if (total == 8)
        told << QStringLiteral("pages are the site's AVIF files, in the PDF as JPEG");
    for (const QString &line : told)
        QVERIFY2(lines.count(line) == 1, qPrintable(line + QStringLiteral(" | ") + fixture.log()));
    // Only the GIF's line may mention a moving picture.
    QCOMPARE(lines.filter(QStringLiteral("moving")).size(), 1);
    const QString pdf = AppFolders().dataFolder + id + QStringLiteral(".pdf");
    QVERIFY2(lines.contains(QStringLiteral("save pdf file ") + pdf), qPrintable(fixture.log()));
    // The saved PDF must have one page for every page of the book.
    QCOMPARE(PdfCheck::pageSizes(pdf).size(), total);
}

QM_TEST_MAIN_WITH(TestSiteBytes, PrepareEngineProcess())
#include "tst_sitebytes.moc"
