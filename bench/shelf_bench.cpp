// shelf_bench make HOME [BOOKS]        stored books for the others: BOOKS (1000) books of 10 to
//                                      1000 pages each under HOME's data folder (a third of them
//                                      incomplete, half with a PDF, a tenth with text kept)
// shelf_bench scan HOME                the scan of those books without a cache (and its first
//                                      look by names), then with the cache it left
// shelf_bench list HOME                `quillmoor-downloader --list` (and --json) as processes,
//                                      without and with the cache
// shelf_bench window HOME cold|warm [SECONDS]
//                                      the program's window started on those books: the time
//                                      until the Books list shows them all and until their
//                                      rooms are known, and the longest the window did not
//                                      answer (a 5 ms timer's longest gap) from the end of its
//                                      construction until then and while, for SECONDS (10),
//                                      pages are stored into books and PDFs written four times
//                                      a second, as runs do
// Last line: "shelf_bench: key=value ...".
#include "MainUnit.h"
#include "bookinfo.h"
#include "booksmodel.h"
#include "bookspanel.h"
#include "engineprofile.h"
#include "folders.h"
#include "pagefile.h"
#include "shelfcache.h"
#include "shelfscan.h"
#include "shelfwatch.h"
#include "siteurls.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineProfile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every mode reports through this one stream on standard output, and the last line each mode
// prints is its key=value summary.
QTextStream out(stdout);

// HOME points at the bench home and the XDG overrides are dropped, so every folder the program
// derives from HOME lands under it. The offscreen platform is used unless the caller already chose
// one, so window mode also runs without a display.
void useHome(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// One flat-coloured 24×32 JPEG at quality 90, stored as every page, so page files stay small and
// alike.
QByteArray smallJpeg()
{
    QImage image(24, 32, QImage::Format_RGB32);
    image.fill(QColor(240, 232, 210));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Plain open/write/close with truncation. A failing open is skipped silently and a short write is
// only reported, so make goes on either way.
void writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        out << "short write: " << path << Qt::endl;
    ::close(fd);
}

// A minimal one-page PDF skeleton; the searchable form differs only by the extra font object.
QByteArray pdfBytes(bool searchable)
{
    QByteArray pdf = "%PDF-1.7\n1 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n";
    if (searchable)
        pdf += "3 0 obj\n<</Type/Font/Subtype/Type0/BaseFont/QuillmoorGlyphless/Encoding/Identity-H>>\nendobj\n";
    return pdf + "2 0 obj\n<</Type/Pages/Kids[1 0 R]/Count 1>>\nendobj\nxref\n0 4\ntrailer\n<</Size 4>>\nstartxref\n0\n%%EOF\n";
}

// Pages per book grow linearly from 10 to 1000 across the books. For 1000 books, i=0 gives 10,
// i=500 gives 10+495000/999=505 and i=999 gives 1000. The std::max keeps a single book from
// dividing by zero, and then it gets 10 pages.
int make(const QString &home, int books)
{
    useHome(home);
    SetupFolders();
    const QByteArray page = smallJpeg();
    const QString work = AppFolders().workFolder + QLatin1Char('/');
    qint64 files = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < books; ++i) {
        // Zero-padded to four digits, so book 42 is bench.0042.
        const QString id = QStringLiteral("bench.%1").arg(i, 4, 10, QLatin1Char('0'));
        const int total = 10 + int(qint64(i) * 990 / std::max(1, books - 1));
        // Every third book (i%3==0) stores only half its pages, so it stays incomplete.
        const int stored = i % 3 == 0 ? total / 2 : total;
        const QString folder = work + id + QLatin1Char('/');
        QDir().mkpath(folder);
        BookInfo info{QStringLiteral("Bench Book %1").arg(i), QStringLiteral("https://www.quillmoor.org/cgi/pt?id=%1").arg(id)};
        info.totalPages = total;
        SaveBookInfo(folder, info);
        const QByteArray prefix = QFile::encodeName(folder);
        for (int p = 1; p <= stored; ++p)
            writeFile(prefix + QFile::encodeName(PageFileName(p)), page);
        files += stored;
        // Every tenth book also gets an ocr folder with one small .ocr file per stored page.
        if (i % 10 == 0) {
            QDir().mkpath(folder + QStringLiteral("ocr"));
            for (int p = 1; p <= stored; ++p)
                writeFile(prefix + "ocr/" + QByteArray::number(p) + ".ocr", "words");
        }
        // Even-numbered books get a PDF in the data folder; every fourth book gets the searchable
        // form.
        if (i % 2 == 0)
            writeFile(QFile::encodeName(AppFolders().dataFolder + id + QStringLiteral(".pdf")), pdfBytes(i % 4 == 0));
    }
    out << "made " << books << " books, " << files << " page files in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    out << "shelf_bench: mode=make books=" << books << " pages=" << files << Qt::endl;
    return 0;
}

int scan(const QString &home)
{
    useHome(home);
    SetupFolders();
    QElapsedTimer timer;
    timer.start();
    // Stays -1 when ScanShelf never calls back.
    qint64 firstLookMs = -1;
    ShelfCache cache;
    const QList<StoredBook> cold = ScanShelf(AppShelfFolders(), cache, 2, nullptr, [&](const QList<StoredBook> &) {
        firstLookMs = timer.elapsed();
    });
    const qint64 coldMs = timer.elapsed();
    qint64 pages = 0;
    for (const StoredBook &book : cold)
        pages += book.storedPages();
    // The cache goes to a temporary folder that is removed on return, so the program's own cache
    // file is left alone.
    QTemporaryDir keep;
    const QString file = keep.filePath(QStringLiteral("shelf.cache"));
    cache.save(file, AppFolders().workFolder);
    // Restarted before the load, so warm_ms includes reading the cache back.
    timer.restart();
    ShelfCache loaded;
    loaded.load(file, AppFolders().workFolder);
    const QList<StoredBook> warm = ScanShelf(AppShelfFolders(), loaded);
    const qint64 warmMs = timer.elapsed();
    out << cold.size() << " books, " << pages << " pages stored; without a cache " << coldMs << " ms (first look by names at "
        << firstLookMs << " ms), with the cache " << warmMs << " ms (" << QFileInfo(file).size() / 1024 << " KB)" << Qt::endl;
    out << "shelf_bench: mode=scan books=" << cold.size() << " cold_ms=" << coldMs << " first_look_ms=" << firstLookMs
        << " warm_ms=" << warmMs << Qt::endl;
    // Exits 1 when the scan with the cache finds a different number of books.
    return warm.size() == cold.size() ? 0 : 1;
}

// Runs quillmoor-downloader from the bench's own folder with HOME set to the bench home and the
// cache and display variables removed. It waits at most five minutes. It returns the elapsed ms,
// or -1 on a nonzero exit code, and stores the size of standard output in *bytes.
qint64 runList(const QString &home, const QStringList &arguments, qint64 *bytes)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quillmoor-downloader"), arguments);
    process.waitForFinished(300000);
    const qint64 ms = timer.elapsed();
    *bytes = process.readAllStandardOutput().size();
    return process.exitCode() == 0 ? ms : -1;
}

int list(const QString &home)
{
    useHome(home);
    // useHome runs first so that DefaultFile resolves under the bench home. Removing the file
    // makes the first run cold, and that run leaves the cache for the second.
    QFile::remove(ShelfCache::DefaultFile());
    qint64 bytes = 0;
    const qint64 cold = runList(home, {QStringLiteral("--list")}, &bytes);
    // Reuses bytes, so the size reported is that of the warm run.
    const qint64 warm = runList(home, {QStringLiteral("--list")}, &bytes);
    qint64 jsonBytes = 0;
    const qint64 json = runList(home, {QStringLiteral("--list"), QStringLiteral("--json")}, &jsonBytes);
    out << "--list without a cache " << cold << " ms, with it " << warm << " ms (" << bytes / 1024 << " KB); --list --json "
        << json << " ms (" << jsonBytes / 1024 << " KB)" << Qt::endl;
    out << "shelf_bench: mode=list cold_ms=" << cold << " warm_ms=" << warm << " json_ms=" << json << Qt::endl;
    return cold < 0 || warm < 0 || json < 0 ? 1 : 0;
}

int window(const QString &home, bool cold, int seconds)
{
    useHome(home);
    // Called before the QApplication exists.
    PrepareEngineProcess();
    // Kept in this frame because QApplication holds on to argc and argv for its whole lifetime.
    int argc = 1;
    char name[] = "shelf_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Without this, main->close() at the end could quit the application while the canClose loop is
    // still pumping events.
    QApplication::setQuitOnLastWindowClosed(false);
    SetupFolders();
    if (cold)
        QFile::remove(ShelfCache::DefaultFile());
    SetHomeUrl(QStringLiteral("about:blank"));
    QWebEngineProfile *profile = CreateEngineProfile(AppFolders().dataFolder + QStringLiteral("cef/cache"));
    // The target count: a Scanned result with this many books counts as every book listed.
    const int books = QDir(AppFolders().workFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();

    QElapsedTimer clock, sinceTick;
    qint64 stallStart = 0, stallLoad = 0, shownMs = -1, completeMs = -1, constructedMs = -1;
    bool loading = true;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick folds the gap since the previous tick into the current phase's maximum. During
    // loading that is stallStart, afterwards stallLoad. With a 5 ms interval, a tick that arrives
    // 42 ms late records 42 if that is the largest gap so far.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.elapsed();
        (loading ? stallStart : stallLoad) = std::max(loading ? stallStart : stallLoad, gap);
        sinceTick.restart();
    });
    clock.start();
    // Built before sinceTick starts at 241, so the window's construction does not count as a
    // stall.
    auto *main = new TMainfm(profile);
    constructedMs = clock.elapsed();
    // The GUI thread's part of each scan: from the delivery of its result to the end of the
    // last handler of Scanned (this one, connected after the window's own).
    int scans = 0;
    QElapsedTimer delivery;
    qint64 longestDelivery = 0;
    // Queued calls reach Shelf as MetaCall events, so the timer restarts on each one, not only on
    // scan results. Returning false lets the event go on to Shelf.
    struct DeliveryWatch : QObject
    {
        QElapsedTimer *timer;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MetaCall)
                timer->start();
            return false;
        }
    } watch;
    watch.timer = &delivery;
    main->Shelf->installEventFilter(&watch);
    QObject::connect(main->Shelf, &ShelfWatch::Scanned, [&](const QList<StoredBook> &found, bool firstLook) {
        if (delivery.isValid())
            longestDelivery = std::max(longestDelivery, delivery.elapsed());
        ++scans;
        // shownMs is the first result of full size, first look or not; completeMs waits for a
        // full-size result that is not a first look.
        if (shownMs < 0 && found.size() == books)
            shownMs = clock.elapsed();
        if (completeMs < 0 && !firstLook && found.size() == books)
            completeMs = clock.elapsed();
    });
    sinceTick.start();
    ticker.start();
    // Pumps events until the full listing arrives or 120 s pass, waking at least every 50 ms.
    while (completeMs < 0 && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const int rows = main->BooksPanel->model()->rowCount();

    // The longest gap with nothing to do: what the machine itself adds to every gap.
    loading = false;
    // Three seconds with nothing to do. stallLoad is then kept as the idle baseline and reset for
    // the refresh phase.
    QElapsedTimer idle;
    idle.start();
    sinceTick.restart();
    while (idle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 stallIdle = stallLoad;
    stallLoad = 0;

    // The list's own work on the GUI thread for a scan that changes every row (a first look
    // followed by the full listing) and for one that changes one book.
    BooksModel &model = *main->BooksPanel->model();
    // A copy with every book's ownBytes raised, so setBooks sees each row changed. processEvents
    // flushes the work the model queued.
    QList<StoredBook> changedAll = main->Shelf->Books();
    for (StoredBook &book : changedAll)
        book.listing.ownBytes += 4096;
    QElapsedTimer apply;
    apply.start();
    model.setBooks(changedAll);
    QCoreApplication::processEvents();
    const qint64 applyAllMs = apply.elapsed();
    QList<StoredBook> changedOne = changedAll;
    // Only the middle book changes; with 1000 books that is index 500.
    changedOne[changedOne.size() / 2].listing.ownBytes += 4096;
    apply.restart();
    model.setBooks(changedOne);
    QCoreApplication::processEvents();
    const qint64 applyOneMs = apply.elapsed();
    // Puts the model back in line with the shelf.
    model.setBooks(main->Shelf->Books());

    // Runs store pages and write PDFs: the list follows.
    const QByteArray page = smallJpeg();
    QList<QString> folders;
    // Only incomplete books receive the extra pages.
    for (const StoredBook &book : main->Shelf->Books()) {
        if (!book.complete())
            folders << book.folder;
    }
    QTimer changes;
    int stored = 0;
    // Each 250 ms tick stores one page in a random incomplete book, numbered from 900001. Every
    // eighth page, about every 2 s, it also rewrites one PDF in the data folder.
    QObject::connect(&changes, &QTimer::timeout, [&] {
        if (folders.isEmpty())
            return;
        const QString folder = folders.at(QRandomGenerator::global()->bounded(int(folders.size())));
        // QSaveFile writes a temporary file and renames it on commit, so the page appears whole in
        // one step.
        QSaveFile file(folder + PageFileName(900000 + ++stored));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(page);
            file.commit();
        }
        if (stored % 8 == 0)
            writeFile(QFile::encodeName(AppFolders().dataFolder + QStringLiteral("bench.written.pdf")), pdfBytes(false));
    });
    const int scansBefore = scans;
    changes.start(250);
    QElapsedTimer refresh;
    refresh.start();
    sinceTick.restart();
    while (refresh.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    changes.stop();
    ticker.stop();
    // Counts the Scanned emissions made during the change phase only.
    const int refreshScans = scans - scansBefore;
    // The pages stored for the benchmark go again.
    for (const QString &folder : std::as_const(folders)) {
        // Removed by a pattern of six characters starting with 9, which relies on how PageFileName
        // spells the 900000-plus numbers.
        for (const QString &file : QDir(folder).entryList({QStringLiteral("9?????.jpg")}))
            QFile::remove(folder + file);
    }
    QFile::remove(AppFolders().dataFolder + QStringLiteral("bench.written.pdf"));

    main->close();
    QElapsedTimer closing;
    closing.start();
    // Waits up to 20 s for the window to allow closing. The window, built on the profile, is then
    // deleted before the profile.
    while (!main->canClose() && closing.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    delete main;
    delete profile;
    out << books << " books (" << (cold ? "no cache" : "cache from the last start") << "): window built in " << constructedMs
        << " ms, every book listed at " << shownMs << " ms and complete at " << completeMs << " ms after the start (" << rows
        << " rows); longest stall from the window's construction until then " << stallStart << " ms; " << stored
        << " pages stored in " << seconds << " s made " << refreshScans << " scans, longest stall meanwhile " << stallLoad
        << " ms (idle: " << stallIdle << " ms); a scan changing every row takes the GUI thread " << applyAllMs
        << " ms, one changing one book " << applyOneMs << " ms; longest a scan's result held the GUI thread " << longestDelivery
        << " ms" << Qt::endl;
    out << "shelf_bench: mode=window cache=" << (cold ? "none" : "warm") << " books=" << books << " shown_ms=" << shownMs
        << " complete_ms=" << completeMs << " start_stall_ms=" << stallStart << " refresh_stall_ms=" << stallLoad
        << " refresh_scans=" << refreshScans << " idle_stall_ms=" << stallIdle << " apply_all_ms=" << applyAllMs
        << " apply_one_ms=" << applyOneMs << " delivery_ms=" << longestDelivery << Qt::endl;
    // Succeeds only when the list shows exactly as many rows as there are book folders.
    return rows == books ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString home = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    if (home.isEmpty()) {
        QTextStream(stderr) << "usage: shelf_bench make|scan|list|window HOME [...]\n";
        return 2;
    }
    // Window mode returns here with its own QApplication, before the QCoreApplication below is
    // created, because only one application object may exist. A non-numeric SECONDS or BOOKS reads
    // as 0.
    if (mode == QLatin1String("window"))
        return window(home, argc > 3 && QByteArray(argv[3]) == "cold", argc > 4 ? QByteArray(argv[4]).toInt() : 10);
    QCoreApplication app(argc, argv);
    if (mode == QLatin1String("make"))
        return make(home, argc > 3 ? QByteArray(argv[3]).toInt() : 1000);
    if (mode == QLatin1String("scan"))
        return scan(home);
    if (mode == QLatin1String("list"))
        return list(home);
    QTextStream(stderr) << "unknown mode " << mode << "\n";
    return 2;
}
