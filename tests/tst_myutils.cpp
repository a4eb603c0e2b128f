/*
 * Tests for small helpers: cleaning a file name, reading the number or text after an equals sign,
 * looking up built-in text and image resources, reading a stream as text, creating the user's data
 * folders, a delay that keeps handling events, guarded error reporting, and pulling one resource
 * out of a saved MHTML page. Most checks are data-driven: each *_data slot adds named rows, and Qt
 * Test runs the slot of the same name once per row, reading the columns back with QFETCH. The
 * folder test needs a home from TestEnv with no Documents folder yet. The reporting test installs
 * its own reporter and sets it back to null before comparing.
 */
#include "makefolder.h"
#include "filenames.h"
#include "protocoltext.h"
#include "resourcetext.h"
#include "resourceimage.h"
#include "apperror.h"
#include "delayms.h"
#include "errorreport.h"
#include "folders.h"
#include "mhtmlarchive.h"
#include "testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QtTest>

class TestMyUtils : public QObject
{
    Q_OBJECT
private slots:
    void safeFileName_data();
    void safeFileName();
    void safeFileNameFails_data();
    void safeFileNameFails();
    void intAfterEquals_data();
    void intAfterEquals();
    void intAfterEqualsFails_data();
    void intAfterEqualsFails();
    void textAfterEquals_data();
    void textAfterEquals();
    void pageScriptResourceIsExact();
    void resourceLookupIgnoresCase();
    void missingResourceFails();
    void streamToText();
    void foldersFirstAndSecondStart();
    void delayMsProcessesPendingEvents();
    void guardedReportsEveryFailure();
    void mhtmlResource_data();
    void mhtmlResource();
};

// Rows pair a raw name with the name expected back. Tabs, line breaks, quotes, asterisks, slashes,
// colons, angle brackets, equals signs, question marks, backslashes, bars and blanks are removed
// wherever they stand. Dots, semicolons, hashes and non-ASCII letters stay.
void TestMyUtils::safeFileName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "a b" << "ab";
    QTest::newRow("colon and slash") << "x:y/z" << "xyz";
    QTest::newRow("equals") << "a=b" << "ab";
    QTest::newRow("all removed characters") << "a\tb\nc\rd\"e*f/g:h<i=j>k?l\\m|n" << "abcdefghijklmn";
    QTest::newRow("dots inside stay") << "abc.123" << "abc.123";
    QTest::newRow("semicolon and hash stay") << "abc.123;seq=7#page/5" << "abc.123;seq7#page5";
    // Character 11 survives between letters here but is dropped at both ends in the next row, so
    // the ends are handled apart from the inside.
    QTest::newRow("control char inside stays") << QString("a") + QChar(11) + "b" << QString("a") + QChar(11) + "b";
    QTest::newRow("control char at ends dropped") << QString(QChar(11)) + "ab" + QChar(11) << "ab";
    QTest::newRow("non-ascii stays") << QString::fromUtf8("b\u00fccher.\u4e66") << QString::fromUtf8("b\u00fccher.\u4e66");
    QTest::newRow("NUL dropped") << QString("ab") + QChar(0) + "cd" << "abcd";
    // Leading dots stay when a letter follows; only a name made of nothing but dots is refused, as
    // the failure rows show.
    QTest::newRow("dots and a letter") << "..a" << "..a";
}

void TestMyUtils::safeFileName()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(SafeFileName(input), expected);
}

// Each input cleans down to nothing or to dots only, and must raise AppError.
void TestMyUtils::safeFileNameFails_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("empty") << "";
    QTest::newRow("two blanks") << "  ";
    QTest::newRow("backslash slash") << "\\/";
    QTest::newRow("only removed characters") << "=:?*";
    // A name of dots would be the folder itself or its parent.
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    // Once the blank and the slash are removed, only ".." remains, which is refused like the row
    // above.
    QTest::newRow("dots around removed characters") << ". /.";
    QTest::newRow("NUL only") << QString(QChar(0));
}

void TestMyUtils::safeFileNameFails()
{
    QFETCH(QString, input);
    try {
        SafeFileName(input);
        QFAIL("no error raised");
    } catch (const AppError &e) {
        // The message carries the input as given, not the cleaned result, after a fixed prefix.
        QCOMPARE(e.message(), QStringLiteral("Resulting FileName was empty Input string was: ") + input);
    }
}

// A number is read only when the text splits into exactly two non-empty pieces at '=' or at line
// breaks. So 'a=', '=5', 'a=b=3' and '12' give 0. 'a==7' and 'a\n7' both give 7, because empty
// pieces are not counted.
void TestMyUtils::intAfterEquals_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");
    QTest::newRow("total page") << "###totalpage=354" << 354;
    QTest::newRow("nothing after") << "a=" << 0;
    QTest::newRow("nothing before") << "=5" << 0;
    QTest::newRow("three pieces") << "a=b=3" << 0;
    QTest::newRow("no equals") << "12" << 0;
    QTest::newRow("doubled equals") << "a==7" << 7;
    QTest::newRow("line break splits") << "a\n7" << 7;
    QTest::newRow("negative") << "n=-12" << -12;
    QTest::newRow("largest") << "n=2147483647" << 2147483647;
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int before it is negated.
    QTest::newRow("smallest") << "n=-2147483648" << int(-2147483647 - 1);
}

void TestMyUtils::intAfterEquals()
{
    QFETCH(QString, input);
    QFETCH(int, expected);
    QCOMPARE(IntAfterEquals(input), expected);
}

// A second piece that is not a whole int in range raises AppError, where the wrongly shaped inputs
// above return 0.
void TestMyUtils::intAfterEqualsFails_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("letters") << "n=x";
    QTest::newRow("undefined") << "###totalpage=undefined";
    QTest::newRow("too large") << "n=2147483648";
    QTest::newRow("trailing text") << "n=12a";
    QTest::newRow("sign only") << "n=-";
}

void TestMyUtils::intAfterEqualsFails()
{
    QFETCH(QString, input);
    QVERIFY_THROWS_EXCEPTION(AppError, IntAfterEquals(input));
}

// Only the first '=' splits: the rest, further '=' included, comes back whole, and text without
// '=' gives an empty string.
void TestMyUtils::textAfterEquals_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first equals only") << "###title=A=B" << "A=B";
    QTest::newRow("no equals") << "abc" << "";
    QTest::newRow("nothing after") << "abc=" << "";
    QTest::newRow("page report") << "###page={\"a\":1}" << "{\"a\":1}";
}

void TestMyUtils::textAfterEquals()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TextAfterEquals(input), expected);
}

void TestMyUtils::pageScriptResourceIsExact()
{
    // The page script as built in: plain ASCII, speaking the console protocol the runner reads.
    const QString text = ResourceText(QStringLiteral("jsQM"), QStringLiteral("HTML"));
    // QM_SOURCE_DIR is a string-literal macro joined to the path at compile time, so the resource
    // is compared with the script file in the source tree.
    QFile source(QStringLiteral(QM_SOURCE_DIR "/resources/jsQM.js"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // toLatin1 serves as a byte comparison here because the loop below holds the file to printable
    // ASCII and newlines.
    QCOMPARE(text.toLatin1(), bytes);
    for (char c : bytes)
        QVERIFY2(c == '\n' || (c >= 0x20 && c < 0x7f), "not plain ASCII");
    // The markers must appear with their double quotes, that is, as string literals in the script.
    for (const char *tag : {"\"###pending=\"", "\"###page@\"", "\"###end@\""})
        QVERIFY2(bytes.contains(tag), tag);
}

void TestMyUtils::resourceLookupIgnoresCase()
{
    const QString expected = ResourceText(QStringLiteral("jsQM"), QStringLiteral("HTML"));
    QCOMPARE(ResourceText(QStringLiteral("JSQM"), QStringLiteral("html")), expected);
    QCOMPARE(ResourceText(QStringLiteral("jsqm"), QStringLiteral("Html")), expected);

    QLabel label;
    LoadPngResource(QStringLiteral("iconbmp"), &label);
    // The pixmap size shows the PNG was found and decoded into the label.
    QCOMPARE(label.pixmap().size(), QSize(49, 45));
}

void TestMyUtils::missingResourceFails()
{
    QLabel label;
    // Name and type must both match: the right name under another type fails just as an unknown
    // name does.
    QVERIFY_THROWS_EXCEPTION(AppError, ResourceText(QStringLiteral("jsQM"), QStringLiteral("RCDATA")));
    QVERIFY_THROWS_EXCEPTION(AppError, ResourceText(QStringLiteral("nothing"), QStringLiteral("HTML")));
    QVERIFY_THROWS_EXCEPTION(AppError, LoadPngResource(QStringLiteral("nothing"), &label));
}

void TestMyUtils::streamToText()
{
    // A null stream gives a null QString instead of an error.
    QCOMPARE(StreamToText(nullptr), QString());
    QByteArray data("line one\r\nline two");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(5); // read from the start whatever the position
    // Carriage returns come back unchanged, so no line-ending conversion happens.
    QCOMPARE(StreamToText(&buffer), QStringLiteral("line one\r\nline two"));
}

// Lists every folder below root.
static QStringList foldersBelow(const QString &root)
{
    // Each path is made relative by cutting off the root prefix, so entries start with '/'.
    // Sorting removes any dependence on the iterator's order.
    QStringList result;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << it.next().mid(root.size());
    result.sort();
    return result;
}

void TestMyUtils::foldersFirstAndSecondStart()
{
    const QString home = TestEnv::home();
    const QString documents = home + QStringLiteral("/Documents");
    QVERIFY(!QDir(documents).exists());

    // On first start all three levels are created. The data folder keeps a trailing slash, while
    // the work folder, built by appending 'tmp', has none.
    SetupFolders();
    const QString data = documents + QStringLiteral("/Brindlewick/Quillmoor Downloader/");
    QCOMPARE(AppFolders().dataFolder, data);
    QCOMPARE(AppFolders().workFolder, data + QStringLiteral("tmp"));
    QCOMPARE(AppFolders().programFolder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    const QStringList first = foldersBelow(documents);
    QCOMPARE(first, (QStringList{"/Brindlewick", "/Brindlewick/Quillmoor Downloader",
                                 "/Brindlewick/Quillmoor Downloader/tmp"}));

    // A second start finds everything in place: nothing new, nothing replaced.
    QFile marker(AppFolders().workFolder + QStringLiteral("/keep"));
    // A file left in the work folder shows whether the second start deletes or recreates it.
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    SetupFolders();
    QCOMPARE(foldersBelow(documents), first);
    QVERIFY(marker.exists());
    // With the folder already present, MakeUserFolder still returns the same path, ending in a
    // slash.
    QCOMPARE(MakeUserFolder(QStringLiteral("Quillmoor Downloader")), data);

    // EnsureFolder creates one level only.
    EnsureFolder(home + QStringLiteral("/a/b"));
    // The call for a/b raised no error even though a was missing, and it created nothing.
    QVERIFY(!QDir(home + QStringLiteral("/a")).exists());
    EnsureFolder(home + QStringLiteral("/a"));
    QVERIFY(QDir(home + QStringLiteral("/a")).exists());
}

void TestMyUtils::delayMsProcessesPendingEvents()
{
    int posted = 0;
    QTimer::singleShot(0, this, [&] { ++posted; });
    // Even a zero wait runs the already posted zero timer, so DelayMs processes pending events at
    // least once.
    DelayMs(0);
    QCOMPARE(posted, 1);

    // Events that come due during the wait run inside it, a re-entrant call included.
    int fired = 0;
    // The first timer waits again from inside the outer wait, and the second timer still fires
    // before the outer 200 ms end. So the nested wait neither blocks other events nor ends the
    // outer one.
    QTimer::singleShot(10, this, [&] {
        ++fired;
        DelayMs(5);
    });
    QTimer::singleShot(20, this, [&] { ++fired; });
    DelayMs(200);
    QCOMPARE(fired, 2);
}

void TestMyUtils::guardedReportsEveryFailure()
{
    QStringList reported;
    // The reporter holds a reference to the local list, which is why it is set back to null before
    // the function returns.
    SetErrorReporter([&](const QString &message) { reported << message; });
    RunGuarded([] { throw AppError(QStringLiteral("page store failed")); });
    // A plain std::exception is reported by its what() text, the same way AppError is reported by
    // its message.
    RunGuarded([] { throw std::runtime_error("plain failure"); });
    int calls = 0;
    // Guarded returns a callable that forwards its arguments; when nothing throws, the call lands
    // and nothing is reported.
    auto handler = Guarded([&](int n) { calls += n; });
    handler(3);
    SetErrorReporter(nullptr);
    QCOMPARE(reported, (QStringList{"page store failed", "plain failure"}));
    QCOMPARE(calls, 3);
}

namespace {
// A page saved as the browser engine saves it: its document, then an image, each a part.
QByteArray savedPage(const QByteArray &imagePart, const QByteArray &boundary = "----MultipartBoundary--abc----")
{
    // The document part is quoted-printable, with a soft line break inside the image address and
    // '=3D' for '=', so a reader must undo both. The image part goes in as given between boundary
    // lines, and the final boundary with two trailing dashes closes the archive.
    return "From: <Saved by Blink>\r\nSnapshot-Content-Location: http://lib.test/cgi/pt?id=b\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n\r\n"
           "--" + boundary + "\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n"
           "Content-Location: http://lib.test/cgi/pt?id=b\r\n\r\n<html><body><img src=3D\"http://img.test/p?seq=3D=\r\n1\"></body></html>\r\n"
           "--" + boundary + "\r\n" + imagePart + "\r\n--" + boundary + "--\r\n";
}
} // namespace

void TestMyUtils::mhtmlResource_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("expected"); // "none": no resource
    // The explicit length keeps the bytes after the embedded zero, which a plain C string would
    // cut off.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\x01\xff image bytes", 22);
    const QByteArray base64 = bytes.toBase64();
    // The base64 body is split over two lines, so decoding must skip the line break inside it.
    const QByteArray imagePart = "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-Location: http://img.test/p?seq=1\r\n\r\n"
                                 + base64.left(12) + "\r\n" + base64.mid(12) + "\r\n";
    QTest::newRow("base64 image") << savedPage(imagePart) << "http://img.test/p?seq=1" << bytes;
    // Lookup needs the exact Content-Location; a neighbouring address finds nothing.
    QTest::newRow("another address") << savedPage(imagePart) << "http://img.test/p?seq=2" << QByteArray("none");
    // The document part comes back with its quoted-printable coding undone.
    QTest::newRow("quoted-printable document") << savedPage(imagePart) << "http://lib.test/cgi/pt?id=b"
                                               << QByteArray("<html><body><img src=\"http://img.test/p?seq=1\"></body></html>");
    QByteArray damaged = imagePart;
    // '!' is outside the base64 alphabet, so a damaged body yields no resource rather than partial
    // bytes.
    damaged.replace(base64.left(4), "!!!!");
    QTest::newRow("damaged base64") << savedPage(damaged) << "http://img.test/p?seq=1" << QByteArray("none");
    // The header names no boundary, so no part can be found.
    QTest::newRow("no boundary") << QByteArray("Content-Type: multipart/related\r\n\r\n--x\r\n") << "http://img.test/p?seq=1"
                                 << QByteArray("none");
    // Cut after 400 bytes, the archive has no closing boundary and gives nothing.
    QTest::newRow("cut short") << savedPage(imagePart).left(400) << "http://img.test/p?seq=1" << QByteArray("none");
    QTest::newRow("not mhtml") << QByteArray("<html></html>") << "http://img.test/p?seq=1" << QByteArray("none");
}

void TestMyUtils::mhtmlResource()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, url);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> resource = MhtmlResource(archive, QUrl(url));
    // value_or turns an empty result into the word 'none', so one column holds both outcomes.
    QCOMPARE(resource.value_or("none"), expected);
}

QM_TEST_MAIN(TestMyUtils)
#include "tst_myutils.moc"
