// The program run without a window, as a process, against the test viewer site: what it
// prints, the PDFs it writes and its exit status.

#include "formatfixtures.h"
#include "pdfcheck.h"
#include "testenv.h"
#include "viewersite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/mount.h>

// Runs the built program as a separate process with no display, each test with a fresh home
// folder, against two ViewerSite servers that this test process serves. Each test then checks what
// the program printed on standard output (the PDF paths), its error stream, the files it left
// behind and its exit status.
class TestHeadless : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test function and every data row, so each starts with an empty home and
    // thus an empty data folder.
    void init();
    void exitStatus_data();
    void exitStatus();
    void sigtermStopsLikeStop();
    void secondProcessOnTheProfileIsRefused();
    void stoppedRunGoesOnWhereItStopped();
    void pageProcessKilledInMidRun();
    void outputFolderMadeWhenMissing();
    void failedBuildAndTheQueueGoesOn();
    void fullDisk_data();
    void fullDisk();
    void siteDownloadRefused();
    void pagesOfEveryKindAreTold();
    void downloadAnsweredLate();

private:
    // Mounts a small file system of its own at path (root only); false when it cannot.
    bool mountSmallDisk(const QString &path, const QByteArray &size);
    struct Run
    {
        // Stays -1 when the run had to be killed after its time ran out, or did not end with a
        // normal exit, so it never equals an expected status.
        int status = -1;
        QStringList out;  // standard output, a line each
        QString err;
    };
    QProcessEnvironment environment(const QStringList &extra = {}) const;
    // Reads the process's error stream into err until it says text or the process has ended;
    // whether it said it.
    static bool waitForSaid(QProcess &process, QString &err, const QString &text, int timeoutMs);
    void start(QProcess &process, const QStringList &arguments, const QStringList &environment = {}) const;
    // The default of 180000 ms gives a run three minutes before it is killed.
    Run run(const QStringList &arguments, int timeoutMs = 180000, const QStringList &environment = {});
    // Ends with a slash so callers append file names directly; it lies under the temporary home
    // because environment() points HOME there.
    QString dataFolder() const { return home->path() + QStringLiteral("/Documents/Brindlewick/Quillmoor Downloader/"); }
    QString pageFile(const QString &id, int page) const
    {
        // Page numbers are padded to four digits: page 3 of cli.long is tmp/cli.long/0003.jpg
        // under the data folder.
        return dataFolder() + QStringLiteral("tmp/%1/%2.jpg").arg(id).arg(page, 4, 10, QLatin1Char('0'));
    }

    ViewerSite *site = nullptr;
    // A second host that serves the page images of the books whose imageOrigin points at it.
    ViewerSite *images = nullptr;
    // Replaced in init(); the previous QTemporaryDir is destroyed then, and by default it removes
    // its folder with everything the last test left.
    std::unique_ptr<QTemporaryDir> home;
};

bool TestHeadless::waitForSaid(QProcess &process, QString &err, const QString &text, int timeoutMs)
{
    // Appends whatever the process wrote since the last read, so err keeps growing across calls
    // and callers can search it or add the rest later.
    auto said = [&] {
        err += QString::fromLocal8Bit(process.readAllStandardError());
        return err.contains(text);
    };
    // The wait ends when the text appears or the process is gone. said() is called once more
    // because a process that ended without saying it also ends the wait, and then the result is
    // false. On a timeout qWaitFor is false and said() is skipped.
    return QTest::qWaitFor([&] { return said() || process.state() == QProcess::NotRunning; }, timeoutMs) && said();
}

void TestHeadless::initTestCase()
{
    site = new ViewerSite(this);
    QVERIFY(site->start());
    // One Book is filled in step by step, so later books keep the fields set earlier unless
    // changed: cli.five through cli.small and cli.broken carry the title "Second Book".
    ViewerSite::Book book;
    book.totalSeq = 3;
    book.title = QStringLiteral("First Book");
    site->addBook(QStringLiteral("cli.a"), book);
    book.totalSeq = 2;
    book.title = QStringLiteral("Second Book");
    site->addBook(QStringLiteral("cli.b"), book);
    book.totalSeq = 5;
    site->addBook(QStringLiteral("cli.five"), book);
    site->addBook(QStringLiteral("cli.killed"), book);
    site->addBook(QStringLiteral("cli.full"), book);
    site->addBook(QStringLiteral("cli.small"), book);
    book.totalSeq = 3;
    book.faultyPage = 2;
    book.fault = ViewerSite::Book::Fault::Unavailable;
    // An hour between image retries outlasts every run here.
    book.imageRetryMs = 3600000;
    site->addBook(QStringLiteral("cli.broken"), book);
    ViewerSite::Book offering; // its page starts a download by itself
    offering.totalSeq = 2;
    offering.offeredFile = QStringLiteral("/files/offered.bin");
    site->addBook(QStringLiteral("cli.offers"), offering);
    // Answers as an attachment with a file name; siteDownloadRefused checks that this route was
    // requested and that nothing reached the Downloads folder.
    site->route(QStringLiteral("/files/offered.bin"), [](const QUrl &) {
        HttpTestServer::Response r;
        r.contentType = "application/octet-stream";
        r.headers << qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"offered.bin\""));
        r.body = "a file the page offers by itself";
        return r;
    });
    // Pages as sites serve pictures: a lossy WebP, a moving GIF, an SVG, an AVIF.
    using namespace FormatFixtures;
    ViewerSite::Book kinds;
    QImage picture = ViewerSite::smallPage(QStringLiteral("cli.kinds"), 1);
    // A paletted copy for the GIF; its two frames differ (one mirrored), so the GIF moves, as the
    // "moving GIF" message for page 2 requires.
    QImage diagram = picture.convertToFormat(QImage::Format_Indexed8);
    kinds.files = {webpLossy(picture, 80), gif({diagram, diagram.mirrored()}), svg(300, 420, 300, 420)};
    if (canEncodeAvif())
        kinds.files << avif(picture, 20);
    // Three pages, or four when AVIF can be encoded; pagesOfEveryKindAreTold expects the same
    // count in the PDF.
    kinds.totalSeq = int(kinds.files.size());
    site->addBook(QStringLiteral("cli.kinds"), kinds);
    ViewerSite::Book longBook;
    longBook.totalSeq = 12;
    site->addBook(QStringLiteral("cli.long"), longBook);
    // Page images of another host: one that redirects each to a signed address, one that
    // refuses requests without the viewer's Referer and session.
    images = new ViewerSite(this);
    QVERIFY(images->start());
    ViewerSite::Book foreign;
    foreign.totalSeq = 3;
    // These books' pages point at the second host, so their images are fetched from another origin
    // than the viewer.
    foreign.imageOrigin = images->url(QString());
    site->addBook(QStringLiteral("cli.redirected"), foreign);
    site->addBook(QStringLiteral("cli.hotlinked"), foreign);
    site->addBook(QStringLiteral("cli.late"), foreign);
    ViewerSite::Book served;
    served.host = ViewerSite::Book::Host::Redirects;
    images->addBook(QStringLiteral("cli.redirected"), served);
    served.host = ViewerSite::Book::Host::Hotlinks;
    // The Hotlinks host is given the viewer's origin, which it expects in the Referer of image
    // requests.
    served.viewerOrigin = site->url(QStringLiteral("/"));
    images->addBook(QStringLiteral("cli.hotlinked"), served);
    served.host = ViewerSite::Book::Host::LateAgain;
    // 2500 ms is well past the 1000 ms capture time that downloadAnsweredLate gives the program.
    served.lateMs = 2500;
    images->addBook(QStringLiteral("cli.late"), served);
    // A first page refused four times: the viewer's request and the run's three tries.
    ViewerSite::Book refused;
    refused.totalSeq = 3;
    refused.imageRetryMs = 3600000;
    // Page 1 answers with a refusal four times before it is served.
    refused.refused.insert(1, 4);
    site->addBook(QStringLiteral("cli.refused"), refused);
}

void TestHeadless::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

QProcessEnvironment TestHeadless::environment(const QStringList &extra) const
{
    // Starts from this process's environment, so everything but the variables changed below
    // reaches the program as it is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // HOME points into the temporary home, so the data and Downloads folders the tests inspect are
    // the program's own.
    env.insert(QStringLiteral("HOME"), home->path());
    // The real pace, only faster; a page that does not load is waited for briefly.
    env.insert(QStringLiteral("QUILLMOOR_TICK_MS"), QStringLiteral("50"));
    env.insert(QStringLiteral("QUILLMOOR_SITE_WAITS"), QStringLiteral("200,400;1000"));
    // Extra entries are "NAME=value", split at the first '='; the value keeps any later '=', and
    // an entry replaces a variable of the same name set above.
    for (const QString &variable : extra)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return env;
}

void TestHeadless::start(QProcess &process, const QStringList &arguments, const QStringList &environment) const
{
    process.setProcessEnvironment(this->environment(environment));
    // Returns without waiting; callers wait with the event loop running so the sites can answer.
    process.start(QStringLiteral(QM_PROGRAM), arguments);
}

TestHeadless::Run TestHeadless::run(const QStringList &arguments, int timeoutMs, const QStringList &environment)
{
    QProcess process;
    start(process, arguments, environment);
    Run result;
    // The site answers from this process's event loop: wait with it running.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        // The run is killed and reaped, its error text logged, and the result keeps status -1 with
        // no output.
        process.kill();
        process.waitForFinished();
        qWarning("the run did not end: %s", process.readAllStandardError().constData());
        return result;
    }
    // A crash gives -1, so only a normal exit is compared with the expected status.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Skipping empty parts drops the piece after the final newline, so each printed PDF path is
    // one entry.
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestHeadless::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<site>" is the test site's address
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("pdfs");      // under the output folder "<out>" or the data folder
    QTest::addColumn<QList<int>>("pdfPages");
    QTest::addColumn<QString>("said");          // on standard error

    // Two books in one run: status 0, PDFs of 3 and 2 pages as their totalSeq, in the order the
    // books were given.
    QTest::newRow("two books") << QStringList{"--download", "--text", "none", "<site>/cgi/pt?id=cli.a&seq=1",
                                              "<site>/cgi/pt?id=cli.b&seq=1"}
                               << 0 << QStringList{"<data>cli.a.pdf", "<data>cli.b.pdf"} << QList<int>{3, 2}
                               << "cli.a: page 3 of 3";
    // Pages 2-4 of five give a 3-page PDF whose name carries the range, and the last progress said
    // is page 4 of 5.
    QTest::newRow("a page range, elsewhere") << QStringList{"--download", "--text", "none", "--pages", "2-4", "--output",
                                                            "<out>", "<site>/cgi/pt?id=cli.five&seq=1"}
                                             << 0 << QStringList{"<out>cli.five (pages 2-4).pdf"} << QList<int>{3}
                                             << "cli.five: page 4 of 5";
    // A range 4-9 of a 3-page book: status 3 and no PDF at all.
    QTest::newRow("a range past the book") << QStringList{"--download", "--pages", "4-9", "<site>/cgi/pt?id=cli.a&seq=1"}
                                           << 3 << QStringList{} << QList<int>{} << "cli.a: not downloaded";
    // cli.broken's page 2 never loads: status 1, yet a PDF of the two other pages is written.
    QTest::newRow("a page that never loads") << QStringList{"--download", "--text", "none", "<site>/cgi/pt?id=cli.broken&seq=1"}
                                             << 1 << QStringList{"<data>cli.broken.pdf"} << QList<int>{2}
                                             << "cli.broken: pages missing: 2";
    QTest::newRow("images redirected to signed addresses")
        << QStringList{"--download", "--text", "none", "<site>/cgi/pt?id=cli.redirected&seq=1"} << 0
        << QStringList{"<data>cli.redirected.pdf"} << QList<int>{3} << "cli.redirected: page 3 of 3";
    QTest::newRow("images refused without the viewer's referer")
        << QStringList{"--download", "--text", "none", "<site>/cgi/pt?id=cli.hotlinked&seq=1"} << 0
        << QStringList{"<data>cli.hotlinked.pdf"} << QList<int>{3} << "cli.hotlinked: page 3 of 3";
    // Given up after three tries, never waited for, and tried again before the build.
    QTest::newRow("a first page refused four times")
        << QStringList{"--download", "--text", "none", "<site>/cgi/pt?id=cli.refused&seq=1"} << 0
        << QStringList{"<data>cli.refused.pdf"} << QList<int>{3} << "Page 1 did not load (HTTP 403): given up";
    // Argument errors end with status 2 before anything is downloaded.
    QTest::newRow("not a viewer address") << QStringList{"--download", "<site>/"} << 2 << QStringList{} << QList<int>{}
                                          << "is not the address of a book";
    QTest::newRow("unknown option") << QStringList{"--download", "--fast", "<site>/cgi/pt?id=cli.a&seq=1"} << 2
                                    << QStringList{} << QList<int>{} << "--fast";
    // An address other than the test site's: the book is not downloaded, status 3.
    QTest::newRow("unreachable site") << QStringList{"--download", "http://127.0.0.1:9/cgi/pt?id=cli.a&seq=1"} << 3
                                      << QStringList{} << QList<int>{} << "cli.a: not downloaded";
}

void TestHeadless::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, pdfs);
    QFETCH(QList<int>, pdfPages);
    QFETCH(QString, said);

    QTemporaryDir out;
    // "<out>" has no trailing slash in arguments; the expected paths below add one.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("<site>"), site->url(QString())).replace(QLatin1String("<out>"), out.path());
    const Run result = run(arguments);
    QVERIFY2(result.status == status, qPrintable(QStringLiteral("exit %1: %2").arg(result.status).arg(result.err)));
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    QStringList expected;
    for (QString pdf : pdfs)
        expected << pdf.replace(QLatin1String("<data>"), dataFolder()).replace(QLatin1String("<out>"), out.path() + QLatin1Char('/'));
    // Standard output must hold exactly the expected PDF paths, in order.
    QCOMPARE(result.out, expected);
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY(PdfCheck::qpdfCheck(expected[i]));
        // value(i) gives 0 when the page counts run short of the PDFs.
        QCOMPARE(PdfCheck::pageSizes(expected[i]).size(), pdfPages.value(i));
    }
    // Nothing the program downloaded for itself went to the Downloads folder.
    QCOMPARE(QDir(home->path() + QStringLiteral("/Downloads")).entryList(QDir::Files), QStringList());
}

void TestHeadless::sigtermStopsLikeStop()
{
    // An earlier PDF of the book stays as it was.
    QVERIFY(QDir().mkpath(dataFolder()));
    QFile earlier(dataFolder() + QStringLiteral("cli.long.pdf"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("%PDF-1.4 earlier");
    earlier.close();

    QProcess process;
    start(process, {QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                    site->viewerUrl(QStringLiteral("cli.long"), 1)});
    QString err;
    // Waiting for page 3 of 12 makes the signal arrive mid-run, with most pages still to come.
    QVERIFY(waitForSaid(process, err, QLatin1String("cli.long: page 3 of 12"), 120000));
    // The process must still be running, or the signal would stop nothing.
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 143 is 128 + 15, SIGTERM's number, the shell's code for a process ended by that signal; with
    // a normal exit it means the program handled the signal and exited with that code itself.
    QCOMPARE(process.exitCode(), 143);
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // no PDF written
    // Pages already stored stay; the last page was never reached.
    QVERIFY(QFile::exists(pageFile(QStringLiteral("cli.long"), 3)));
    QVERIFY(!QFile::exists(pageFile(QStringLiteral("cli.long"), 12)));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("%PDF-1.4 earlier"));
    // No half-written *.part* file is left in the data folder.
    QCOMPARE(QDir(dataFolder()).entryList({QStringLiteral("*.part*")}, QDir::Files), QStringList());
}

void TestHeadless::secondProcessOnTheProfileIsRefused()
{
    QProcess first;
    start(first, {QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                  site->viewerUrl(QStringLiteral("cli.long"), 1)});
    QString err;
    // Waiting for "opening" makes sure the first process has started on the profile before the
    // second one begins.
    QVERIFY(waitForSaid(first, err, QLatin1String("cli.long: opening"), 60000));
    // run() keeps this event loop turning, so the site goes on serving the first process while the
    // second is refused.
    const Run second = run({QStringLiteral("--download"), site->viewerUrl(QStringLiteral("cli.a"), 1)});
    QCOMPARE(second.status, 3);
    QVERIFY2(second.err.contains(QLatin1String("is using the profile")), qPrintable(second.err));
    QCOMPARE(second.out, QStringList());
    // The first run is not disturbed.
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 180000));
    QCOMPARE(first.exitCode(), 0);
    // The first run finishes normally and prints its PDF path.
    QCOMPARE(first.readAllStandardOutput().trimmed(), (dataFolder() + QStringLiteral("cli.long.pdf")).toLocal8Bit());
}

void TestHeadless::stoppedRunGoesOnWhereItStopped()
{
    // Two pages of five from an earlier run; the run captures pages 3 to 5 alone.
    QVERIFY(QDir().mkpath(dataFolder() + QStringLiteral("tmp/cli.five")));
    for (int page : {1, 2}) {
        QFile file(pageFile(QStringLiteral("cli.five"), page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The stored pages are byte for byte what the site serves, so the program can take them as
        // already captured.
        file.write(site->pageFile(QStringLiteral("cli.five"), page));
    }
    // Hit counts before the run, so the requests the run itself makes can be told apart.
    const int before = site->hits(site->imagePath(QStringLiteral("cli.five"), 1));
    const int before2 = site->hits(site->imagePath(QStringLiteral("cli.five"), 2));
    const Run result = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                            site->viewerUrl(QStringLiteral("cli.five"), 1)});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.err.contains(QLatin1String("Pages 1-2 are stored already: going on at page 3")), qPrintable(result.err));
    QVERIFY(!result.err.contains(QLatin1String("page 1 of 5")));
    QCOMPARE(site->hits(site->imagePath(QStringLiteral("cli.five"), 2)), before2); // page 2 not asked for again
    // The viewer opens at seq=1, so page 1 may be requested once more, but not captured again.
    QVERIFY(site->hits(site->imagePath(QStringLiteral("cli.five"), 1)) - before <= 1); // the viewer opened there
    // The PDF has all five pages although only three were captured in this run.
    QCOMPARE(PdfCheck::pageSizes(result.out.value(0)).size(), 5);
}

namespace {

// The processes that render pages for the program at pid: the browser engine forks them from a
// zygote process of its own (so they go by its command line), a child of the program.
QList<qint64> pageProcesses(qint64 pid)
{
    // Parent pid to child pids, built from every process listed in /proc.
    QMultiMap<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Skips entries that are not pids and processes that ended before their stat file could be
        // opened.
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in parentheses may contain spaces or ')', so fields are read after the
        // last ')'; skipping ") " makes the state field 0 and the parent pid field 1, e.g. "412 (a
        // b) S 400 ..." gives S, 400.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        children.insert(fields.value(1).toLongLong(), child);
    }
    QList<qint64> found;
    // Grandchildren of pid: the children of each of its children.
    for (qint64 zygote : children.values(pid))
        found << children.values(zygote);
    return found;
}

} // namespace

void TestHeadless::pageProcessKilledInMidRun()
{
    QProcess process;
    start(process, {QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                    site->viewerUrl(QStringLiteral("cli.killed"), 1)});
    QString err;
    QVERIFY(waitForSaid(process, err, QLatin1String("cli.killed: page 2 of 5"), 120000));
    // Looked up once page 2 is said, when the viewer is sure to have a page process.
    const QList<qint64> renderers = pageProcesses(process.processId());
    QVERIFY(!renderers.isEmpty());
    for (qint64 renderer : renderers)
        ::kill(pid_t(renderer), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    // Adds what the program wrote after waitForSaid stopped reading.
    err += QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(err.contains(QLatin1String("The browser's page process ended (was killed): loading page")), qPrintable(err));
    // All five pages reach the PDF despite the killed renderers.
    QCOMPARE(PdfCheck::pageSizes(dataFolder() + QStringLiteral("cli.killed.pdf")).size(), 5);
}

void TestHeadless::outputFolderMadeWhenMissing()
{
    QTemporaryDir out;
    // Two levels that do not exist yet, so the program must make both.
    const QString folder = out.path() + QStringLiteral("/not/yet");
    const Run made = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"), QStringLiteral("--output"),
                          folder, site->viewerUrl(QStringLiteral("cli.b"), 1)});
    QVERIFY2(made.status == 0, qPrintable(made.err));
    QCOMPARE(made.out, QStringList{folder + QStringLiteral("/cli.b.pdf")});
    // One that cannot be made is refused before anything is captured.
    const int requests = site->hits(site->imagePath(QStringLiteral("cli.a"), 1));
    // A folder under /proc cannot be created, so the program is expected to refuse with status 2.
    const Run refused = run({QStringLiteral("--download"), QStringLiteral("--output"), QStringLiteral("/proc/no/folder"),
                             site->viewerUrl(QStringLiteral("cli.a"), 1)});
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains(QLatin1String("--output /proc/no/folder: Cannot create folder")), qPrintable(refused.err));
    // An unchanged hit count shows that no page was requested before the refusal.
    QCOMPARE(site->hits(site->imagePath(QStringLiteral("cli.a"), 1)), requests);
}

void TestHeadless::failedBuildAndTheQueueGoesOn()
{
    // A folder where the first book's PDF goes: its build cannot write it.
    QVERIFY(QDir().mkpath(dataFolder() + QStringLiteral("cli.a.pdf")));
    const Run result = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                            site->viewerUrl(QStringLiteral("cli.a"), 1), site->viewerUrl(QStringLiteral("cli.b"), 1)});
    // A failed build ends with status 4, yet the second book is still built and printed.
    QVERIFY2(result.status == 4, qPrintable(result.err));
    QVERIFY2(result.err.contains(QLatin1String("cli.a: Error in")), qPrintable(result.err));
    QCOMPARE(result.out, QStringList{dataFolder() + QStringLiteral("cli.b.pdf")});
}

bool TestHeadless::mountSmallDisk(const QString &path, const QByteArray &size)
{
    // The folder is made first; mount needs privileges and returns nonzero without them. size is a
    // tmpfs size such as "11m".
    return QDir().mkpath(path) && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
}

void TestHeadless::fullDisk_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("size");  // of the disk the book's pages go to
    QTest::addColumn<bool>("fillAfterOne"); // the disk fills up after the first page
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("pages");         // stored, each whole
    // An 11 MB disk filled after the first page: status 4, one whole page kept.
    QTest::newRow("full in mid-run") << "cli.full" << QByteArray("11m") << true << "No space left on device" << 1;
    // A 1 MB disk refused before capture; %1 is filled with the folder path.
    QTest::newRow("too small to begin") << "cli.small" << QByteArray("1m") << false
                                        << "Not enough space in %1: 1 MB free, this book needs about 10 MB" << 0;
}

void TestHeadless::fullDisk()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, size);
    QFETCH(bool, fillAfterOne);
    QFETCH(QString, said);
    QFETCH(int, pages);
    const QString folder = dataFolder() + QStringLiteral("tmp/") + id;
    if (!mountSmallDisk(folder, size))
        QSKIP("A file system of the test's own cannot be mounted here (not root)");
    // Unmounts on every way out of the test, including failed checks that return early; MNT_DETACH
    // detaches even while the mount is busy.
    auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    // An earlier PDF of the book stays as it was.
    QFile earlier(dataFolder() + id + QStringLiteral(".pdf"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("%PDF-1.4 earlier");
    earlier.close();

    QProcess process;
    start(process, {QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"), site->viewerUrl(id, 1)});
    QString err;
    if (fillAfterOne) {
        // Filling only after page 1 is said makes exactly one page stored before the disk is full.
        QVERIFY(waitForSaid(process, err, id + QStringLiteral(": page 1 of 5"), 120000));
        QFile filler(folder + QStringLiteral("/filler"));
        // Unbuffered, so each write reaches the file system and a short write shows the full disk
        // at once.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Writes 4096-byte blocks until one is written short or fails.
        while (filler.write(block) == block.size()) {
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    err += QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 4);
    // Only a message with %1 gets the folder, with its trailing slash.
    const QString text = said.contains(QLatin1String("%1")) ? said.arg(folder + QLatin1Char('/')) : said; // names the folder
    QVERIFY2(err.contains(text), qPrintable(err));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // The pages stored are whole, nothing half-written is left, the earlier PDF is as it was.
    QStringList stored = QDir(folder).entryList(QDir::Files);
    // Drops the filler and book.json, so only page files are counted.
    stored.removeOne(QStringLiteral("filler"));
    stored.removeOne(QStringLiteral("book.json"));
    QCOMPARE(stored.size(), pages);
    for (int page = 1; page <= pages; ++page) {
        QFile file(pageFile(id, page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each stored page must be whole: identical to what the site serves.
        QCOMPARE(file.readAll(), site->pageFile(id, page));
    }
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("%PDF-1.4 earlier"));
    QCOMPARE(QDir(dataFolder()).entryList({QStringLiteral("*.part*")}, QDir::Files), QStringList());
}

void TestHeadless::siteDownloadRefused()
{
    // A queue whose book's page starts a download as it loads: no one to ask, so the file is
    // refused, said on the terminal, and the book is downloaded as ever.
    const QString queue = home->path() + QStringLiteral("/queue.txt");
    // A queue file of one viewer address, ending with a newline.
    QFile file(queue);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(site->viewerUrl(QStringLiteral("cli.offers"), 1).toUtf8() + "\n");
    file.close();
    const Run result = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"), QStringLiteral("--queue"), queue});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringList{dataFolder() + QStringLiteral("cli.offers.pdf")});
    // A hit shows the page did start its download, so the refusal was truly exercised.
    QVERIFY(site->hits(QStringLiteral("/files/offered.bin")) > 0);
    QVERIFY2(result.err.contains(QLatin1String("cli.offers: download refused offered.bin from 127.0.0.1: "
                                               "a run without a window saves no file a site offers by itself\n")),
             qPrintable(result.err));
    // Hidden entries count too: not even a partial file may be left there.
    QCOMPARE(QDir(home->path() + QStringLiteral("/Downloads")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestHeadless::pagesOfEveryKindAreTold()
{
    const Run result = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                            site->url(QStringLiteral("/cgi/pt?id=cli.kinds&seq=1"))});
    QVERIFY2(result.status == 0, qPrintable(QStringLiteral("exit %1: %2").arg(result.status).arg(result.err)));
    QStringList told = {QStringLiteral("cli.kinds: pages are the site's WebP files, in the PDF as JPEG"),
                        QStringLiteral("cli.kinds: pages are the site's GIF files, in the PDF without loss"),
                        QStringLiteral("cli.kinds: page 2 is a moving GIF: its first frame is the page"),
                        QStringLiteral("cli.kinds: pages are the viewer's drawing of the site's SVG")};
    if (FormatFixtures::canEncodeAvif())
        told << QStringLiteral("cli.kinds: pages are the site's AVIF files, in the PDF as JPEG");
    const QStringList lines = result.err.split(QLatin1Char('\n'));
    for (const QString &line : told)
        QVERIFY2(lines.count(line) == 1, qPrintable(line + QStringLiteral(" | ") + result.err));
    QCOMPARE(result.out, QStringList{dataFolder() + QStringLiteral("cli.kinds.pdf")});
    // Four pages with AVIF, three without, as set up in initTestCase.
    QCOMPARE(PdfCheck::pageSizes(result.out.first()).size(), FormatFixtures::canEncodeAvif() ? 4 : 3);
}

void TestHeadless::downloadAnsweredLate()
{
    // A capture is given 1 s; the host answers the browser's download 2.5 s late: each page
    // comes from the viewer page, each late download is cancelled and leaves no file.
    const QString temporary = home->path() + QStringLiteral("/tmp");
    // TMPDIR is pointed inside the home, so folders the program leaves there can be listed
    // afterwards.
    QVERIFY(QDir().mkpath(temporary));
    const Run result = run({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                            site->url(QStringLiteral("/cgi/pt?id=cli.late&seq=1"))},
                           180000, {QStringLiteral("QUILLMOOR_CAPTURE_MS=1000"), QStringLiteral("TMPDIR=") + temporary});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(PdfCheck::pageSizes(dataFolder() + QStringLiteral("cli.late.pdf")).size(), 3);
    for (int page = 1; page <= 3; ++page) {
        QFile stored(pageFile(QStringLiteral("cli.late"), page));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Compared with the second host, which serves cli.late's pages.
        QCOMPARE(stored.readAll(), images->pageFile(QStringLiteral("cli.late"), page));
    }
    // The late answers have come (the viewer's request and the download of each page).
    QTRY_COMPARE_WITH_TIMEOUT(images->hits(images->imagePath(QStringLiteral("cli.late"), 3)), 2, 10000);
    // Checked only after the late answers have come, so a download finished late cannot appear
    // afterwards unseen.
    QCOMPARE(QDir(home->path() + QStringLiteral("/Downloads")).entryList(QDir::Files), QStringList());
    // The program's own folders (beside the runtime folder Qt makes there) are gone.
    QCOMPARE(QDir(temporary).entryList({QStringLiteral("quillmoor-*")}, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QM_TEST_MAIN(TestHeadless)
#include "tst_headless.moc"
