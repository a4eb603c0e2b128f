// The stored books from a terminal, with the built program as a process: --list as a table and
// as JSON, --rebuild with its exit statuses, and the progress of --rebuild and --download in one
// line rewritten in place on a pseudo-terminal, and as lines when standard error is a pipe.
#include "bookinfo.h"
#include "pagefile.h"
#include "pdfcheck.h"
#include "testenv.h"
#include "viewersite.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test runs the built program as a separate process whose HOME is a fresh temporary folder,
// so the only books it lists or rebuilds are the ones the test stored. initTestCase starts the
// viewer site once for every test, and init makes a new HOME before each test.
class TestShelfCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void listAsTableAndJson();
    void usageErrors_data();
    void usageErrors();
    void rebuild_data();
    void rebuild();
    void rebuildProgressInPlaceOnATerminal();
    void downloadProgressInPlaceOnATerminal();

private:
    // What one run of the program left behind. status stays -1 when the program did not exit
    // normally, or when it was killed after the two-minute wait.
    struct Run
    {
        int status = -1;
        QStringList out; // standard output, a line each
        QString err;     // standard error; on a terminal, both as the terminal got them
    };
    QProcessEnvironment environment() const;
    // Runs the program with both outputs on pipes, so standard error is no terminal and progress
    // comes as whole lines.
    Run run(const QStringList &arguments);
    // The program on a pseudo-terminal of columns width: what the terminal got, and its status.
    Run runOnTerminal(const QStringList &arguments, int columns = 200);
    // Where the program keeps its books under the test's HOME. The trailing slash lets file names
    // be appended directly, as in dataFolder() + "l.whole.pdf".
    QString dataFolder() const { return home->path() + QStringLiteral("/Documents/Brindlewick/Quillmoor Downloader/"); }
    // A stored book's page files and record lie in tmp/<id>/ under the data folder, again with a
    // trailing slash for appending names.
    QString folderOf(const QString &id) const { return dataFolder() + QStringLiteral("tmp/") + id + QLatin1Char('/'); }
    // A stored book: these pages of the site's book, its record with the count when given.
    void store(const QString &id, const QList<int> &pages, int total, const QString &title = QStringLiteral("A Title"));

    // Made once in initTestCase and parented to the test object, so it lives for every test. The
    // program reaches its books through the addresses viewerUrl gives.
    ViewerSite *site = nullptr;
    // Replaced in init before each test, so each test starts with an empty data folder. Replacing
    // it destroys the previous QTemporaryDir, which removes that folder.
    std::unique_ptr<QTemporaryDir> home;
};

void TestShelfCommands::initTestCase()
{
    site = new ViewerSite(this);
    QVERIFY(site->start());
    // The one book the download test fetches: three pages. Its id term.run appears in the progress
    // lines checked there.
    ViewerSite::Book book;
    book.totalSeq = 3;
    book.title = QStringLiteral("Over the Wire");
    site->addBook(QStringLiteral("term.run"), book);
}

void TestShelfCommands::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

QProcessEnvironment TestShelfCommands::environment() const
{
    // Display variables are dropped so the program runs with no window system. The XDG variables
    // are dropped so they cannot place its data or cache outside the test's HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home->path());
    env.insert(QStringLiteral("QUILLMOOR_TICK_MS"), QStringLiteral("50"));
    return env;
}

TestShelfCommands::Run TestShelfCommands::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(QM_PROGRAM), arguments);
    Run result;
    // Waits with the event loop running rather than blocking, because the viewer site in this
    // process must keep answering. After two minutes the program is killed, and the result keeps
    // status -1 and no output.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash or kill counts as -1, so a row that expects an exit status cannot pass on a signal.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Empty lines are dropped, so out holds one entry per printed line and is an empty list when
    // nothing was printed; usageErrors relies on that.
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

TestShelfCommands::Run TestShelfCommands::runOnTerminal(const QStringList &arguments, int columns)
{
    // execve needs NUL-terminated char arrays that outlive the call. The QByteArrays hold the
    // bytes, the vectors below point into them, and each vector ends in a null pointer as execve
    // requires. The program path serves both as the file executed and as argv[0].
    QList<QByteArray> argv{QByteArray(QM_PROGRAM)}, envp;
    for (const QString &argument : arguments)
        argv << argument.toLocal8Bit();
    for (const QString &entry : environment().toStringList())
        envp << entry.toLocal8Bit();
    std::vector<char *> args, env;
    for (QByteArray &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (QByteArray &e : envp)
        env.push_back(e.data());
    env.push_back(nullptr);

    // The terminal size the child sees. columns bounds how wide the progress line may be; the rows
    // are fixed at 40.
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 40;
    int master = -1;
    // forkpty makes the pseudo-terminal's slave side the child's standard input, output and error.
    // The program therefore sees a terminal on all three, and everything it writes comes out of
    // master in this process.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    // Runs only in the child. execve replaces the child with the program, so the exit status 127
    // happens only when execve fails. _exit skips the Qt and static destructors of the copied
    // process.
    if (child == 0) {
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    Run result;
    // A failed forkpty gives status -1 and no output. Past this point, master is made non-blocking
    // so each poll can drain whatever has arrived and return to the event loop, instead of waiting
    // on the terminal.
    if (child < 0)
        return result;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QByteArray got;
    int status = 0;
    bool ended = false;
    // The site answers from this process's event loop: read with it running.
    const bool came = QTest::qWaitFor([&] {
        char buffer[4096];
        ssize_t n;
        // Keeps every byte as it came, because the carriage returns and escape sequences are
        // exactly what the tests check.
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        // With WNOHANG, waitpid returns 0 while the program runs; ended makes sure the child is
        // reaped only once.
        if (!ended && ::waitpid(child, &status, WNOHANG) == child)
            ended = true;
        return ended && n <= 0;
    }, 120000);
    // On a timeout the program is killed and reaped, so no running process or zombie outlives the
    // test.
    if (!came || !ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    // Only a normal exit gives a status; death by the timeout's kill or any other signal gives -1.
    result.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Both outputs shared the one terminal, so all of it goes into err and out stays empty.
    result.err = QString::fromLocal8Bit(got);
    return result;
}

// The page files are the site's own bytes, so they are the pages the site would serve. The
// record's address is the book's first page in the viewer, and total becomes totalPages. A failed
// QVERIFY here returns from store only, but QtTest still records the failure against the test.
void TestShelfCommands::store(const QString &id, const QList<int> &pages, int total, const QString &title)
{
    const QString folder = folderOf(id);
    QVERIFY(QDir().mkpath(folder));
    for (int page : pages) {
        QFile file(folder + PageFileName(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(site->pageFile(id, page));
    }
    BookInfo info{title, site->viewerUrl(id, 1)};
    info.totalPages = total;
    QVERIFY(SaveBookInfo(folder, info));
}

void TestShelfCommands::listAsTableAndJson()
{
    // l.half holds 2 of 5 pages. l.whole holds 2 of 2 and gets a PDF in the data folder named
    // after its id.
    store(QStringLiteral("l.half"), {1, 2}, 5, QStringLiteral("Half Stored"));
    store(QStringLiteral("l.whole"), {1, 2}, 2, QStringLiteral("Whole"));
    QFile pdf(dataFolder() + QStringLiteral("l.whole.pdf"));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    // Only a PDF header: 9 bytes with its newline, which the JSON bytes check below expects.
    pdf.write("%PDF-1.7\n");
    pdf.close();
    // l.odd is a folder with no record and only a file that is not a page. This gives the three
    // problems in its NOTE column.
    QVERIFY(QDir().mkpath(folderOf(QStringLiteral("l.odd"))));
    QFile note(folderOf(QStringLiteral("l.odd")) + QStringLiteral("notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();

    const Run table = run({QStringLiteral("--list")});
    QCOMPARE(table.status, 0);
    const QString whole = dataFolder() + QStringLiteral("l.whole.pdf");
    // Worked example: with a 40-character path the PDF column is 40 wide plus a two-space gap, so
    // NOTE starts 42 characters in. That is "-" plus 41 spaces, or "PDF" plus 39 spaces
    // (pad.mid(2)).
    const QString pad(whole.size() + 1, QLatin1Char(' ')); // the PDF column's width and its gap, after a "-"
    // Rows are sorted by id. Each column is as wide as its widest cell plus two spaces: ID 7+2
    // from "l.whole", TITLE 11+2 from "Half Stored". A row with an empty NOTE ends at its PDF
    // cell, with no trailing spaces.
    QCOMPARE(table.out, (QStringList{
                            "ID       TITLE        STORED  MISSING  PDF" + pad.mid(2) + "NOTE",
                            "l.half   Half Stored  2/5     3-5      -",
                            "l.odd    -            0/?     -        -" + pad
                                + "no book record (book.json); files not of the book: notes.txt; no page stored",
                            "l.whole  Whole        2/2     -        " + whole,
                        }));

    const Run json = run({QStringLiteral("--list"), QStringLiteral("--json")});
    QCOMPARE(json.status, 0);
    QJsonParseError error;
    // run split the output into lines, so they are joined back before parsing.
    const QJsonObject document = QJsonDocument::fromJson(json.out.join(QLatin1Char('\n')).toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.value(QStringLiteral("dataFolder")).toString(), dataFolder());
    const QJsonArray books = document.value(QStringLiteral("books")).toArray();
    // The books come in the table's order: l.half, l.odd, l.whole.
    QCOMPARE(books.size(), 3);
    const QJsonObject half = books.at(0).toObject();
    QCOMPARE(half.value(QStringLiteral("id")).toString(), QStringLiteral("l.half"));
    QCOMPARE(half.value(QStringLiteral("title")).toString(), QStringLiteral("Half Stored"));
    QCOMPARE(half.value(QStringLiteral("pagesStored")).toInt(), 2);
    QCOMPARE(half.value(QStringLiteral("pageCount")).toInt(), 5);
    QCOMPARE(half.value(QStringLiteral("complete")).toBool(), false);
    QCOMPARE(half.value(QStringLiteral("missingPages")).toArray(), (QJsonArray{3, 4, 5}));
    QCOMPARE(half.value(QStringLiteral("address")).toString(), site->viewerUrl(QStringLiteral("l.half"), 1));
    // isNull is true only for an explicit JSON null, so "pdf" must be present as null, not absent.
    QVERIFY(half.value(QStringLiteral("pdf")).isNull());
    QVERIFY(half.value(QStringLiteral("pageFilesBytes")).toInteger() > 0);
    const QJsonObject odd = books.at(1).toObject();
    // An unknown count and a missing record show as JSON null, where the table shows "?" and "-".
    QVERIFY(odd.value(QStringLiteral("pageCount")).isNull());
    QVERIFY(odd.value(QStringLiteral("title")).isNull());
    QCOMPARE(odd.value(QStringLiteral("problems")).toArray().size(), 3);
    const QJsonObject pdfOf = books.at(2).toObject().value(QStringLiteral("pdf")).toObject();
    QCOMPARE(pdfOf.value(QStringLiteral("path")).toString(), whole);
    QCOMPARE(pdfOf.value(QStringLiteral("bytes")).toInt(), 9);
    QVERIFY(pdfOf.value(QStringLiteral("searchable")).isNull()); // not the program's PDF
    // modified is an ISO 8601 date-time string.
    QVERIFY(QDateTime::fromString(pdfOf.value(QStringLiteral("modified")).toString(), Qt::ISODate).isValid());
}

void TestShelfCommands::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    // Each row is a combination the program refuses before doing anything. said is a piece of the
    // message it prints on standard error.
    QTest::newRow("json alone") << QStringList{"--json"} << "--json works only with --list";
    QTest::newRow("list and a run") << QStringList{"--list", "--rebuild", "x"} << "--list and --rebuild cannot go together";
    QTest::newRow("list of what") << QStringList{"--list", "x"} << "--list takes no address or id: \"x\"";
    QTest::newRow("rebuild nothing") << QStringList{"--rebuild"} << "No book to rebuild";
    QTest::newRow("rebuild pages") << QStringList{"--rebuild", "--pages", "1-2", "x"} << "--pages works only with --download";
    QTest::newRow("rebuild and download") << QStringList{"--rebuild", "--download", "x"} << "--download and --rebuild cannot go together";
}

void TestShelfCommands::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const Run result = run(arguments);
    // Status 2 marks a usage error, apart from the 1 and 3 that rebuild expects.
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    // Nothing reaches standard output on a refusal.
    QCOMPARE(result.out, QStringList());
}

void TestShelfCommands::rebuild_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<out>": a folder of the test's
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("pdfs");      // written, in order: "<data>" or "<out>"
    QTest::addColumn<QString>("said");

    // Expected exit statuses: 0 when the whole book is built, 1 when pages are missing yet a PDF
    // is still written, 3 when an id is not stored. r.whole and r.half are stored by rebuild
    // itself before each row runs.
    QTest::newRow("complete") << QStringList{"--rebuild", "--text", "none", "r.whole"} << 0 << QStringList{"<data>r.whole.pdf"}
                              << "r.whole: done: ";
    QTest::newRow("pages missing") << QStringList{"--rebuild", "--text", "none", "r.half"} << 1
                                   << QStringList{"<data>r.half.pdf"} << "r.half: pages missing: 3 4";
    // The unknown id does not stop the run: r.whole after it is still built, and the status is 3.
    // Options may also follow the ids.
    QTest::newRow("not stored") << QStringList{"--rebuild", "r.none", "r.whole", "--text", "none"} << 3
                                << QStringList{"<data>r.whole.pdf"} << "r.none: no book of that id is stored";
    // --output writes the PDF into the given folder instead of the data folder.
    QTest::newRow("elsewhere") << QStringList{"--rebuild", "--text", "none", "--output", "<out>", "r.whole"} << 0
                               << QStringList{"<out>r.whole.pdf"} << "r.whole: building the PDF of 2 pages from its 2 stored pages";
}

void TestShelfCommands::rebuild()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, pdfs);
    QFETCH(QString, said);
    // r.half holds pages 1 and 2 of 4, which is where "pages missing: 3 4" comes from.
    store(QStringLiteral("r.whole"), {1, 2}, 2);
    store(QStringLiteral("r.half"), {1, 2}, 4);
    QTemporaryDir out;
    // In arguments, <out> becomes the folder's path with no trailing slash.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("<out>"), out.path());
    // In expected paths, <out> gains a slash because a file name follows directly; <data> is the
    // data folder, which already ends in one.
    for (QString &pdf : pdfs)
        pdf.replace(QLatin1String("<data>"), dataFolder()).replace(QLatin1String("<out>"), out.path() + QLatin1Char('/'));

    const Run result = run(arguments);
    QVERIFY2(result.status == status, qPrintable(QStringLiteral("exit %1: %2").arg(result.status).arg(result.err)));
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QLatin1Char('\r')), qPrintable(result.err)); // lines, not a terminal's line
    // Standard output carries only the path of each PDF written, one per line, in the order they
    // were built.
    QCOMPARE(result.out, pdfs);
    // Each file written must pass the check, including the one built with pages missing.
    for (const QString &pdf : pdfs)
        QVERIFY(PdfCheck::qpdfCheck(pdf));
    // The list knows where the PDF went.
    if (!pdfs.isEmpty()) {
        // A later --list must show the last path written, so after --output the record has to
        // point outside the data folder.
        const Run list = run({QStringLiteral("--list")});
        QVERIFY2(list.out.join(QLatin1Char('\n')).contains(pdfs.constLast()), qPrintable(list.out.join(QLatin1Char('\n'))));
    }
}

void TestShelfCommands::rebuildProgressInPlaceOnATerminal()
{
    // Thirty stored pages give thirty progress updates, each rewriting the one before it.
    QList<int> pages;
    for (int page = 1; page <= 30; ++page)
        pages << page;
    store(QStringLiteral("t.long"), pages, 30);
    // Only 60 columns, so the width check below has a tight limit to test.
    const Run result = runOnTerminal({QStringLiteral("--rebuild"), QStringLiteral("--text"), QStringLiteral("none"),
                                      QStringLiteral("t.long")},
                                     60);
    QCOMPARE(result.status, 0);
    const QString &terminal = result.err;
    // Each page's progress over the last, in place: back to the line's start, cleared to its end.
    QVERIFY2(terminal.contains(QStringLiteral("\rt.long: 1 / 30 pdf pages\x1b[K")), qPrintable(terminal));
    QVERIFY2(terminal.contains(QStringLiteral("\rt.long: 30 / 30 pdf pages\x1b[K")), qPrintable(terminal));
    // Never wider than the terminal, so it never wraps.
    for (const QString &piece : terminal.split(QLatin1Char('\r'))) {
        // Within each rewrite, the text before \x1b[K is what the line showed; in 60 columns it
        // may take 59 characters at most.
        if (piece.contains(QStringLiteral("\x1b[K")))
            QVERIFY2(piece.section(QStringLiteral("\x1b[K"), 0, 0).size() < 60, qPrintable(piece));
    }
    // The progress is cleared before the book's end, which stands on a line of its own (the
    // terminal turns each line's end into a carriage return and a new line).
    const QString pdf = dataFolder() + QStringLiteral("t.long.pdf");
    // The PDF's path here is the program's standard output, which shares the terminal with
    // standard error, so it shows up between the cleared progress and the done line.
    QVERIFY2(terminal.contains(QStringLiteral("\r\x1b[K") + pdf + QStringLiteral("\r\nt.long: done: ") + pdf), qPrintable(terminal));
}

void TestShelfCommands::downloadProgressInPlaceOnATerminal()
{
    // The address of the site's three-page book, starting at its first page, on the default 200
    // columns.
    const Run result = runOnTerminal({QStringLiteral("--download"), QStringLiteral("--text"), QStringLiteral("none"),
                                      site->viewerUrl(QStringLiteral("term.run"), 1)});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    const QString &terminal = result.err;
    // The first update's text only; the last one below must also be followed by the clear.
    QVERIFY2(terminal.contains(QStringLiteral("\rterm.run: 1 / 3 pages")), qPrintable(terminal));
    QVERIFY2(terminal.contains(QStringLiteral("\rterm.run: 3 / 3 pages\x1b[K")), qPrintable(terminal));
    QVERIFY2(!terminal.contains(QLatin1String("term.run: page 2 of 3")), qPrintable(terminal)); // no line a page
    // The lines of note above the progress line; the end on a line of its own.
    QVERIFY2(terminal.contains(QStringLiteral("term.run: opening ")), qPrintable(terminal));
    // As with rebuild, the cleared progress comes first, then the path on standard output, then
    // the done line.
    const QString pdf = dataFolder() + QStringLiteral("term.run.pdf");
    QVERIFY2(terminal.contains(QStringLiteral("\r\x1b[K") + pdf + QStringLiteral("\r\nterm.run: done: ") + pdf), qPrintable(terminal));
}

QM_TEST_MAIN(TestShelfCommands)
#include "tst_shelfcommands.moc"
