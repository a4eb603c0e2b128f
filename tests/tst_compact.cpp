// Compact PDFs: pages split into their text (JBIG2 stencil masks at the scan's resolution), a
// background of about 100 dpi and their pictures, on A4 300-dpi scans made from a real text
// (tests/data/booktext) and real scans (tests/data/realscans); read back by poppler, MuPDF,
// jbig2dec and the program's text recognition (Tesseract).
#include "compactform.h"
#include "compactmaker.h"
#include "folders.h"
#include "ocrrecognizer.h"
#include "ocrstore.h"
#include "pagefixtures.h"
#include "pagecompaction.h"
#include "pagefile.h"
#include "pdfassembly.h"
#include "pdfcheck.h"
#include "pdfenginelibrary.h"
#include "pdfexport.h"
#include "scanpages.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString BookText = QStringLiteral(TEST_DATA_DIR "/booktext/austen_pride_ch1.txt");
const QString RealScans = QStringLiteral(TEST_DATA_DIR "/realscans/");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PdfBuildResult build(const QString &folder, int pages, const QString &output, bool compact, const QString &language = {})
{
    PdfBuildRequest request;
    request.pageFolder = folder;
    request.totalPages = pages;
    request.outputPath = output;
    request.ppi = 96;
    request.compact = compact;
    request.ocrLanguage = language;
    return AssemblePdf(request);
}

// A part of a page (its pixels at 300 dpi) drawn by poppler, in gray.
QImage renderPart(const QString &pdf, int page, const QRect &part, const QString &stem)
{
    PdfCheck::run(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                   QString::number(page), QStringLiteral("-x"), QString::number(part.x()), QStringLiteral("-y"),
                   QString::number(part.y()), QStringLiteral("-W"), QString::number(part.width()), QStringLiteral("-H"),
                   QString::number(part.height()), QStringLiteral("-gray"), QStringLiteral("-singlefile"), pdf, stem});
    return QImage(stem + QStringLiteral(".pgm"));
}

QStringList wordsOf(const OcrPage &page)
{
    QStringList words;
    for (const OcrWord &word : page.words)
        words << word.text;
    return words;
}

// The images of a PDF as pdfimages lists them: type, encoding and resolution, a line each.
QStringList imageList(const QString &pdf)
{
    const QStringList lines = PdfCheck::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    QStringList images;
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() >= 14)
            images << QStringLiteral("%1 %2 %3").arg(f.at(2), f.at(8), f.at(12));
    }
    return images;
}

} // namespace

class TestCompact : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textPagesSplitKeepTheirWords_data();
    void textPagesSplitKeepTheirWords();
    void masksDecodeAsWritten();
    void pagesThatStayTheirFile_data();
    void pagesThatStayTheirFile();
    void keptFormIsUsedAndRenewed();
    void rebuildGivesEitherPdf();
    void textLayerLiesAlike();
    void formsMadeDuringCapture();

private:
    std::unique_ptr<TPDFEngineLibrary> m_library;
    QStringList m_text;
};

void TestCompact::initTestCase()
{
    SetupFolders();
    TCustomPDFExport::DLLName = QStringLiteral("converter.dll");
    LimitOcrThreads();
    m_library = std::make_unique<TPDFEngineLibrary>(TCustomPDFExport::LibraryPath());
    m_text = TextWords(BookText);
    QVERIFY(m_text.size() > 500);
}

void TestCompact::textPagesSplitKeepTheirWords_data()
{
    QTest::addColumn<bool>("colour");
    QTest::addColumn<int>("picture");
    QTest::newRow("colour page, red heading, photograph and caption") << true << int(ScanPageSpec::Photograph);
    QTest::newRow("gray page, engraving and caption") << false << int(ScanPageSpec::Engraving);
}

// An A4 300-dpi scan of text with a picture: its compact form is split, a tenth of the file or
// less; in the PDF its text is JBIG2 stencils at 300 dpi, the background a JPEG of about 100
// dpi, the picture a JPEG of 150 dpi; the heading and the caption are read on the compact
// page as on the site's file; qpdf, poppler and MuPDF take it.
void TestCompact::textPagesSplitKeepTheirWords()
{
    QFETCH(bool, colour);
    QFETCH(int, picture);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    ScanPageSpec spec;
    spec.seed = colour ? 3 : 2;
    spec.colour = colour;
    spec.picture = ScanPageSpec::Picture(picture);
    spec.firstWord = 40;
    const ScanPage page = MakeScanPage(m_text, spec);
    const QByteArray file = ScanPageJpeg(page, 85, 300);
    writeFile(folder + PageFileName(1), file);

    const CompactForm form = MakeCompactForm(file, folder + PageFileName(1), LibraryMaskCoder(*m_library));
    QVERIFY2(form.split, qPrintable(form.keptWhy));
    QCOMPARE(form.width, 2480);
    QCOMPARE(form.height, 3508);
    QCOMPARE(form.pictures.size(), 1);
    QVERIFY(QRect(form.pictures.first().box.x, form.pictures.first().box.y, form.pictures.first().box.w, form.pictures.first().box.h)
                .contains(page.picture.adjusted(8, 8, -8, -8)));
    QVERIFY2(form.bytes() * 10 < file.size(), qPrintable(QStringLiteral("%1 of %2 bytes").arg(form.bytes()).arg(file.size())));

    const QString pdf = dir.path() + QStringLiteral("/compact.pdf");
    const PdfBuildResult result = build(folder, 1, pdf, true);
    QCOMPARE(result.pagesWritten, 1);
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    QCOMPARE(PdfCheck::pageSizes(pdf).value(0).toSize(), QSizeF(595.2, 841.92).toSize());
    const QStringList images = imageList(pdf);
    QVERIFY2(images.contains(QStringLiteral("image jpeg 100")), qPrintable(images.join(QLatin1String(", "))));
    QVERIFY2(images.contains(QStringLiteral("image jpeg 150")), qPrintable(images.join(QLatin1String(", "))));
    QVERIFY2(images.contains(QStringLiteral("stencil jbig2 300")), qPrintable(images.join(QLatin1String(", "))));
    QVERIFY(QFileInfo(pdf).size() * 10 < file.size());

    // The heading and the caption, read on the compact page.
    OcrRecognizer recognizer;
    for (const auto &[box, words] : {std::pair(page.heading, page.headingWords), std::pair(page.caption, page.captionWords)}) {
        const QRect part = box.adjusted(-40, -30, 40, 30);
        const QImage drawn = renderPart(pdf, 1, part, dir.path() + QStringLiteral("/part"));
        QVERIFY(!drawn.isNull());
        const QStringList read = wordsOf(recognizer.Recognize(drawn, QStringLiteral("eng")));
        QVERIFY2(WordRecall(words, read) == 1.0, qPrintable(read.join(QLatin1Char(' ')) + QStringLiteral(" for ") + words.join(QLatin1Char(' '))));
    }
    // A few lines of the text as well, against the words drawn there.
    const QRect lines(page.heading.x() - 700, page.heading.bottom() + 40, 1900, 330);
    const QStringList read = wordsOf(recognizer.Recognize(renderPart(pdf, 1, lines, dir.path() + QStringLiteral("/lines")), QStringLiteral("eng")));
    QVERIFY2(WordRecall(read, page.words) >= 0.95, qPrintable(read.join(QLatin1Char(' '))));
    QVERIFY(read.size() >= 20);

    // MuPDF draws it without an error (it warns of its own build: no ICC support).
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("30"),
                                            QStringLiteral("-o"), dir.path() + QStringLiteral("/m.png"), pdf});
    QVERIFY(mutool.waitForFinished(60000));
    QCOMPARE(mutool.exitCode(), 0);
    const QByteArray complaints = mutool.readAllStandardError();
    QVERIFY2(!complaints.contains("error"), complaints.constData());
    QVERIFY(!QImage(dir.path() + QStringLiteral("/m.png")).isNull());
}

// Every stencil of a real page, decoded by Debian's jbig2dec, is exactly the mask written.
void TestCompact::masksDecodeAsWritten()
{
    QTemporaryDir dir;
    ScanPageSpec spec;
    spec.seed = 5;
    const ScanPage page = MakeScanPage(m_text, spec);
    const QByteArray file = ScanPageJpeg(page, 85, 300);
    std::vector<std::pair<TextMask, QByteArray>> written;
    const MaskCoder coder = LibraryMaskCoder(*m_library);
    const CompactForm form = MakeCompactForm(file, dir.path() + QStringLiteral("/0001.jpg"), [&](const TextMask &mask, int *coding) {
        QByteArray data = coder(mask, coding);
        written.emplace_back(mask, data);
        return data;
    });
    QVERIFY(form.split);
    QVERIFY(written.size() >= 2); // the dark text and the red heading
    for (const auto &[mask, data] : written) {
        const QString stream = dir.path() + QStringLiteral("/mask.jb2"), decoded = dir.path() + QStringLiteral("/mask.pbm");
        writeFile(stream, data);
        QProcess jbig2dec;
        jbig2dec.start(QStringLiteral("jbig2dec"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-t"), QStringLiteral("pbm"),
                                                    QStringLiteral("-o"), decoded, stream});
        QVERIFY(jbig2dec.waitForFinished(30000));
        QCOMPARE(jbig2dec.exitCode(), 0);
        const QByteArray pbm = readFile(decoded);
        const QByteArray header = QStringLiteral("P4\n%1 %2\n").arg(mask.width).arg(mask.height).toLatin1();
        QVERIFY2(pbm.startsWith(header), pbm.left(20).constData());
        QCOMPARE(pbm.size() - header.size(), qsizetype(mask.bits.size()));
        QVERIFY(std::equal(mask.bits.begin(), mask.bits.end(), reinterpret_cast<const std::uint8_t *>(pbm.constData() + header.size())));
    }
}

void TestCompact::pagesThatStayTheirFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");

    // A photograph over the whole page.
    QImage photo(1240, 1754, QImage::Format_RGB32);
    {
        QPainter p(&photo);
        QLinearGradient light(0, 0, 1240, 1754);
        light.setColorAt(0, QColor(200, 160, 120));
        light.setColorAt(1, QColor(40, 60, 90));
        p.fillRect(photo.rect(), light);
        QRandomGenerator rng(7);
        for (int i = 0; i < 40; ++i) {
            p.setBrush(QColor(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
            p.drawEllipse(QPoint(int(rng.bounded(1240)), int(rng.bounded(1754))), 120, 90);
        }
    }
    ScanPage photoPage;
    photoPage.image = photo;
    QTest::newRow("a photograph") << ScanPageJpeg(photoPage, 90, 150) << QStringLiteral("mostly pictures");
    // A scan as the site may send it: a page printed in 1555, small already.
    QTest::newRow("a real scan already small") << readFile(RealScans + QStringLiteral("1555_007.jpg"))
                                               << QStringLiteral("not under half its file");
    // A page claiming 100 megapixels in a small file: not decoded at all.
    QImage huge(10000, 10000, QImage::Format_Mono);
    huge.fill(1);
    QTest::newRow("too large to split") << PageFixtures::encoded(huge, "png") << QStringLiteral("larger than a page is split");
    // Fine noise: ink every few pixels, no text.
    QImage noise(2000, 2000, QImage::Format_Grayscale8);
    QRandomGenerator rng(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = rng.bounded(2) ? 20 : 235;
    QTest::newRow("too busy to be text") << PageFixtures::encoded(noise, "png") << QStringLiteral("too busy to be text");
}

// Pages the split does not pay for go into a compact PDF as the site's file, as they would
// into the normal one.
void TestCompact::pagesThatStayTheirFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    writeFile(folder + PageFileName(1), file);
    const std::optional<CompactForm> form = LoadOrMakeCompactForm(folder + PageFileName(1), LibraryMaskCoder(*m_library));
    QVERIFY(form);
    QVERIFY(!form->split);
    QCOMPARE(form->keptWhy, why);
    QVERIFY(QFile::exists(CompactFormPath(folder + PageFileName(1))));

    const QString normal = folder + QStringLiteral("normal.pdf"), compact = folder + QStringLiteral("compact.pdf");
    QCOMPARE(build(folder, 1, normal, false).pagesWritten, 1);
    QCOMPARE(build(folder, 1, compact, true).pagesWritten, 1);
    QCOMPARE(imageList(compact), imageList(normal));
    QCOMPARE(PdfCheck::pageSizes(compact), PdfCheck::pageSizes(normal));
}

// A build takes the kept form; a page stored again (other bytes) gets a new one; a damaged
// form is made again; the page file itself is never touched.
void TestCompact::keptFormIsUsedAndRenewed()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString pageFile = folder + PageFileName(1), formFile = CompactFormPath(pageFile);
    ScanPageSpec spec;
    spec.seed = 1;
    spec.colour = false;
    const QByteArray first = ScanPageJpeg(MakeScanPage(m_text, spec), 85, 300);
    writeFile(pageFile, first);
    const QString pdf = folder + QStringLiteral("book.pdf");
    QCOMPARE(build(folder, 1, pdf, true).pagesWritten, 1);
    const QByteArray made = readFile(formFile);
    QVERIFY(!made.isEmpty());
    const QByteArray firstPdf = readFile(pdf);

    // Kept: a build with a form that is not this page's would draw that form; it draws the same.
    const QDateTime madeAt = QFileInfo(formFile).lastModified();
    QTest::qSleep(20);
    QCOMPARE(build(folder, 1, pdf, true).pagesWritten, 1);
    QCOMPARE(QFileInfo(formFile).lastModified(), madeAt);
    QCOMPARE(readFile(pdf).size(), firstPdf.size());

    // The page captured again, another page now: a new form, made from the new file.
    spec.seed = 4;
    spec.firstWord = 300;
    const QByteArray second = ScanPageJpeg(MakeScanPage(m_text, spec), 85, 300);
    writeFile(pageFile, second);
    QVERIFY(!LoadCompactForm(pageFile, ProofOf(second)));
    QCOMPARE(build(folder, 1, pdf, true).pagesWritten, 1);
    QVERIFY(LoadCompactForm(pageFile, ProofOf(second)));
    QVERIFY(readFile(formFile) != made);
    QCOMPARE(readFile(pageFile), second);

    // A damaged form, cut short or with a byte changed in its images: ignored and made again.
    const QByteArray whole = readFile(formFile);
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped.at(whole.size() / 2) ^ 0x10);
    for (const QByteArray &damaged : {whole.left(300), flipped}) {
        writeFile(formFile, damaged);
        QVERIFY(!LoadCompactForm(pageFile, ProofOf(second)));
        QCOMPARE(build(folder, 1, pdf, true).pagesWritten, 1);
        QVERIFY(LoadCompactForm(pageFile, ProofOf(second)));
        QCOMPARE(readFile(formFile), whole);
    }
    QVERIFY(PdfCheck::qpdfCheck(pdf));
}

// The stored pages stay the site's files: a build without Compact after one with it gives the
// normal PDF again (the site's JPEG as it is), and with it the compact one.
void TestCompact::rebuildGivesEitherPdf()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    ScanPageSpec spec;
    spec.seed = 6;
    const QByteArray file = ScanPageJpeg(MakeScanPage(m_text, spec), 85, 300);
    writeFile(folder + PageFileName(1), file);
    writeFile(folder + PageFileName(2), file);
    const QString pdf = folder + QStringLiteral("book.pdf");

    QCOMPARE(build(folder, 2, pdf, false).pagesWritten, 2);
    const QStringList normal = imageList(pdf);
    QCOMPARE(normal, QStringList({QStringLiteral("image jpeg 300"), QStringLiteral("image jpeg 300")}));
    const qint64 normalSize = QFileInfo(pdf).size();
    QCOMPARE(build(folder, 2, pdf, true).pagesWritten, 2);
    QVERIFY(imageList(pdf).contains(QStringLiteral("stencil jbig2 300")));
    QVERIFY(QFileInfo(pdf).size() * 12 < normalSize);
    QCOMPARE(build(folder, 2, pdf, false).pagesWritten, 2);
    QCOMPARE(imageList(pdf), normal);
    QCOMPARE(QFileInfo(pdf).size(), normalSize);
    QCOMPARE(readFile(folder + PageFileName(1)), file);
}

// The searchable text lies over a compact page exactly as over the site's file, in a PDF fit
// for an archive.
void TestCompact::textLayerLiesAlike()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    ScanPageSpec spec;
    spec.seed = 7;
    const QByteArray file = ScanPageJpeg(MakeScanPage(m_text, spec), 85, 300);
    writeFile(folder + PageFileName(1), file);
    // The text as recognition left it, kept beside the page.
    OcrPage text;
    text.language = QStringLiteral("eng");
    text.imageSize = QSize(2480, 3508);
    text.words = {{QStringLiteral("CHAPTER"), QRect(900, 300, 420, 80), 95}, {QStringLiteral("truth"), QRect(300, 520, 160, 50), 90},
                  {QStringLiteral("Bennet"), QRect(1500, 1800, 200, 50), 92}};
    SaveOcrResult(folder + PageFileName(1), text);

    const QString normal = folder + QStringLiteral("normal.pdf"), compact = folder + QStringLiteral("compact.pdf");
    QCOMPARE(build(folder, 1, normal, false, QStringLiteral("eng")).pagesWritten, 1);
    QCOMPARE(build(folder, 1, compact, true, QStringLiteral("eng")).pagesWritten, 1);
    // The words and their boxes; the head before them names the documents' own times.
    const auto words = [](const QString &pdf) {
        const QString bbox = PdfCheck::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        return bbox.mid(bbox.indexOf(QLatin1String("</head>")));
    };
    const QString bbox = words(normal);
    QVERIFY(bbox.contains(QLatin1String(">Bennet<")));
    QCOMPARE(words(compact), bbox);
    // Masks, backgrounds and the text layer keep the rules of an archival PDF.
    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(compact);
    QVERIFY2(pdfa.read && pdfa.faults.isEmpty(), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
}

// During a download each stored page's form is made on the compaction's thread, where the
// closing build finds it.
void TestCompact::formsMadeDuringCapture()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    ScanPageSpec spec;
    spec.seed = 8;
    spec.colour = false;
    const QByteArray file = ScanPageJpeg(MakeScanPage(m_text, spec), 85, 300);
    writeFile(folder + PageFileName(1), file);
    writeFile(folder + PageFileName(2), file);
    {
        TPageCompaction compaction;
        compaction.Enqueue(folder + PageFileName(1));
        compaction.Enqueue(folder + PageFileName(2));
        QTRY_VERIFY_WITH_TIMEOUT(LoadCompactForm(folder + PageFileName(2), ProofOf(file)).has_value(), 60000);
    }
    QVERIFY(LoadCompactForm(folder + PageFileName(1), ProofOf(file))->split);
    const QDateTime madeAt = QFileInfo(CompactFormPath(folder + PageFileName(1))).lastModified();
    QCOMPARE(build(folder, 2, folder + QStringLiteral("book.pdf"), true).pagesWritten, 2);
    QCOMPARE(QFileInfo(CompactFormPath(folder + PageFileName(1))).lastModified(), madeAt);
}

QM_TEST_MAIN(TestCompact)
#include "tst_compact.moc"
