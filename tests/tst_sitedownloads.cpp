#include "MainUnit.h"
#include "chromium.h"
#include "downloadcontroller.h"
#include "engineprofile.h"
#include "folders.h"
#include "logmemo.h"
#include "sitedownloadlog.h"
#include "sitedownloadquestion.h"
#include "sitedownloads.h"
#include "testenv.h"
#include "viewersite.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <sys/mount.h>

namespace {
const QByteArray EpubBytes = QByteArray("PK\x03\x04 not really an epub ", 25).repeated(200);
const QByteArray PdfBytes = "%PDF-1.4 offered through a link with the download attribute\n";
// A page with this notes that the mouse moved over it: it takes input.
const QByteArray NotesMoves = "<script>document.addEventListener('mousemove', function() { window.moved = true; });</script>";

// The bytes of /files/f?i=<i>.
QByteArray fileBytes(const QString &i)
{
    return ("file " + i.toUtf8() + "\n").repeated(100);
}

// A script that starts downloads of /files/f?i=<prefix><n> as <prefix><n>.bin.
QByteArray startDownloads(int count, const char *prefix)
{
    return "for (var i = 0; i < " + QByteArray::number(count) + "; i++) { var a = document.createElement('a'); "
           "a.href = '/files/f?i=" + prefix + "' + i; a.download = '" + prefix + "' + i + '.bin'; "
           "document.body.appendChild(a); a.click(); }";
}

// Serves one file a piece at a time, as a slow site does, telling its length (HTTP/1.1) or not
// (HTTP/1.0, to the connection's end).
class SlowFileServer : public QTcpServer
{
public:
    SlowFileServer(qint64 size, qint64 piece, int everyMs, bool tellSize)
        : m_size(size), m_piece(piece), m_everyMs(everyMs), m_tellSize(tellSize)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.bin").arg(serverPort()); }

private:
    void answer(QTcpSocket *socket)
    {
        if (socket->property("answered").toBool() || !socket->readAll().contains("\r\n\r\n"))
            return;
        socket->setProperty("answered", true);
        socket->write((m_tellSize ? "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_size) + "\r\n" : QByteArray("HTTP/1.0 200 OK\r\n"))
                      + "Content-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename=\"big.bin\"\r\nConnection: close\r\n\r\n");
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            if (*sent >= m_size || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(QByteArray(int(qMin(m_piece, m_size - *sent)), 'b'));
            *sent += m_piece;
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        timer->start(m_everyMs);
    }

    qint64 m_size, m_piece;
    int m_everyMs;
    bool m_tellSize;
};

// Mounts a file system of the test's own (root only); false when it cannot.
bool mountSmallDisk(const QString &path, const QByteArray &size)
{
    return QDir().mkpath(path) && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
}

bool bindFolder(const QString &from, const QString &to)
{
    return QDir().mkpath(from) && QDir().mkpath(to)
           && ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr, MS_BIND, nullptr) == 0;
}

void unmount(const QString &path)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}
} // namespace

// Files the site offers for download, saved by the real browser into the Downloads folder of
// a temporary HOME: those the reader asked for at once, those a page starts by itself only
// when the reader allows it, none of them into the room a run needs.
class TestSiteDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void questionText_data();
    void questionText();
    void questionBox_data();
    void questionBox();
    void folderCannotBeMade();
    void savedUnderFreeName_data();
    void savedUnderFreeName();
    void startedByThePage_data();
    void startedByThePage();
    void startedByAClick_data();
    void startedByAClick();
    void programFetchLeftAlone();
    void largerThanTheDisk_data();
    void largerThanTheDisk();
    void runRoomKept();

private:
    // Questions are recorded and answered with answerSave, as a reader would: later.
    void answerAsTheReader();
    QString downloads() const { return TestEnv::home() + QStringLiteral("/Downloads"); }
    bool logHas(const QString &line) const { return fixture.window->Memo1->lines().contains(line); }
    int logCount(const QString &line) const { return int(fixture.window->Memo1->lines().count(line)); }
    QStringList saved() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    // A press of the left mouse button at pos of the page, as the window system delivers it,
    // once the page takes input there (a page that has just loaded may not yet).
    bool clickInPage(const QPoint &pos) const;
    bool compareFile(const QString &name, const QByteArray &content) const
    {
        QFile file(QDir(downloads()).filePath(name));
        return file.open(QIODevice::ReadOnly) && file.readAll() == content;
    }

    struct Question
    {
        QString site;
        QStringList files;
    };

    WindowFixture fixture;
    ViewerSite *site = nullptr;
    QPointer<TSiteDownloads> siteDownloads;
    QList<Question> questions;
    bool answerSave = false; // what the reader answers
};

bool TestSiteDownloads::clickInPage(const QPoint &pos) const
{
    QWebEngineView *view = fixture.window->chm->View();
    QElapsedTimer waited;
    waited.start();
    bool moved = false;
    for (int step = 0; !moved && waited.elapsed() < 20000; ++step) {
        // The page notes it (the pages here do); a move to where the mouse is goes nowhere.
        QTest::mouseMove(view->focusProxy(), pos + QPoint(step % 2 + 1, 0));
        bool answered = false;
        view->page()->runJavaScript(QStringLiteral("window.moved === true"), [&](const QVariant &v) {
            moved = v.toBool();
            answered = true;
        });
        while (!answered && waited.elapsed() < 20000)
            QTest::qWait(20);
    }
    if (moved)
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, pos);
    return moved;
}

void TestSiteDownloads::initTestCase()
{
    QVERIFY(fixture.startSite());
    site = fixture.site;
    site->route(QStringLiteral("/files/book.epub"), [](const QUrl &) {
        HttpTestServer::Response r;
        r.contentType = "application/epub+zip";
        r.headers << qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"book.epub\""));
        r.body = EpubBytes;
        return r;
    });
    site->route(QStringLiteral("/files/raw"), [](const QUrl &) {
        HttpTestServer::Response r;
        r.contentType = "application/octet-stream";
        r.body = PdfBytes;
        return r;
    });
    site->route(QStringLiteral("/files/f"), [](const QUrl &url) {
        HttpTestServer::Response r;
        r.contentType = "application/octet-stream";
        r.body = fileBytes(QUrlQuery(url).queryItemValue(QStringLiteral("i")));
        return r;
    });
    site->route(QStringLiteral("/files/big.bin"), [](const QUrl &) {
        HttpTestServer::Response r;
        r.contentType = "application/octet-stream";
        r.headers << qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"big.bin\""));
        r.body = QByteArray(3'000'000, 'b');
        return r;
    });
    site->addPage(QStringLiteral("/shelf"),
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">" + NotesMoves +
                  "<a id=\"dl\" href=\"/files/raw\" download=\"\xC3\x9C" "ber B\xC3\xBC" "cher.pdf\" "
                  "style=\"display:block;width:200px;height:100px\">PDF</a></body></html>");
    for (int count : {0, 1, 5})
        site->addPage(QStringLiteral("/starts%1").arg(count),
                      "<!DOCTYPE html><html><body><script>" + startDownloads(count, "f") + "</script></body></html>");
    // A link and a button that starts two downloads, each a block of known place.
    site->addPage(QStringLiteral("/clicks"),
                  "<!DOCTYPE html><html><body style=\"margin:0\">" + NotesMoves +
                  "<a href=\"/files/f?i=link\" download=\"link.bin\" style=\"display:block;width:200px;height:100px\">link</a>"
                  "<button style=\"display:block;width:200px;height:100px;margin:0\" onclick=\"" + startDownloads(2, "c")
                      + "\">two</button></body></html>");
    fixture.setUp();
    answerAsTheReader();
}

void TestSiteDownloads::answerAsTheReader()
{
    SetSiteDownloadAsker([this](const QString &site, const QStringList &files, SiteDownloadAnswer answer) {
        questions << Question{site, files};
        QTimer::singleShot(0, this, [answer, save = answerSave] { answer(save); }); // as a box answers: later
    });
}

void TestSiteDownloads::init()
{
    // Answers are kept for as long as this lives: each test begins without any.
    siteDownloads = LogSiteDownloads(fixture.profile);
    questions.clear();
    answerSave = false;
    QVERIFY(QDir(downloads()).removeRecursively());
    QVERIFY(fixture.openWindow());
}

void TestSiteDownloads::cleanup()
{
    QVERIFY(fixture.closeWindow());
    delete siteDownloads;
    QCOMPARE(fixture.errors, QStringList());
}

void TestSiteDownloads::cleanupTestCase()
{
    SetSiteDownloadAsker(nullptr);
    fixture.tearDown();
}

void TestSiteDownloads::questionText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "127.0.0.1 wants to save 1 file: f0.bin";
    QTest::newRow("eight") << 8 << "127.0.0.1 wants to save 8 files: f0.bin, f1.bin, f2.bin, f3.bin, f4.bin, f5.bin, f6.bin, f7.bin";
    QTest::newRow("eleven") << 11
                            << "127.0.0.1 wants to save 11 files: f0.bin, f1.bin, f2.bin, f3.bin, f4.bin, f5.bin, f6.bin, f7.bin and 3 more";
}

void TestSiteDownloads::questionText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << QStringLiteral("f%1.bin").arg(i);
    QCOMPARE(SiteDownloadQuestionText(QStringLiteral("127.0.0.1"), files), text);
}

void TestSiteDownloads::questionBox_data()
{
    QTest::addColumn<QString>("press"); // the button pressed; empty: the box closed
    QTest::addColumn<bool>("save");
    QTest::newRow("Save") << "Save" << true;
    QTest::newRow("Don't save") << "Don't save" << false;
    QTest::newRow("closed") << "" << false;
}

void TestSiteDownloads::questionBox()
{
    // The program's own box: it blocks nothing, and its answer comes once a button is pressed.
    QFETCH(QString, press);
    QFETCH(bool, save);
    SetSiteDownloadAsker(nullptr);
    auto asker = qScopeGuard([this] { answerAsTheReader(); });
    std::optional<bool> answer;
    AskSiteDownloads(QStringLiteral("127.0.0.1"), {QStringLiteral("f0.bin")}, [&](bool s) { answer = s; });
    QVERIFY(!answer);
    QMessageBox *box = nullptr;
    auto shown = [&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            if ((box = qobject_cast<QMessageBox *>(widget)) && box->isVisible())
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    QCOMPARE(box->text(), QStringLiteral("127.0.0.1 wants to save 1 file: f0.bin"));
    if (press.isEmpty()) {
        box->close();
    } else {
        const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
        const auto it = std::find_if(buttons.cbegin(), buttons.cend(), [&](const QPushButton *b) { return b->text() == press; });
        QVERIFY(it != buttons.cend());
        QTest::mouseClick(*it, Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answer, std::optional<bool>(save), 5000);
}

void TestSiteDownloads::folderCannotBeMade()
{
    // A file where the Downloads folder belongs.
    QFile blocker(downloads());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("mine");
    blocker.close();

    fixture.typeAddress(site->url(QStringLiteral("/files/book.epub")));
    QTRY_VERIFY_WITH_TIMEOUT(
        logHas(QStringLiteral("download failed book.epub: cannot create the folder %1").arg(downloads())), 20000);
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("mine"));
    blocker.close();
    QVERIFY(blocker.remove());
}

void TestSiteDownloads::savedUnderFreeName_data()
{
    QTest::addColumn<bool>("click");          // a click on the page's link; else the address typed is the file
    QTest::addColumn<QString>("address");
    // In Downloads beforehand ("name->target": a symbolic link); empty: no folder.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("attachment, no folder yet") << false << "/files/book.epub" << QStringList() << "book.epub" << EpubBytes;
    QTest::newRow("attachment, name taken")
        << false << "/files/book.epub" << QStringList{"book.epub"} << "book (1).epub" << EpubBytes;
    QTest::newRow("attachment, taken twice")
        << false << "/files/book.epub" << QStringList{"book.epub", "book (1).epub"} << "book (2).epub" << EpubBytes;
    QTest::newRow("attachment, a link to nowhere at the name")
        << false << "/files/book.epub" << QStringList{"book.epub->elsewhere.epub"} << "book (1).epub" << EpubBytes;
    // The engine writes beside the name until the file is complete: a file of that name is the user's.
    QTest::newRow("attachment, the part file's name taken")
        << false << "/files/book.epub" << QStringList{"book.epub.download"} << "book (1).epub" << EpubBytes;
    QTest::newRow("download attribute, name taken")
        << true << "/shelf" << QStringList{"Über Bücher.pdf"} << "Über Bücher (1).pdf" << PdfBytes;
}

void TestSiteDownloads::savedUnderFreeName()
{
    QFETCH(bool, click);
    QFETCH(QString, address);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QFETCH(QByteArray, content);

    QDir folder(downloads());
    QStringList files; // the user's own files, as they must stay
    for (const QString &name : present) {
        QVERIFY(QDir().mkpath(downloads()));
        if (name.contains(QLatin1String("->"))) {
            QVERIFY(QFile::link(folder.filePath(name.section(QLatin1String("->"), 1)),
                                folder.filePath(name.section(QLatin1String("->"), 0, 0))));
            continue;
        }
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own file");
        files << name;
    }

    if (click) {
        QVERIFY(fixture.loadAndWait(site->url(address)));
        QVERIFY(clickInPage(QPoint(100, 50)));
    } else {
        fixture.typeAddress(site->url(address));
    }
    const QString path = folder.filePath(expected);
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("saved file %1").arg(path)), 20000);
    QVERIFY(logHas(QStringLiteral("Download file %1 ...").arg(expected)));
    QCOMPARE(questions.size(), 0); // the reader's own download

    QVERIFY(compareFile(expected, content));
    for (const QString &name : files)
        QVERIFY(compareFile(name, "the user's own file"));
    // Links stay links, and nothing came to be where they lead.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             present.size() + 1);
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("elsewhere.epub"))));
}

void TestSiteDownloads::startedByThePage_data()
{
    QTest::addColumn<int>("count"); // downloads the page starts by script as it loads
    QTest::addColumn<bool>("save"); // the reader's answer
    QTest::newRow("none") << 0 << false;
    QTest::newRow("one, saved") << 1 << true;
    QTest::newRow("five, not saved") << 5 << false;
    QTest::newRow("five, saved") << 5 << true;
}

void TestSiteDownloads::startedByThePage()
{
    QFETCH(int, count);
    QFETCH(bool, save);
    answerSave = save;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("f%1.bin").arg(i);
    const QString page = site->url(QStringLiteral("/starts%1").arg(count));
    const QString refused = QStringLiteral("download refused %1: you chose not to save files from 127.0.0.1");

    // Opened by the program, not the reader: whatever the page downloads, it does by itself.
    QVERIFY(fixture.loadAndWait(page));
    if (count == 0) {
        QTest::qWait(2 * TSiteDownloads::QuietMs);
        QCOMPARE(questions.size(), 0);
        QCOMPARE(saved(), QStringList());
        return;
    }
    // Asked once, for all the page's files; nothing is written before the answer.
    QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 20000);
    QCOMPARE(questions[0].site, QStringLiteral("127.0.0.1"));
    QCOMPARE(questions[0].files, names);
    const QString question = count == 1 ? QStringLiteral("127.0.0.1 wants to save 1 file: f0.bin")
                                        : QStringLiteral("127.0.0.1 wants to save 5 files: f0.bin, f1.bin, f2.bin, f3.bin, f4.bin");
    QVERIFY2(logHas(question), qPrintable(fixture.log()));
    for (const QString &name : names) {
        if (save)
            QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("saved file %1").arg(QDir(downloads()).filePath(name))), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(logHas(refused.arg(name)), 20000);
    }
    QCOMPARE(saved(), save ? names : QStringList());
    for (int i = 0; save && i < count; ++i)
        QVERIFY(compareFile(names[i], fileBytes(QStringLiteral("f%1").arg(i))));

    // The answer holds for the site: the page again is not asked about.
    QVERIFY(fixture.loadAndWait(page));
    const QString last = save ? QStringLiteral("saved file %1").arg(QDir(downloads()).filePath(QStringLiteral("f%1 (1).bin").arg(count - 1)))
                              : refused.arg(names.last());
    QTRY_COMPARE_WITH_TIMEOUT(logCount(last), save ? 1 : 2, 20000);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(saved().size(), save ? 2 * count : 0);
}

void TestSiteDownloads::startedByAClick_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QStringList>("started"); // the downloads the click starts
    QTest::newRow("a link") << QPoint(100, 50) << QStringList{"link.bin"};
    QTest::newRow("a button that starts two") << QPoint(100, 150) << QStringList{"c0.bin", "c1.bin"};
}

void TestSiteDownloads::startedByAClick()
{
    QFETCH(QPoint, at);
    QFETCH(QStringList, started);
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/clicks"))));
    QVERIFY(clickInPage(at));
    // The click is the reader's word for one download: the first to come is saved, a second
    // waits for the question.
    QTRY_COMPARE_WITH_TIMEOUT(saved().size(), 1, 20000);
    const QString first = saved().constFirst();
    QVERIFY(started.contains(first));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("saved file %1").arg(QDir(downloads()).filePath(first))), 20000);
    if (started.size() == 1) {
        QTest::qWait(2 * TSiteDownloads::QuietMs);
        QCOMPARE(questions.size(), 0);
        return;
    }
    started.removeOne(first);
    QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 20000);
    QCOMPARE(questions[0].files, started);
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("download refused %1: you chose not to save files from 127.0.0.1").arg(started[0])),
                             20000);
    QCOMPARE(saved(), QStringList{first});
}

void TestSiteDownloads::programFetchLeftAlone()
{
    // The program's own download of an image, as for pages of another host: no question, no
    // file in Downloads, nothing in the log.
    const QStringList before = fixture.lines();
    bool done = false;
    QByteArray bytes;
    fixture.window->chm->FetchFile(site->url(QStringLiteral("/files/f?i=own")), 20000,
                                   [&](const IBrowser::FetchedFile &file) {
                                       bytes = file.bytes;
                                       done = true;
                                   });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(bytes, fileBytes(QStringLiteral("own")));
    QTest::qWait(2 * TSiteDownloads::QuietMs);
    QCOMPARE(questions.size(), 0);
    QCOMPARE(saved(), QStringList());
    QCOMPARE(fixture.lines(), before);
}

void TestSiteDownloads::largerThanTheDisk_data()
{
    QTest::addColumn<bool>("told");     // the site tells the file's size
    QTest::addColumn<QString>("said");  // after "download failed big.bin: not enough space in <Downloads>: "
    QTest::newRow("size told") << true << "1 MB free, the file is 3 MB";
    QTest::newRow("size not told") << false << "1 MB free";
}

void TestSiteDownloads::largerThanTheDisk()
{
    QFETCH(bool, told);
    QFETCH(QString, said);
    // Downloads on a disk of 1 MB; the reader asks for a file of 3 MB.
    if (!mountSmallDisk(downloads(), "1m"))
        QSKIP("A file system of the test's own cannot be mounted here (not root)");
    auto unmounted = qScopeGuard([this] { unmount(downloads()); });
    const qint64 free = QStorageInfo(downloads()).bytesAvailable();
    SlowFileServer slow(3'000'000, 100'000, 20, true);
    QVERIFY(slow.listen(QHostAddress::LocalHost));

    fixture.typeAddress(told ? slow.url() : site->url(QStringLiteral("/files/big.bin")));
    // Cancelled as soon as the disk is known not to take it (its size told, or the disk full),
    // its part file removed.
    const QString line = QStringLiteral("download failed big.bin: not enough space in %1: %2").arg(downloads(), said);
    QTRY_VERIFY2_WITH_TIMEOUT(logHas(line), qPrintable(fixture.log()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                              QStringList(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(QStorageInfo(downloads()).bytesAvailable(), free, 10000);
}

void TestSiteDownloads::runRoomKept()
{
    // A run on a disk of 64 MB that needs about 48 MB of it (12 pages and their PDF, 2 MB a
    // page while none is stored); the reader downloads a file of 30 MB to the same disk.
    const QString id = QStringLiteral("room.a");
    ViewerSite::Book book;
    book.totalSeq = 12;
    book.unavailable.insert(1, 1000); // the site is busy: no page is stored while the file is written
    book.imageRetryMs = 3600000;
    site->addBook(id, book);
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (!mountSmallDisk(disk.path(), "64m"))
        QSKIP("A file system of the test's own cannot be mounted here (not root)");
    const QString pages = AppFolders().dataFolder + QStringLiteral("tmp/") + id;
    auto unmounted = qScopeGuard([&] {
        unmount(downloads());
        unmount(pages);
        unmount(disk.path());
    });
    QVERIFY(bindFolder(disk.path() + QStringLiteral("/pages"), pages));
    QVERIFY(bindFolder(disk.path() + QStringLiteral("/downloads"), downloads()));
    SlowFileServer slow(30'000'000, 1'000'000, 40, false);
    QVERIFY(slow.listen(QHostAddress::LocalHost));

    QVERIFY2(fixture.openViewer(id, 1, 12), qPrintable(fixture.log()));
    fixture.window->Controller->Settings.outputFolder = disk.path() + QStringLiteral("/out/");
    QVERIFY(QDir().mkpath(fixture.window->Controller->Settings.outputFolder));
    fixture.window->downloadbtnClick();
    QVERIFY2(fixture.window->Controller->Working(), qPrintable(fixture.log()));

    fixture.typeAddress(slow.url());
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("Download file big.bin ...")), 20000);
    // Cancelled (or, written faster than looked at, removed) before the run is short of room.
    auto told = [&] {
        const QStringList lines = fixture.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.startsWith(QLatin1String("download failed big.bin: "))
                   && line.contains(QLatin1String("too little room for the book being downloaded: "))
                   && line.contains(QStringLiteral("Not enough space in %1").arg(pages));
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(told(), qPrintable(fixture.log()), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                              QStringList(), 10000);
    QVERIFY(fixture.window->Controller->Working());
    fixture.window->stopbtnClick();
}

QM_TEST_MAIN_WITH(TestSiteDownloads, PrepareEngineProcess())
#include "tst_sitedownloads.moc"
