// Searchable pages: text recognised on page images, kept beside the page files, and put into
// the PDF as an invisible text layer that poppler, PDFium (QtPdf) and MuPDF read back.
#include "apperror.h"
#include "folders.h"
#include "ocrmodels.h"
#include "ocrrecognizer.h"
#include "ocrstore.h"
#include "ocrtextwords.h"
#include "pdfcheck.h"
#include "pagebitmap.h"
#include "pagefixtures.h"
#include "pdfexport.h"
#include "recognitionimage.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>

namespace {

// Background shared by every page built here, the blank ones included.
const QColor Paper(246, 239, 222);
constexpr int Dpi = 144; // page pixels are half a point each: the readers' coordinates are scaled

// What TextPage drew; it serves as the truth that recognised words are measured against.
struct DrawnWord
{
    QString text;
    QRect box; // the ink of the word
};

// A page of DejaVu Serif text lines on tinted paper, and where each word's ink went.
QImage TextPage(const QStringList &lines, int pixelSize, QList<DrawnWord> *words)
{
    // A fixed 1000x700 canvas, the size recognitionFindsDrawnWords expects back in imageSize.
    QImage image(1000, 700, QImage::Format_RGB888);
    image.fill(Paper);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The first line's ascent starts 60 px below the top edge. Each later line moves down one and
    // a half line spacings, in integer pixels: a spacing of 33 moves it 49, so lines stay well
    // apart.
    int baseline = 60 + metrics.ascent();
    for (const QString &line : lines) {
        int x = 60;
        for (const QString &word : line.split(QLatin1Char(' '))) {
            painter.drawText(x, baseline, word);
            // tightBoundingRect is relative to the baseline origin, so shifting it by (x,
            // baseline) puts the ink box on the page. It covers ink only, not the advance width.
            words->append({word, metrics.tightBoundingRect(word).translated(x, baseline)});
            // The advance includes a trailing space, giving a one-space gap before the next word.
            x += metrics.horizontalAdvance(word + QLatin1Char(' '));
        }
        baseline += metrics.lineSpacing() * 3 / 2;
    }
    return image;
}

// A page file as the program stores it: PNG bytes under a ".jpg" name.
void SavePage(const QImage &image, const QString &path)
{
    // Saved as PNG whatever the suffix, so the test fails if writing fails.
    QVERIFY(image.save(path, "PNG"));
}

// The word's centre lies in the found box, and the two agree horizontally.
bool OnBox(const QRectF &found, const QRect &truth)
{
    // Horizontal agreement is shared extent over combined extent. For example, found 100 to 200
    // against truth 110 to 200 gives 90 / 100 = 0.9, which passes if the truth centre lies inside
    // the found box. Vertical agreement is checked only through that centre.
    const QRectF t(truth);
    const double overlap = std::min(found.right(), t.right()) - std::max(found.left(), t.left());
    const double span = std::max(found.right(), t.right()) - std::min(found.left(), t.left());
    return found.contains(t.center()) && overlap / span >= 0.8;
}

struct FoundWord
{
    QString text;
    // Already scaled from points by whichever reader filled it.
    QRectF box; // in page pixels
};

// A page's text as one reader extracts it: its words with their boxes, and its lines.
struct ReadPage
{
    QList<FoundWord> words;
    QStringList lines;
};

// The three reader names feed both the data rows and Read's choice of extractor.
const QStringList Readers = {QStringLiteral("poppler"), QStringLiteral("pdfium"), QStringLiteral("mupdf")};
// 144 / 72 = 2: reader coordinates in points are doubled to compare with page pixels, so a poppler
// xMin of 55 becomes pixel 110.
constexpr double PointToPixel = Dpi / 72.0;

QStringList Lines(const QString &text)
{
    QStringList lines;
    // Splitting on runs of line breaks and form feeds, then dropping blank and trimming each line,
    // lets readers that lay out whitespace differently compare equal.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n\f]+"))))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

ReadPage ReadWithPoppler(const QString &pdf, int page)
{
    // Page numbers are 1-based; -f and -l limit output to this one page.
    const QStringList range = {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)};
    ReadPage read;
    // '-' sends the text to standard output, whose content is taken from PdfCheck::run's result.
    read.lines = Lines(PdfCheck::run(QStringLiteral("pdftotext"), range + QStringList{pdf, QStringLiteral("-")}));
    // -bbox gives an XHTML document with a word element per word, whose xMin, yMin, xMax and yMax
    // attributes are in points.
    const QString html = PdfCheck::run(QStringLiteral("pdftotext"), range + QStringList{QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QXmlStreamReader xml(html);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("word"))
            continue;
        const auto a = xml.attributes();
        const QRectF box(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()) * PointToPixel,
                         QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()) * PointToPixel);
        // readElementText consumes up to the word's end tag, so the loop resumes after it.
        read.words.append({xml.readElementText(), box});
    }
    return read;
}

ReadPage ReadWithMupdf(const QString &pdf, int page)
{
    ReadPage read;
    // -q quiets the tool, -o - writes to standard output, and -F picks the format: txt for lines,
    // stext for per-character XML.
    const QStringList draw = {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-F")};
    read.lines = Lines(PdfCheck::run(QStringLiteral("mutool"), draw + QStringList{QStringLiteral("txt"), pdf, QString::number(page)}));
    QXmlStreamReader xml(PdfCheck::run(QStringLiteral("mutool"), draw + QStringList{QStringLiteral("stext"), pdf, QString::number(page)}));
    FoundWord word;
    // Keeps the word being built only if it has text, then starts a new one. It is called at every
    // blank character and every line end, so no word spans two lines.
    auto close = [&] {
        if (!word.text.isEmpty())
            read.words.append(word);
        word = {};
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("line"))
            close();
        if (!xml.isStartElement() || xml.name() != QLatin1String("char"))
            continue;
        const QString c = xml.attributes().value("c").toString();
        // A blank character separates words and adds no box.
        if (c.trimmed().isEmpty()) {
            close();
            continue;
        }
        // A quad lists four corners as eight numbers. Entries 0 and 1 give the upper-left corner
        // and 6 and 7 the lower-right, which together span the box. A malformed quad is skipped
        // without ending the word.
        const QStringList q = xml.attributes().value("quad").toString().split(QLatin1Char(' '));
        if (q.size() != 8)
            continue;
        const QRectF box(QPointF(q[0].toDouble(), q[1].toDouble()) * PointToPixel, QPointF(q[6].toDouble(), q[7].toDouble()) * PointToPixel);
        word.text += c;
        // The word box grows as the union of its character boxes; a null box marks that no
        // character has been added yet.
        word.box = word.box.isNull() ? box : word.box.united(box);
    }
    return read;
}

ReadPage ReadWithPdfium(const QString &pdf, int page)
{
    QPdfDocument document;
    ReadPage read;
    // A file that will not load reads as an empty page, which the tests then see as missing words
    // and lines.
    if (document.load(pdf) != QPdfDocument::Error::None)
        return read;
    // QPdfDocument pages are 0-based, while this helper takes 1-based numbers like the
    // command-line tools.
    const QString text = document.getAllText(page - 1).text();
    read.lines = Lines(text);
    // Words are the runs of non-space characters in the page text. Each run's character range is
    // turned into a selection to get its bounding box.
    static const QRegularExpression token(QStringLiteral("\\S+"));
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QRectF box = document.getSelectionAtIndex(page - 1, int(m.capturedStart()), int(m.capturedLength())).boundingRectangle();
        // Both corner and size are scaled, since QtPdf reports in points.
        read.words.append({m.captured(), QRectF(box.topLeft() * PointToPixel, box.size() * PointToPixel)});
    }
    return read;
}

// Anything but poppler or mupdf goes to PDFium.
ReadPage Read(const QString &reader, const QString &pdf, int page)
{
    if (reader == QLatin1String("poppler"))
        return ReadWithPoppler(pdf, page);
    if (reader == QLatin1String("mupdf"))
        return ReadWithMupdf(pdf, page);
    return ReadWithPdfium(pdf, page);
}

// A page for the PDF: its image and the words of its text layer.
struct PdfPage
{
    QImage image;
    std::vector<QByteArray> texts;
    // Each word's utf8 pointer is set to point into the matching entry of texts.
    std::vector<PDFE_TextWord> words;
};

void WritePdf(const QString &path, const std::vector<PdfPage> &pages)
{
    // Each page is sized to its image at 144 dpi both ways and the image is drawn over the whole
    // page. The text layer then goes on top; pages without words get no DrawText call.
    TCustomPDFExport pdf;
    pdf.Filename = QFile::encodeName(path);
    pdf.BeginDoc();
    for (const PdfPage &page : pages) {
        const QImage &image = page.image;
        pdf.StartPage(image.width(), image.height(), Dpi, Dpi, 0);
        PDFE_Bitmap bitmap{};
        bitmap.width = image.width();
        bitmap.height = image.height();
        // bytesPerLine carries any row padding Qt adds, so rows are read with their real stride.
        bitmap.bytesPerRow = int(image.bytesPerLine());
        // Every page built in this file uses Format_RGB888, matching this three-byte layout.
        bitmap.format = PDFE_RGB8;
        // The bitmap points straight at the image's own pixels; the image must outlive the
        // DrawBitmap call.
        bitmap.pixels = image.constBits();
        pdf.DrawBitmap(0, 0, image.width(), image.height(), &bitmap);
        if (!page.words.empty())
            pdf.DrawText(page.words.data(), int(page.words.size()));
        pdf.EndPage();
    }
    pdf.EndDoc();
}

// OcrTextWords builds the layer words for this image size, and their utf8 pointers belong to that
// local object. So each text is copied into page.texts and the pointer aimed at the copy before
// the local object is destroyed on return.
PdfPage WithWords(const QImage &image, const OcrPage &ocr)
{
    PdfPage page{image, {}, {}};
    const OcrTextWords words(ocr, image.size());
    for (int i = 0; i < words.count(); ++i) {
        page.texts.emplace_back(words.data()[i].utf8);
        page.words.push_back(words.data()[i]);
        page.words.back().utf8 = page.texts.back().constData();
    }
    return page;
}

// Recognised in initTestCase at 28 px; the number of lines is what each reader must report for
// page 1.
const QStringList FirstPage = {
    QStringLiteral("The river ran quietly past the old mill"),
    QStringLiteral("where the miller kept his books and ledgers,"),
    QStringLiteral("counting every sack of flour by candlelight."),
    QStringLiteral("Winter came early that year to the valley.")};

// Recognised at 40 px as page 2, giving three lines to read back.
const QStringList SecondPage = {QStringLiteral("Chapter Seven"), QStringLiteral("A letter from the harbour"),
                                QStringLiteral("arrived on Tuesday morning.")};

// Words drawn straight into the text layer: copy must give back exactly these lines.
const QString UnicodeLine = QStringLiteral("Größe 文字認識 𝔘𝔫𝔦 café");
// A second line, so copying must also keep the two layer lines apart.
const QString SecondUnicodeLine = QStringLiteral("Ελληνικά naïve");

// A page of many lines of small print, which takes Tesseract far longer to read than a
// moment.
QImage BusyPage()
{
    QImage image(2480, 3508, QImage::Format_RGB888);
    image.fill(Paper);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(30);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList lines = FirstPage + SecondPage;
    for (int row = 0; row < 75; ++row)
        painter.drawText(120, 160 + row * 44, lines[row % lines.size()] + QLatin1Char(' ') + lines[(row + 3) % lines.size()]);
    return image;
}

// Bytes in a heap block of their own size, zero included, so that reading past them is caught.
std::unique_ptr<char[]> ExactCopy(const QByteArray &bytes)
{
    // One byte more than the data, for the terminating zero; make_unique value-initialises the
    // array before the copy fills it.
    auto copy = std::make_unique<char[]>(std::size_t(bytes.size()) + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    copy[std::size_t(bytes.size())] = 0;
    return copy;
}

} // namespace

class TestOcr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recognitionImageAsThePageShows_data();
    void recognitionImageAsThePageShows();
    void recognitionFindsDrawnWords_data();
    void recognitionFindsDrawnWords();
    void recognisedWordsReadBackOnTheirBoxes_data();
    void recognisedWordsReadBackOnTheirBoxes();
    void copyGivesBackTheText_data();
    void copyGivesBackTheText();
    void pageWithoutTextHasNoText_data();
    void pageWithoutTextHasNoText();
    void fontsOnlyWhereThereIsText();
    void wordsAsGiven_data();
    void wordsAsGiven();
    void largeColourPageRecognised();
    void stoppedRecognitionKeepsNothing_data();
    void stoppedRecognitionKeepsNothing();
    void recognisersOnWorkerThreads();
    void keptResultIsReused();
    void staleResults_data();
    void staleResults();
    void failures_data();
    void failures();
    void installedLanguages();

private:
    // Holds 0001.jpg, 0002.jpg and book.pdf from initTestCase, plus files that single tests write
    // next to them.
    QTemporaryDir scratch;
    // Used only by initTestCase; tests that count pages build their own recogniser so
    // pagesRecognized starts at 0.
    OcrRecognizer recognizer;
    // drawn[i] and recognised[i] belong to PDF page i + 1; pages 3 and 4 have no entries.
    QList<QList<DrawnWord>> drawn;
    QList<OcrPage> recognised;
    QString pdf;
};

// Builds the shared fixture once. Two text pages are recognised and saved as 0001.jpg and
// 0002.jpg. Then a four-page book.pdf is written from those two pages, a blank page, and a page of
// directly placed words.
void TestOcr::initTestCase()
{
    SetupFolders();
    LimitOcrThreads();
    TCustomPDFExport::DLLName = QStringLiteral("converter.dll");
    // Every recognition below uses 'eng', so the English model must be present.
    QVERIFY(InstalledOcrLanguages().contains(QStringLiteral("eng")));

    // Two recognised pages, one without text, one with words drawn straight into its layer.
    std::vector<PdfPage> pages;
    // Each text set with its pixel size: FirstPage at 28, SecondPage at 40.
    const std::pair<const QStringList *, int> texts[] = {{&FirstPage, 28}, {&SecondPage, 40}};
    for (const auto &[lines, size] : texts) {
        drawn.append(QList<DrawnWord>());
        const QImage image = TextPage(*lines, size, &drawn.back());
        // drawn.size() is read after the append, so files are numbered from 1, giving 0001.jpg and
        // 0002.jpg, the names later tests reuse.
        const QString file = scratch.filePath(QStringLiteral("%1.jpg").arg(drawn.size(), 4, 10, QLatin1Char('0')));
        SavePage(image, file);
        recognised.append(recognizer.Recognize(file, QStringLiteral("eng")));
        pages.push_back(WithWords(image, recognised.back()));
    }
    QImage blank(1000, 700, QImage::Format_RGB888);
    blank.fill(Paper);
    // Page 3: paper only, no words.
    pages.push_back({blank, {}, {}});

    PdfPage direct{blank, {}, {}};
    // Each word gets a 30 px gap before it and is 32 px wide per code point and 50 px tall; lines
    // start at y 100 and 190. For 'Größe', with 5 code points, x = 80 + 30 = 110 and the width is
    // 160, as copyGivesBackTheText checks.
    int y = 100;
    for (const QString &line : {UnicodeLine, SecondUnicodeLine}) {
        int x = 80;
        for (const QString &word : line.split(QLatin1Char(' '))) {
            direct.texts.push_back(word.toUtf8());
            x += 30;
            // The text pointer is left null here and filled in once all texts exist.
            direct.words.push_back({x, y, 32 * int(word.toUcs4().size()), 50, nullptr});
            x += direct.words.back().w;
        }
        y += 90;
    }
    for (std::size_t i = 0; i < direct.words.size(); ++i)
        direct.words[i].utf8 = direct.texts[i].constData();
    pages.push_back(direct);

    pdf = scratch.filePath(QStringLiteral("book.pdf"));
    WritePdf(pdf, pages);
    // The file must pass qpdf's structural check before any reader test uses it.
    QVERIFY(PdfCheck::qpdfCheck(pdf));
}

void TestOcr::recognitionFindsDrawnWords_data()
{
    QTest::addColumn<int>("page");
    // The row value indexes both recognised and drawn.
    QTest::newRow("28 px") << 0;
    QTest::newRow("40 px") << 1;
}

void TestOcr::recognitionFindsDrawnWords()
{
    QFETCH(int, page);
    const OcrPage &ocr = recognised[page];
    QCOMPARE(ocr.language, QStringLiteral("eng"));
    QCOMPARE(ocr.imageSize, QSize(1000, 700));
    int onBox = 0;
    QStringList missed;
    for (const DrawnWord &word : drawn[page]) {
        const bool found = std::any_of(ocr.words.begin(), ocr.words.end(), [&](const OcrWord &w) {
            // A drawn word counts as found when a recognised word has the same text, a box
            // agreeing by OnBox, and a confidence from MinConfidence to 100.
            return w.text == word.text && OnBox(w.box, word.box) && w.confidence >= OcrRecognizer::MinConfidence && w.confidence <= 100;
        });
        onBox += found;
        if (!found)
            missed << word.text;
    }
    // At least nine in ten drawn words must be found, rounding down. Page 1 has 31 words, so 27
    // are needed; page 2 has 11, so 9 are needed.
    QVERIFY2(onBox >= drawn[page].size() * 9 / 10, qPrintable(missed.join(QLatin1Char(' '))));
    // At most one recognised word beyond those drawn.
    QVERIFY(ocr.words.size() <= drawn[page].size() + 1);
}

void TestOcr::recognisedWordsReadBackOnTheirBoxes_data()
{
    QTest::addColumn<QString>("reader");
    for (const QString &reader : Readers)
        QTest::newRow(qPrintable(reader)) << reader;
}

void TestOcr::recognisedWordsReadBackOnTheirBoxes()
{
    QFETCH(QString, reader);
    for (int page = 0; page < recognised.size(); ++page) {
        const ReadPage read = Read(reader, pdf, page + 1);
        // Each reader must see exactly as many words as were recognised, so the layer neither
        // splits nor merges words.
        QCOMPARE(read.words.size(), recognised[page].words.size());
        for (const OcrWord &word : recognised[page].words) {
            const bool found = std::any_of(read.words.begin(), read.words.end(),
                                           [&](const FoundWord &f) { return f.text == word.text && OnBox(f.box, word.box); });
            QVERIFY2(found, qPrintable(word.text));
        }
        // Each drawn line reads back as one line.
        QCOMPARE(read.lines.size(), page == 0 ? FirstPage.size() : SecondPage.size());
    }
}

void TestOcr::copyGivesBackTheText_data()
{
    // Same reader rows as recognisedWordsReadBackOnTheirBoxes.
    recognisedWordsReadBackOnTheirBoxes_data();
}

void TestOcr::copyGivesBackTheText()
{
    QFETCH(QString, reader);
    const ReadPage read = Read(reader, pdf, 4);
    // Lines must match exactly, so every character, the four-byte ones included, has to come back
    // unchanged and in its own line.
    QCOMPARE(read.lines, (QStringList{UnicodeLine, SecondUnicodeLine}));
    // The first word's box is where it was put: 110,100 160x50 page pixels ("Größe": 5 x 32).
    QVERIFY(!read.words.isEmpty());
    QCOMPARE(read.words.first().text, QStringLiteral("Größe"));
    const QRectF box = read.words.first().box;
    // Each edge may be off by under 2 page pixels, that is, under one point.
    QVERIFY2(std::abs(box.left() - 110) < 2 && std::abs(box.right() - 270) < 2 && std::abs(box.top() - 100) < 2
                 && std::abs(box.bottom() - 150) < 2,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
}

void TestOcr::pageWithoutTextHasNoText_data()
{
    recognisedWordsReadBackOnTheirBoxes_data();
}

void TestOcr::pageWithoutTextHasNoText()
{
    QFETCH(QString, reader);
    // Page 3 is the blank one.
    const ReadPage read = Read(reader, pdf, 3);
    QVERIFY(read.words.isEmpty());
    QVERIFY(read.lines.isEmpty());
}

void TestOcr::fontsOnlyWhereThereIsText()
{
    // pdffonts prints one row per font used in the page range, so counting the embedded font's
    // name gives 1 or 0 per page.
    auto fonts = [&](int page) {
        const QString list = PdfCheck::run(QStringLiteral("pdffonts"), {QStringLiteral("-f"), QString::number(page),
                                                                         QStringLiteral("-l"), QString::number(page), pdf});
        return list.count(QStringLiteral("QuillmoorGlyphless"));
    };
    QCOMPARE(fonts(1), 1);
    QCOMPARE(fonts(3), 0);
    QCOMPARE(fonts(4), 1);
    // The file with its streams uncompressed (content streams are stored compressed).
    const QString plain = QFileInfo(pdf).absolutePath() + QStringLiteral("/plain.pdf");
    // --qdf writes a normalised copy with uncompressed streams, and disabling object streams keeps
    // objects readable, so the byte counts below see the content.
    PdfCheck::run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, plain});
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.count("/FontFile2"), 1); // one font for the whole document
    // Text render mode 3 draws invisibly; one such text object per text page means pages 1, 2 and
    // 4.
    QCOMPARE(bytes.count("BT 3 Tr"), 3);    // no text object on the blank page
}

void TestOcr::wordsAsGiven_data()
{
    // Each row gives raw bytes and a box for one layer word, and the lines poppler must read back.
    // A second word, 'after', always follows in a sound box, so every row also checks that one bad
    // word does not spoil the rest.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("box"); // x, y, w, h
    QTest::addColumn<QStringList>("lines");
    const QList<int> box{100, 100, 200, 50};
    // U+FFFD, the replacement character, is what each unusable byte is expected to read back as.
    const QString bad(QChar(0xFFFD));
    const QString word = QStringLiteral("word"), after = QStringLiteral("after");
    QTest::newRow("four-byte character") << QByteArray("\xF0\x9D\x94\x98") << box << QStringList{QStringLiteral("𝔘"), after};
    // The expected lines count one replacement per unusable byte, while the valid letters around
    // it stay.
    QTest::newRow("lead byte before a letter") << QByteArray("\xC3" "A") << box << QStringList{bad + QStringLiteral("A"), after};
    QTest::newRow("lead byte at the end") << QByteArray("ok\xE2") << box << QStringList{QStringLiteral("ok") + bad, after};
    QTest::newRow("sequence cut short") << QByteArray("\xF0\x9D\x94" "x") << box << QStringList{bad + bad + bad + QStringLiteral("x"), after};
    QTest::newRow("continuation alone") << QByteArray("a\x80" "b") << box << QStringList{QStringLiteral("a") + bad + QStringLiteral("b"), after};
    QTest::newRow("overlong") << QByteArray("\xC0\xAF" "x") << box << QStringList{bad + bad + QStringLiteral("x"), after};
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << box << QStringList{bad + bad + bad, after};
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << box << QStringList{bad + bad + bad + bad, after};
    // Words whose box lies wholly off the page are dropped and only 'after' reads back. For
    // example, x INT_MIN with width INT_MAX ends at -1, left of the page, and y -100 with height
    // 50 ends at -50, above it.
    QTest::newRow("box at the largest y") << word.toUtf8() << QList<int>{100, INT_MAX, 200, 1} << QStringList{after};
    QTest::newRow("box at the largest x") << word.toUtf8() << QList<int>{INT_MAX, 100, 1, 50} << QStringList{after};
    QTest::newRow("box from the smallest x") << word.toUtf8() << QList<int>{INT_MIN, 100, INT_MAX, 50} << QStringList{after};
    QTest::newRow("box above the page") << word.toUtf8() << QList<int>{100, -100, 200, 50} << QStringList{after};
    // A box only partly on the page keeps its word.
    QTest::newRow("box wider than any page") << word.toUtf8() << QList<int>{100, 100, INT_MAX, 50} << QStringList{word, after};
    QTest::newRow("box across the left edge") << word.toUtf8() << QList<int>{-50, 100, 250, 50} << QStringList{word, after};
}

void TestOcr::wordsAsGiven()
{
    // Any bytes and any box: the PDF is sound and reads back with what could be placed.
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, box);
    QFETCH(QStringList, lines);
    // Exact-size copies, so a read past the terminating zero would leave the heap block.
    const std::unique_ptr<char[]> bytes = ExactCopy(text), following = ExactCopy("after");
    PdfPage page{QImage(1000, 700, QImage::Format_RGB888), {}, {}};
    page.image.fill(Paper);
    // Word fields are x, y, w and h, then the text pointer, in the order of the box column.
    page.words.push_back({box[0], box[1], box[2], box[3], bytes.get()});
    page.words.push_back({100, 500, 200, 50, following.get()});
    const QString file = scratch.filePath(QStringLiteral("words.pdf"));
    WritePdf(file, {page});
    QVERIFY(PdfCheck::qpdfCheck(file));
    QCOMPARE(Read(QStringLiteral("poppler"), file, 1).lines, lines);
}

void TestOcr::largeColourPageRecognised()
{
    // 36 megapixels of colour: more than Qt's image reader takes by default, less than a
    // page can be.
    QImage image(6000, 6000, QImage::Format_RGB32);
    image.fill(Paper);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(90);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(40, 30, 90));
        painter.drawText(400, 600, QStringLiteral("Harbour letters"));
        painter.drawText(400, 760, QStringLiteral("arrived on Tuesday"));
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("0001.jpg"));
    SavePage(image, file);
    OcrRecognizer own;
    OcrPage page;
    try {
        // Caught so that an AppError shows its message as the failure text.
        page = LoadOrRecognize(file, QStringLiteral("eng"), own);
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(page.imageSize, QSize(6000, 6000));
    QStringList texts;
    for (const OcrWord &word : page.words)
        texts << word.text;
    // All five words in reading order.
    QCOMPARE(texts.join(QLatin1Char(' ')), QStringLiteral("Harbour letters arrived on Tuesday"));
    // The result was stored beside the page, so it loads afterwards.
    QVERIFY(LoadOcrResult(file, QStringLiteral("eng")).has_value());
}

void TestOcr::stoppedRecognitionKeepsNothing_data()
{
    QTest::addColumn<bool>("olderResult");
    QTest::newRow("no result yet") << false;
    QTest::newRow("result of an earlier page file") << true;
}

void TestOcr::stoppedRecognitionKeepsNothing()
{
    // Stopped soon after it began, a recognition of a page that takes many seconds ends with
    // OcrStopped, counts no page and writes no result: one kept earlier stays as it was.
    QFETCH(bool, olderResult);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("0003.jpg"));
    QByteArray older;
    if (olderResult) {
        // An older page's result is saved under this name and its bytes kept. Then the page file
        // is replaced by the busy page, so that result no longer matches.
        QVERIFY(QFile::copy(scratch.filePath(QStringLiteral("0001.jpg")), file));
        SaveOcrResult(file, recognised[0]);
        QFile kept(OcrResultPath(file));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        older = kept.readAll();
        QVERIFY(QFile::remove(file));
    }
    SavePage(BusyPage(), file);

    OcrRecognizer own;
    // stop is atomic because the main thread sets it while the worker reads it; stopped and error
    // are read only after join.
    std::atomic_bool stop = false;
    bool stopped = false;
    QString error;
    std::thread worker([&] {
        try {
            LoadOrRecognize(file, QStringLiteral("eng"), own, &stop);
        } catch (const OcrStopped &) {
            stopped = true;
        } catch (const AppError &e) {
            error = e.message();
        }
    });
    // The busy page is expected to take far longer than this wait, so the stop arrives while
    // recognition is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // into the recognition
    stop = true;
    worker.join();
    QCOMPARE(error, QString());
    QVERIFY(stopped);
    // A stopped recognition counts no page.
    QCOMPARE(own.pagesRecognized(), 0);
    QFile result(OcrResultPath(file));
    // The result file exists only if one was kept before, and then byte for byte as it was.
    QCOMPARE(result.exists(), olderResult);
    if (olderResult) {
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), older);
    }
    // Even the old result does not load, since it belongs to the earlier page file.
    QVERIFY(!LoadOcrResult(file, QStringLiteral("eng")).has_value());
}

void TestOcr::recognisersOnWorkerThreads()
{
    // One recogniser per thread, two pages at once: each thread gets what the main one got.
    const QString files[] = {scratch.filePath(QStringLiteral("0001.jpg")), scratch.filePath(QStringLiteral("0002.jpg"))};
    OcrPage results[2];
    QString errors[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value, so each thread writes only its own result and error slot.
        threads.emplace_back([&, i] {
            try {
                OcrRecognizer own;
                results[i] = own.Recognize(files[i], QStringLiteral("eng"));
            } catch (const AppError &e) {
                errors[i] = e.message();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(errors[i], QString());
        // Results must equal those of the main thread's recogniser in initTestCase.
        QCOMPARE(results[i], recognised[i]);
    }
}

void TestOcr::keptResultIsReused()
{
    const QString file = scratch.filePath(QStringLiteral("0001.jpg"));
    OcrRecognizer own;
    const OcrPage first = LoadOrRecognize(file, QStringLiteral("eng"), own);
    QCOMPARE(own.pagesRecognized(), 1);
    // The first call recognises the page and writes its result under ocr/ beside the page.
    QVERIFY(QFile::exists(scratch.filePath(QStringLiteral("ocr/0001.ocr"))));
    const OcrPage second = LoadOrRecognize(file, QStringLiteral("eng"), own);
    // The second call loads the kept result, so the count stays at 1 and the page is equal.
    QCOMPARE(own.pagesRecognized(), 1);
    QCOMPARE(second, first);
    QCOMPARE(first.words.size(), recognised[0].words.size());
}

void TestOcr::staleResults_data()
{
    // Each row names a change to the page file or its result, the language asked for, and whether
    // the saved result must still load. For 'rewrite' it also gives the JSON members that replace
    // the saved ones.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QByteArray>("stored"); // for "rewrite": members that replace the kept result's
    QTest::newRow("unchanged") << QString() << QStringLiteral("eng") << true << QByteArray();
    QTest::newRow("other language") << QString() << QStringLiteral("deu") << false << QByteArray();
    QTest::newRow("page replaced") << QStringLiteral("replace") << QStringLiteral("eng") << false << QByteArray();
    // Matching size and modification time are not enough: other bytes still make the result stale.
    QTest::newRow("same size and time, other bytes") << QStringLiteral("bytes") << QStringLiteral("eng") << false << QByteArray();
    // A new modification time alone, with identical bytes, also makes it stale.
    QTest::newRow("only touched") << QStringLiteral("touch") << QStringLiteral("eng") << false << QByteArray();
    QTest::newRow("result damaged") << QStringLiteral("damage") << QStringLiteral("eng") << false << QByteArray();
    const QString rewrite = QStringLiteral("rewrite");
    const QString eng = QStringLiteral("eng");
    // Rewriting the words with the same values keeps the result loadable, so an edited file is not
    // refused as such.
    QTest::newRow("rewritten, still sound") << rewrite << eng << true
                                            << QByteArray(R"({"words":[[10,20,30,40,91.5,"Größe"],[50,20,60,40,88,"harbour"]]})");
    // Each of these stores one value out of range or of the wrong type, and the whole result is
    // refused. For example, x 990 with width 30 ends at 1020, past the 1000-px image.
    QTest::newRow("word at the largest x") << rewrite << eng << false << QByteArray(R"({"words":[[2147483647,0,1,1,50,"a"]]})");
    QTest::newRow("word wider than int") << rewrite << eng << false << QByteArray(R"({"words":[[10,0,2147483647,1,50,"a"]]})");
    QTest::newRow("word past int") << rewrite << eng << false << QByteArray(R"({"words":[[1e12,0,1,1,50,"a"]]})");
    QTest::newRow("word before the image") << rewrite << eng << false << QByteArray(R"({"words":[[-5,20,30,40,50,"a"]]})");
    QTest::newRow("word beyond the image") << rewrite << eng << false << QByteArray(R"({"words":[[990,20,30,40,50,"a"]]})");
    QTest::newRow("word of no width") << rewrite << eng << false << QByteArray(R"({"words":[[10,20,0,40,50,"a"]]})");
    QTest::newRow("fractional box") << rewrite << eng << false << QByteArray(R"({"words":[[10.5,20,30,40,50,"a"]]})");
    QTest::newRow("box given as text") << rewrite << eng << false << QByteArray(R"({"words":[["10",20,30,40,50,"a"]]})");
    QTest::newRow("image of no size") << rewrite << eng << false << QByteArray(R"({"image":[0,700]})");
    // A huge image size is refused even though the word fits inside it.
    QTest::newRow("image larger than a page") << rewrite << eng << false
                                              << QByteArray(R"({"image":[2147483647,2147483647],"words":[[2147483000,0,600,1,50,"a"]]})");
}

void TestOcr::staleResults()
{
    QFETCH(QString, change);
    QFETCH(QString, language);
    QFETCH(bool, kept);
    QFETCH(QByteArray, stored);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("0007.jpg"));
    // A copy under a fresh name in a temporary folder, so the shared pages stay untouched.
    QVERIFY(QFile::copy(scratch.filePath(QStringLiteral("0002.jpg")), file));
    OcrPage page;
    page.language = QStringLiteral("eng");
    page.imageSize = QSize(1000, 700);
    page.words = {{QStringLiteral("Größe"), QRect(10, 20, 30, 40), 91.5f}, {QStringLiteral("harbour"), QRect(50, 20, 60, 40), 88}};
    SaveOcrResult(file, page);

    QFile f(file);
    if (change == QLatin1String("replace")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::copy(scratch.filePath(QStringLiteral("0001.jpg")), file));
    } else if (change == QLatin1String("bytes")) {
        const QDateTime time = QFileInfo(file).lastModified();
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // One byte near the end is flipped, keeping the size.
        bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x55);
        f.seek(0);
        f.write(bytes);
        f.close();
        // The file is closed first so the bytes are written, then reopened to put the old
        // modification time back.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
        f.close();
    } else if (change == QLatin1String("touch")) {
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Five seconds ahead gives a different time even where timestamps are coarse.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        f.close();
    } else if (change == QLatin1String("damage")) {
        QFile result(OcrResultPath(file));
        QVERIFY(result.open(QIODevice::WriteOnly));
        // A result cut off mid-key, no longer valid JSON.
        result.write("{\"format\":1,\"language\":\"eng\",\"wor");
    } else if (change == QLatin1String("rewrite")) {
        QFile result(OcrResultPath(file));
        QVERIFY(result.open(QIODevice::ReadWrite));
        // Members of the row's JSON override same-named ones in the saved result, and the file is
        // emptied before the merged object is written back.
        QJsonObject root = QJsonDocument::fromJson(result.readAll()).object();
        const QJsonObject replaced = QJsonDocument::fromJson(stored).object();
        QVERIFY(!replaced.isEmpty());
        for (auto it = replaced.begin(); it != replaced.end(); ++it)
            root.insert(it.key(), it.value());
        QVERIFY(result.resize(0));
        result.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }
    const std::optional<OcrPage> loaded = LoadOcrResult(file, language);
    QCOMPARE(loaded.has_value(), kept);
    if (kept)
        QCOMPARE(*loaded, page);
    // For these three changes the page is recognised afresh and the new result stored again.
    if (!kept && (change == QLatin1String("replace") || change == QLatin1String("damage") || change == QLatin1String("rewrite"))) {
        // Recognised again, and kept again.
        OcrRecognizer own;
        const OcrPage again = LoadOrRecognize(file, QStringLiteral("eng"), own);
        QCOMPARE(own.pagesRecognized(), 1);
        // 'replace' put 0001.jpg under this name, so it must match recognised[0]; otherwise the
        // file is still 0002.jpg and matches recognised[1].
        QCOMPARE(again, recognised[change == QLatin1String("replace") ? 0 : 1]);
        QVERIFY(LoadOcrResult(file, QStringLiteral("eng")).has_value());
    }
}

void TestOcr::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("language");
    // A fragment the error text must contain.
    QTest::addColumn<QString>("message");
    // A missing model names the package to install, built from the language code.
    QTest::newRow("no model") << QStringLiteral("0001.jpg") << QStringLiteral("xyz") << QStringLiteral("tesseract-ocr-xyz");
    // With two languages, the error names the missing one in quotes.
    QTest::newRow("one of two models missing") << QStringLiteral("0001.jpg") << QStringLiteral("eng+xyz") << QStringLiteral("\"xyz\"");
    QTest::newRow("not an image") << QStringLiteral("notes.jpg") << QStringLiteral("eng") << QStringLiteral("Cannot read the page image");
    QTest::newRow("no file") << QStringLiteral("0099.jpg") << QStringLiteral("eng") << QStringLiteral("0099.jpg");
}

void TestOcr::failures()
{
    QFETCH(QString, file);
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFile notes(scratch.filePath(QStringLiteral("notes.jpg")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // 4000 bytes of 'x': a file that exists but is no image.
    notes.write(QByteArray(4000, 'x'));
    notes.close();
    const QString path = scratch.filePath(file);
    // Any earlier result is removed, so the check below sees whether the failed run wrote one.
    QFile::remove(OcrResultPath(path));
    OcrRecognizer own;
    try {
        LoadOrRecognize(path, language, own);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    // A failure stores nothing and counts no page.
    QVERIFY(!QFile::exists(OcrResultPath(path)));
    QCOMPARE(own.pagesRecognized(), 0);
}

void TestOcr::recognitionImageAsThePageShows_data()
{
    using namespace PageFixtures;
    // Each row gives JPEG bytes, the size of the picture recognition must receive, and whether its
    // top-left quarter is dark when shown upright.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");       // of the picture recognised
    QTest::addColumn<bool>("darkTopLeft"); // as the page shows it, upright
    QImage upright(320, 200, QImage::Format_RGB32);
    upright.fill(Qt::white);
    // The upright picture is black in its top-left quarter and white elsewhere; the temporary
    // painter ends with the statement.
    QPainter(&upright).fillRect(0, 0, 160, 100, Qt::black);
    // Stored turned a quarter anticlockwise, so that orientation 6 shows it upright.
    const QByteArray turned = qtJpeg(upright.transformed(QTransform().rotate(-90)));
    // An XMP segment in APP1 placed before the Exif one, so the reader must look past the first
    // APP1. The explicit length keeps the zero after the namespace.
    const QByteArray xmp = jpegSegmentBytes(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + "<x:xmpmeta/>");
    QTest::newRow("turned by its Exif orientation") << withSegmentsFirst(turned, exifSegment(6)) << QSize(320, 200) << true;
    QTest::newRow("its Exif segment after an XMP one") << withSegmentsFirst(turned, xmp + exifSegment(6)) << QSize(320, 200) << true;
    // Browsers read no orientation from the thumbnail's directory; Qt's reader does.
    QTest::newRow("orientation in the thumbnail's directory") << withSegmentsFirst(qtJpeg(upright), exifSegment(6, true))
                                                              << QSize(320, 200) << true;
    // 10240 x 10240 is expected halved each way to 5120 x 5120, which must fit within
    // MaxPagePixels.
    QTest::newRow("over the page limit: halved") << blankGrayJpeg(10240, 10240) << QSize(5120, 5120) << false;
}

// Recognition reads the picture the page shows, turned by the same reading of the file.
void TestOcr::recognitionImageAsThePageShows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, darkTopLeft);
    const QString file = scratch.filePath(QStringLiteral("shown.jpg"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QString reason;
    // reason explains a null image and is shown if reading fails.
    const QImage image = RecognitionImage(file, &reason);
    QVERIFY2(!image.isNull(), qPrintable(reason));
    QCOMPARE(image.size(), size);
    QVERIFY(qint64(image.width()) * image.height() <= MaxPagePixels);
    // A quarter of each side falls in the black block only when the picture is upright: for
    // 320x200 that is pixel (80, 50), inside the 160x100 block.
    QCOMPARE(qGray(image.pixel(size.width() / 4, size.height() / 4)) < 128, darkTopLeft);
    // The bottom-right quarter is light in every row.
    QVERIFY(qGray(image.pixel(size.width() * 3 / 4, size.height() * 3 / 4)) > 128);
}

void TestOcr::installedLanguages()
{
    // Package names use hyphens where language codes use underscores.
    QCOMPARE(OcrModelPackage(QStringLiteral("chi_sim")), QStringLiteral("tesseract-ocr-chi-sim"));
    QVERIFY(!InstalledOcrLanguages().contains(QStringLiteral("osd")));
    QTemporaryDir models;
    QVERIFY(QDir(models.path()).mkdir(QStringLiteral("tessdata")));
    // Empty files are enough, as listing goes by file name. The .traineddata file for osd and the
    // text file are not listed, leaving only fra.
    for (const char *name : {"tessdata/fra.traineddata", "tessdata/osd.traineddata", "tessdata/notes.txt"}) {
        QFile f(models.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The variable is saved and restored afterwards, or unset if it was unset, so later tests see
    // the real models.
    const QByteArray before = qgetenv("TESSDATA_PREFIX");
    // Both the folder holding tessdata and tessdata itself are accepted as the prefix.
    for (const QString &prefix : {models.path(), models.filePath(QStringLiteral("tessdata"))}) {
        qputenv("TESSDATA_PREFIX", prefix.toUtf8());
        QCOMPARE(InstalledOcrLanguages(), QStringList{QStringLiteral("fra")});
        QVERIFY(IsOcrLanguageInstalled(QStringLiteral("fra")));
        QVERIFY(!IsOcrLanguageInstalled(QStringLiteral("eng")));
    }
    if (before.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", before);
}

QM_TEST_MAIN(TestOcr)
#include "tst_ocr.moc"
