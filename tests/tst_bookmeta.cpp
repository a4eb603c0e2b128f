/*
 * Checks, through QtTest data-driven slots, how a book's title is cut from a viewer page title,
 * how the record kept beside a book's pages is saved, replaced, merged with what it does not know
 * and rejected when unreadable, and what a one-page PDF built by TCustomPDFExport says of its
 * book. Each _data slot feeds rows to its namesake, which reads them with QFETCH. The PDF test
 * reads the file back with pdfinfo and a PDF/A check and compares the information dictionary with
 * the XMP metadata, so both must agree on title, source, languages and dates.
 */
#include "bookidentity.h"
#include "bookinfo.h"
#include "booktitle.h"
#include "folders.h"
#include "pdfcheck.h"
#include "pdfexport.h"
#include "pdfmetadata.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

// What a PDF says of its book: the title taken from the viewer page, the record kept with the
// pages, and the document information and metadata the export writes.
class TestBookMeta : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void titleFromPageTitle_data();
    void titleFromPageTitle();
    void bookInfoRoundTrip();
    void bookInfoKeepsWhatItDoesNotSay();
    void bookInfoUnreadable_data();
    void bookInfoUnreadable();
    void pdfDocumentInformation_data();
    void pdfDocumentInformation();
    void languageTags_data();
    void languageTags();
};

void TestBookMeta::initTestCase()
{
    SetupProgramFolder(); // the engine library is built beside the tests
}

void TestBookMeta::titleFromPageTitle_data()
{
    QTest::addColumn<QString>("pageTitle");
    QTest::addColumn<QString>("expected");

    // The title ends at the first spaced dash or bar, whichever comes first: "Letters - Page 12 |
    // Quillmoor" and "Letters | Full view - Quillmoor" both give "Letters", while the unspaced
    // hyphen in "Anglo-Saxon" is kept.
    QTest::newRow("dash") << "A Book of Hours - Page 3" << "A Book of Hours";
    QTest::newRow("bar") << "A Book of Hours | Quillmoor" << "A Book of Hours";
    QTest::newRow("dash then bar") << "Letters - Page 12 | Quillmoor" << "Letters";
    QTest::newRow("bar then dash") << "Letters | Full view - Quillmoor" << "Letters";
    QTest::newRow("none") << "  Collected Letters  " << "Collected Letters";
    QTest::newRow("hyphen inside a word stays") << "Anglo-Saxon Charms - Quillmoor" << "Anglo-Saxon Charms";
    QTest::newRow("non-ASCII") << "Über Bücher: 東京 | Quillmoor" << "Über Bücher: 東京";
    // When nothing but spaces is left after the cut, the fallback passed in, "test.001" below, is
    // returned instead.
    QTest::newRow("only the suffix") << " - Page 3 | Quillmoor" << "test.001";
    QTest::newRow("only spaces") << "    " << "test.001";
    QTest::newRow("empty") << "" << "test.001";
}

void TestBookMeta::titleFromPageTitle()
{
    QFETCH(QString, pageTitle);
    QFETCH(QString, expected);
    QCOMPARE(BookTitleFromPageTitle(pageTitle, QStringLiteral("test.001")), expected);
}

void TestBookMeta::bookInfoRoundTrip()
{
    QTemporaryDir folder;
    // A new folder holds no record, so a load fails before anything is saved.
    QVERIFY(!LoadBookInfo(folder.path()));
    // The first record is overwritten by the second, whose quotes, non-ASCII letters and query
    // string must come back unchanged.
    QVERIFY(SaveBookInfo(folder.path(), {QStringLiteral("Erste Fassung"), QStringLiteral("http://a/1")}));
    const BookInfo second{QStringLiteral("Über \"Bücher\" 東京"), QStringLiteral("https://www.quillmoor.org/cgi/pt?id=x.1&seq=7")};
    QVERIFY(SaveBookInfo(folder.path(), second));
    const auto loaded = LoadBookInfo(folder.path());
    QVERIFY(loaded);
    QCOMPARE(loaded->title, second.title);
    QCOMPARE(loaded->address, second.address);
    // Replaced in place: nothing but the record is left in the page folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.json"});
    // Saving into a folder that does not exist reports failure.
    QVERIFY(!SaveBookInfo(folder.filePath(QStringLiteral("missing")), second));
}

void TestBookMeta::bookInfoKeepsWhatItDoesNotSay()
{
    QTemporaryDir folder;
    QFile file(BookInfoPath(folder.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written by hand with a page count and a key this program does not use, as a newer program
    // might leave it.
    file.write(R"({"title": "Old", "address": "http://a/1", "pages": 300, "kept": {"by": "a newer program"}})");
    file.close();
    // A record of a book whose count is not known now keeps the count it had, and what it
    // does not know of; the PDF written is noted beside.
    QVERIFY(SaveBookInfo(folder.path(), {QStringLiteral("New"), QStringLiteral("http://a/2")}));
    QVERIFY(RecordBookPdf(folder.path(), QStringLiteral("/books/x.pdf")));
    const auto loaded = LoadBookInfo(folder.path());
    QVERIFY(loaded);
    QCOMPARE(loaded->title, QStringLiteral("New"));
    QCOMPARE(loaded->totalPages, 300);
    QCOMPARE(loaded->pdf, QStringLiteral("/books/x.pdf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("a newer program"));
    file.close();
    // A count no book has is not known.
    BookInfo odd{QStringLiteral("Odd"), QString()};
    // One over MaxBookPages is out of range, so the load below still finds the 300 stored before.
    odd.totalPages = MaxBookPages + 1;
    QVERIFY(SaveBookInfo(folder.path(), odd));
    QCOMPARE(LoadBookInfo(folder.path())->totalPages, 300);
    // No record, or one that cannot be read: the PDF is not noted and nothing is written.
    QTemporaryDir empty;
    QVERIFY(!RecordBookPdf(empty.path(), QStringLiteral("/books/x.pdf")));
    QVERIFY(!QFile::exists(BookInfoPath(empty.path())));
    // What a viewer says is never taken for where a PDF went.
    QCOMPARE(ReadViewerBook(R"({"title": "T", "totalSeq": 3, "pdf": "/etc/passwd"})").info.pdf, QString());
}

void TestBookMeta::bookInfoUnreadable_data()
{
    QTest::addColumn<QByteArray>("content");
    // An empty file, JSON cut off mid-string and a JSON array each make LoadBookInfo return
    // nothing.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("cut short") << QByteArray("{\"title\": \"A Bo");
    QTest::newRow("not an object") << QByteArray("[\"title\"]");
}

void TestBookMeta::bookInfoUnreadable()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    QFile file(BookInfoPath(folder.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(!LoadBookInfo(folder.path()));
}

void TestBookMeta::pdfDocumentInformation_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("textLanguage");
    QTest::addColumn<QDateTime>("captured");
    QTest::addColumn<QString>("languages"); // the metadata's language tags
    QTest::addColumn<QString>("date");      // the metadata's capture date

    // 09:30 at UTC+2. The second row passes the same instant in UTC, so its metadata date reads
    // 07:30Z: the date is written with the offset it was given.
    const QDateTime may = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone(2 * 3600));
    QTest::newRow("ASCII") << "Collected Letters (1850)" << "https://www.quillmoor.org/cgi/pt?id=x.1&seq=1" << "eng" << may
                           << "en" << "2024-05-01T09:30:00+02:00";
    QTest::newRow("non-ASCII") << "Über Bücher – 東京" << "https://www.quillmoor.org/cgi/pt?id=%C3%BC.1" << "deu+eng"
                               << may.toUTC() << "de,en" << "2024-05-01T07:30:00Z";
    // Empty fields and an invalid date must read back as empty, not as placeholders.
    QTest::newRow("none") << "" << "" << "" << QDateTime() << "" << "";
}

// The record kept with the pages, the text's language and when the pages were captured, as
// poppler and an independent PDF library read them back, the information dictionary and the
// metadata alike.
void TestBookMeta::pdfDocumentInformation()
{
    QFETCH(QString, title);
    QFETCH(QString, subject);
    QFETCH(QString, textLanguage);
    QFETCH(QDateTime, captured);
    QFETCH(QString, languages);
    QFETCH(QString, date);

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("book.pdf"));
    {
        // Kept in its own block so the exporter is destroyed before the file is checked.
        TCustomPDFExport exporter;
        exporter.Filename = QFile::encodeName(pdf);
        exporter.DocumentInfo = PdfDocumentInfo(BookInfo{title, subject}, textLanguage, captured);
        exporter.BeginDoc();
        // A 2 by 2 RGB8 image, 3 bytes a pixel, hence 6 bytes a row and 12 in all: red, green,
        // blue and white.
        const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        PDFE_Bitmap bitmap{};
        bitmap.width = 2;
        bitmap.height = 2;
        bitmap.bytesPerRow = 6;
        bitmap.format = PDFE_RGB8;
        bitmap.pixels = pixels;
        exporter.StartPage(2, 2, 72, 72, 0);
        exporter.DrawBitmap(0, 0, 2, 2, &bitmap);
        exporter.EndPage();
        exporter.EndDoc();
    }
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    // UTF-8 output lets the non-ASCII title compare equal to the QString.
    const QString info = PdfCheck::run(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf});
    QVERIFY(!info.isNull());
    auto field = [&info](const QString &key) {
        // Takes the rest of the line after "Key:" and its spaces; a key pdfinfo does not print
        // gives an empty string, which the empty row expects.
        const QRegularExpression line(QStringLiteral("^%1:[ ]+(.*)$").arg(key), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(info);
        return match.hasMatch() ? match.captured(1) : QString();
    };
    QCOMPARE(field(QStringLiteral("Title")), title);
    QCOMPARE(field(QStringLiteral("Subject")), subject);
    QCOMPARE(field(QStringLiteral("Producer")), QStringLiteral("Quillmoor Downloader PDF engine 1.0"));
    QVERIFY(field(QStringLiteral("Creator")).startsWith(QLatin1String("Quillmoor Downloader ")));
    // CreationDate is the moment of export, so only the current year is checked; the whole pdfinfo
    // output is shown on failure.
    QVERIFY2(field(QStringLiteral("CreationDate")).contains(QString::number(QDate::currentDate().year())), qPrintable(info));

    const PdfCheck::PdfA pdfa = PdfCheck::pdfaCheck(pdf);
    // The checker must both read the file and find no fault; its faults, one a line, form the
    // failure message.
    QVERIFY2(pdfa.read && pdfa.faults.isEmpty(), qPrintable(pdfa.faults.join(QLatin1Char('\n'))));
    auto fact = [&pdfa](const char *name) { return pdfa.facts.value(QLatin1String(name)); };
    QCOMPARE(fact("dc:title"), title);
    QCOMPARE(fact("dc:source"), subject);
    QCOMPARE(fact("dc:language"), languages);
    // Lang holds only the first tag of the list: "de,en" gives "de", an empty list gives empty.
    QCOMPARE(fact("Lang"), languages.section(QLatin1Char(','), 0, 0));
    QCOMPARE(fact("dc:date"), date);
    QCOMPARE(fact("xmp:CreatorTool"), field(QStringLiteral("Creator")));
    // The creation date with the machine's offset from UTC, in both.
    const QDateTime created = QDateTime::fromString(fact("xmp:CreateDate"), Qt::ISODate);
    // Within 600 seconds of now, so a slow run still passes while a wrong clock or a fixed date
    // does not.
    QVERIFY2(created.isValid() && qAbs(created.secsTo(QDateTime::currentDateTime())) < 600, qPrintable(fact("xmp:CreateDate")));
    QCOMPARE(created.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
}

void TestBookMeta::languageTags_data()
{
    QTest::addColumn<QString>("textLanguage");
    QTest::addColumn<QString>("tags");

    // Three-letter codes become two-letter tags joined by commas. A script suffix becomes a script
    // subtag, as chi_sim gives zh-Hans. A code without a two-letter form stays as it is. osd and
    // equ are dropped, a repeat appears once, and a script model gives no tag.
    QTest::newRow("English") << "eng" << "en";
    QTest::newRow("two languages") << "deu+eng" << "de,en";
    QTest::newRow("French and Italian") << "fra+ita" << "fr,it";
    QTest::newRow("simplified Chinese") << "chi_sim" << "zh-Hans";
    QTest::newRow("Serbian in Latin letters") << "srp_latn" << "sr-Latn";
    QTest::newRow("German in Fraktur") << "deu_frak" << "de-Latf";
    QTest::newRow("ancient Greek, no two-letter code") << "grc" << "grc";
    QTest::newRow("detection and equations are no language") << "osd+eng+equ" << "en";
    QTest::newRow("a script model") << "script/Latin" << "";
    QTest::newRow("twice the same") << "eng+eng" << "en";
    QTest::newRow("none") << "" << "";
}

void TestBookMeta::languageTags()
{
    QFETCH(QString, textLanguage);
    QFETCH(QString, tags);
    QCOMPARE(LanguageTags(textLanguage), tags);
}

QM_TEST_MAIN(TestBookMeta)
#include "tst_bookmeta.moc"
