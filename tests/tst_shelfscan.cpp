// The stored books as the Books list and --list see them: each kind of book folder, its PDF and
// whether that is searchable, the cache of listings, and Remove pages with the desktop's trash
// in the test's own HOME.
#include "bookinfo.h"
#include "folders.h"
#include "pagefile.h"
#include "pageremoval.h"
#include "pdfassembly.h"
#include "pdftextlayer.h"
#include "shelfcache.h"
#include "shelfscan.h"
#include "testenv.h"
#include "viewersite.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

// Calls the scanning, PDF and removal code inside this process, not through the program. Every
// test works in the folders SetupFolders gives, emptied by init, so the books found are exactly
// the ones the test made.
class TestShelfScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void eachKindOfFolder_data();
    void eachKindOfFolder();
    void pageRuns_data();
    void pageRuns();
    void newestPdfOfTheBook();
    void searchablePdf_data();
    void searchablePdf();
    void unchangedFoldersComeFromTheCache();
    void damagedCacheIsNotTrusted();
    void manyNewFoldersGetAFirstLook();
    void removePagesKeepsThePdf();
    void removePagesOfABookWithoutPdf();

private:
    // Book folders lie in the work folder; work() adds the slash that makeBook and the tests join
    // names to.
    QString work() const { return AppFolders().workFolder + QLatin1Char('/'); }
    // PDFs are matched to books by their file names in this folder.
    QString data() const { return AppFolders().dataFolder; }
    // A book folder with these pages (good page files), a record when title is not null.
    QString makeBook(const QString &folder, const QList<int> &pages, const QString &title = QString(), int total = 0,
                     const QString &id = QString());
    // Creates any missing parent folders first, so a path such as ocr/0001.ocr can be written in
    // one call.
    void write(const QString &path, const QByteArray &bytes);
    // With no cache given, a fresh one is made for this call, so every folder is listed anew.
    QList<StoredBook> scan(ShelfCache *cache = nullptr);
    // Returns an empty StoredBook when no book has that folder name; its folderName is then empty,
    // which removePagesOfABookWithoutPdf checks.
    StoredBook find(const QList<StoredBook> &books, const QString &folder);
    // Sets a path's modification time seconds into the past.
    void age(const QString &path, int seconds = 60);

    // One small real JPEG, made once and written as every good page file.
    QByteArray m_page;
};

void TestShelfScan::initTestCase()
{
    SetupFolders();
    // Encoded through a buffer in memory: 64 by 80 pixels of one colour.
    m_page = [] {
        QImage image(64, 80, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }();
    // At least 200 bytes, so m_page.left(50) in eachKindOfFolder really is a cut-short copy.
    QVERIFY(m_page.size() >= 200);
}

void TestShelfScan::init()
{
    // Every test starts with an empty data folder.
    QDir(work()).removeRecursively();
    // The work folder is made again, empty.
    QDir().mkpath(work());
    // PDFs left by an earlier test are removed, since a scan matches them to books by name.
    for (const QString &name : QDir(data()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        QFile::remove(data() + name);
}

void TestShelfScan::write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString TestShelfScan::makeBook(const QString &folder, const QList<int> &pages, const QString &title, int total,
                                const QString &id)
{
    const QString path = work() + folder + QLatin1Char('/');
    QDir().mkpath(path);
    for (int page : pages)
        write(path + PageFileName(page), m_page);
    // A null title means no record is written at all, which is how b.norecord and b.damaged are
    // made. An empty but non-null title would still write one.
    if (!title.isNull()) {
        // The address names id when one is given, otherwise the folder's name. This lets a record
        // name another book than its folder (b.other), or an id no folder name can hold (bodd).
        BookInfo info{title, QStringLiteral("https://www.quillmoor.org/cgi/pt?id=%1").arg(id.isEmpty() ? folder : id)};
        // total stays 0 when not given; the scan then shows the count as unknown, as in "3 / ?"
        // for b.old.
        info.totalPages = total;
        SaveBookInfo(path, info);
    }
    return path;
}

QList<StoredBook> TestShelfScan::scan(ShelfCache *cache)
{
    ShelfCache own;
    // The cache is passed by reference, so a caller's cache keeps what this scan learns.
    return ScanShelf(AppShelfFolders(), cache ? *cache : own);
}

StoredBook TestShelfScan::find(const QList<StoredBook> &books, const QString &folder)
{
    for (const StoredBook &book : books) {
        if (book.folderName == folder)
            return book;
    }
    return {};
}

void TestShelfScan::age(const QString &path, int seconds)
{
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
    // Only the modification time moves back; the access time stays as it was. The cache tests age
    // folders so that their last change lies well before the listing made of them.
    struct utimbuf times{status.st_atime, status.st_mtime - seconds};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

void TestShelfScan::eachKindOfFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pages");    // stored / total
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("id");

    // Every row builds all of the folders below and checks the set found, then checks one folder's
    // pages, missing runs, problems and id.
    QTest::newRow("complete") << "complete" << "3 / 3" << "" << QStringList() << "b.complete";
    QTest::newRow("stopped halfway") << "half" << "3 / 6" << "4-6" << QStringList() << "b.half";
    // Stored before the record kept the page count: the gaps before the last page are missing.
    QTest::newRow("count not known") << "old" << "3 / ?" << "3-4" << QStringList() << "b.old";
    QTest::newRow("no record") << "norecord" << "2 / ?" << ""
                               << QStringList{"no book record (book.json)"} << "b.norecord";
    QTest::newRow("damaged record") << "damaged" << "2 / ?" << ""
                                    << QStringList{"its book record (book.json) is damaged"} << "b.damaged";
    QTest::newRow("record of another book") << "other" << "1 / ?" << ""
                                            << QStringList{"its book record (book.json) names another book"} << "b.other";
    // 7.jpg is an image but not a name the program gives a page, link is a symbolic link, and
    // notes.txt is text. They are named in sorted order, while the ocr and compact files and the
    // cut-short write are not named.
    QTest::newRow("foreign files") << "foreign" << "2 / 2" << ""
                                   << QStringList{"files not of the book: 7.jpg, link, notes.txt"} << "b.foreign";
    QTest::newRow("unreadable page files") << "unreadable" << "2 / 4" << "2-3"
                                           << QStringList{"2 page files cannot be read: 2-3 (page 2: neither a PNG nor a JPEG image, nor a WebP, AVIF, GIF or BMP one)"}
                                           << "b.unreadable";
    // A record but no page files: every page up to the count of 5 is missing.
    QTest::newRow("no pages") << "empty" << "0 / 5" << "1-5" << QStringList{"no page stored"} << "b.empty";
    QTest::newRow("odd id") << "odd" << "1 / 1" << "" << QStringList() << "b:odd?";
}

void TestShelfScan::eachKindOfFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, pages);
    QFETCH(QString, missing);
    QFETCH(QStringList, problems);
    QFETCH(QString, id);

    makeBook(QStringLiteral("b.complete"), {1, 2, 3}, QStringLiteral("Complete"), 3);
    makeBook(QStringLiteral("b.half"), {1, 2, 3}, QStringLiteral("Half"), 6);
    makeBook(QStringLiteral("b.old"), {1, 2, 5}, QStringLiteral("Old"));
    makeBook(QStringLiteral("b.norecord"), {1, 2});
    const QString damaged = makeBook(QStringLiteral("b.damaged"), {1, 2});
    // A record cut off in the middle of its JSON.
    write(damaged + QStringLiteral("book.json"), "{\"title\": \"Da");
    // Its record's address names b.elsewhere, not the folder's own name.
    makeBook(QStringLiteral("b.other"), {1}, QStringLiteral("Other"), 9, QStringLiteral("b.elsewhere"));
    const QString foreign = makeBook(QStringLiteral("b.foreign"), {1, 2}, QStringLiteral("Foreign"), 2);
    write(foreign + QStringLiteral("notes.txt"), "mine");
    write(foreign + QStringLiteral("7.jpg"), m_page); // not a name the program gives a page
    // A symbolic link to a readable file outside the folder still counts as foreign.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), foreign + QStringLiteral("link")));
    // Text read from the pages and other files kept for them: the book's own, never foreign.
    write(foreign + QStringLiteral("ocr/0001.ocr"), QByteArray(5000, 'x'));
    // 5000 bytes under compact, counted as the book's own like the ocr file.
    write(foreign + QStringLiteral("compact/0001.jpg"), QByteArray(5000, 'y'));
    write(foreign + QStringLiteral("0002.jpg.aBcDeF"), "half a page"); // a write cut short
    // Pages 1 and 4 are good. Page 2 becomes 4000 bytes of text and page 3 the first 50 bytes of a
    // good JPEG.
    const QString unreadable = makeBook(QStringLiteral("b.unreadable"), {1, 4}, QStringLiteral("Unreadable"), 4);
    write(unreadable + PageFileName(2), QByteArray(4000, 'x'));
    write(unreadable + PageFileName(3), m_page.left(50));
    makeBook(QStringLiteral("b.empty"), {}, QStringLiteral("Empty"), 5);
    // The record's id is b:odd?, while its folder is named bodd.
    makeBook(QStringLiteral("bodd"), {1}, QStringLiteral("Odd"), 1, QStringLiteral("b:odd?"));
    // Not book folders: a file, and a link to a folder elsewhere.
    write(work() + QStringLiteral("stray.txt"), "x");
    // A link to a folder elsewhere, placed in the work folder, must not be listed as a book.
    QVERIFY(QFile::link(data(), work() + QStringLiteral("elsewhere")));

    // The scan is sorted by folder name: "b." names come before "bodd" because '.' sorts before
    // 'o'. stray.txt and the link are absent from the list.
    const QList<StoredBook> books = scan();
    QStringList folders;
    for (const StoredBook &book : books)
        folders << book.folderName;
    QCOMPARE(folders, (QStringList{"b.complete", "b.damaged", "b.empty", "b.foreign", "b.half", "b.norecord", "b.old", "b.other",
                                   "b.unreadable", "bodd"}));

    // An id that is no file name as it is: its folder's name is made from it.
    const QString folder = kind == QLatin1String("odd") ? QStringLiteral("bodd") : QStringLiteral("b.") + kind;
    const StoredBook book = find(books, folder);
    QCOMPARE(StoredPagesText(book), pages);
    QCOMPARE(book.missingPages().text(), missing);
    QCOMPARE(book.problems(), problems);
    QCOMPARE(book.id, id);
    QCOMPARE(book.folder, work() + folder + QLatin1Char('/'));
    // Complete means every page up to a known count is stored. Foreign files and an odd id do not
    // stop that, but b.norecord, with both its pages, is not complete because its count is
    // unknown.
    QCOMPARE(book.complete(), kind == QLatin1String("complete") || kind == QLatin1String("foreign") || kind == QLatin1String("odd"));
    if (kind == QLatin1String("half"))
        QCOMPARE(book.firstPageNotStored(), 4);
    if (kind == QLatin1String("foreign")) {
        // The room of its own files: pages, subfolders and the leftover, not the foreign ones.
        QVERIFY2(book.listing.ownBytes >= 2 * m_page.size() + 10000, qPrintable(QString::number(book.listing.ownBytes)));
        // 5 own files: the two pages, ocr/0001.ocr, compact/0001.jpg and the cut-short write;
        // book.json is not among them.
        QCOMPARE(book.listing.ownFiles, 5);
        QVERIFY(!book.listing.namesOnly);
    }
    // The entry at index 1 is page 3, the cut JPEG; page 2's reason appears in the problem text
    // above.
    if (kind == QLatin1String("unreadable"))
        QCOMPARE(book.listing.unreadable.value(1).reason, QStringLiteral("its 50 bytes are fewer than a page image has"));
}

void TestShelfScan::pageRuns_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("upTo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("missing");

    // text lists the given pages as sorted runs, each page once. missing is every page from 1 to
    // upTo that was not given.
    QTest::newRow("none") << QList<int>{} << 3 << "" << "1-3";
    QTest::newRow("in any order, twice") << QList<int>{3, 1, 2, 2, 7} << 8 << "1-3, 7" << "4-6, 8";
    QTest::newRow("all") << QList<int>{1, 2, 3} << 3 << "1-3" << "";
    // Pages past upTo appear in text but are never missing: 9 lies beyond 4.
    QTest::newRow("beyond the count") << QList<int>{2, 9} << 4 << "2, 9" << "1, 3-4";
}

void TestShelfScan::pageRuns()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, upTo);
    QFETCH(QString, text);
    QFETCH(QString, missing);
    const PageRuns runs = PageRuns::FromPages(pages);
    QCOMPARE(runs.text(), text);
    QCOMPARE(runs.missingUpTo(upTo).text(), missing);
    for (int page : pages)
        QVERIFY(runs.contains(page));
    // upTo + 100 exceeds every page given in these rows.
    QVERIFY(!runs.contains(upTo + 100));
    // With a limit of 8, the runs are cut short and the rest is shown as an ellipsis.
    QCOMPARE(PageRuns::FromPages({1, 3, 5, 7, 9, 11}).text(8), QStringLiteral("1, 3, 5, …"));
}

void TestShelfScan::newestPdfOfTheBook()
{
    const QString folder = makeBook(QStringLiteral("p.book"), {1, 2}, QStringLiteral("P"), 2);
    // No PDF exists in the data folder yet, so pdf holds no value.
    QCOMPARE(find(scan(), QStringLiteral("p.book")).pdf.has_value(), false);

    // A PDF of part of the book, aged 30 seconds, and one of the whole book, written after it.
    // p.bookish.pdf only begins with the id, so it belongs to another book.
    write(data() + QStringLiteral("p.book (pages 1-2).pdf"), "%PDF-1.7 part");
    age(data() + QStringLiteral("p.book (pages 1-2).pdf"), 30);
    write(data() + QStringLiteral("p.book.pdf"), "%PDF-1.7 whole");
    write(data() + QStringLiteral("p.bookish.pdf"), "%PDF-1.7 of another book");
    StoredBook book = find(scan(), QStringLiteral("p.book"));
    QVERIFY(book.pdf);
    QCOMPARE(book.pdf->path, data() + QStringLiteral("p.book.pdf"));
    // 14 bytes, the length of "%PDF-1.7 whole".
    QCOMPARE(book.pdf->bytes, 14);

    // Written elsewhere later (--output): the record tells where.
    QTemporaryDir elsewhere;
    // A copy outside the data folder that the record will name.
    const QString other = elsewhere.filePath(QStringLiteral("p.book.pdf"));
    write(other, "%PDF-1.7 elsewhere");
    // Aged 20 seconds, so the copy elsewhere is also the newer file.
    age(data() + QStringLiteral("p.book.pdf"), 20);
    // RecordBookPdf writes the path into the folder's record while keeping its title and count, as
    // the checks after it show.
    QVERIFY(RecordBookPdf(folder, other));
    book = find(scan(), QStringLiteral("p.book"));
    QCOMPARE(book.pdf->path, other);
    QCOMPARE(LoadBookInfo(folder)->title, QStringLiteral("P")); // the rest of the record as it was
    QCOMPARE(LoadBookInfo(folder)->totalPages, 2);
}

void TestShelfScan::searchablePdf_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("text");
    // An OCR language adds a text layer; an empty language leaves images only.
    QTest::newRow("searchable") << "eng" << int(ShelfPdf::Text::Searchable);
    QTest::newRow("images only") << "" << int(ShelfPdf::Text::ImageOnly);
}

void TestShelfScan::searchablePdf()
{
    QFETCH(QString, language);
    QFETCH(int, text);
    // Built as the program builds a book: a page of printed text, recognised or not.
    const QString folder = makeBook(QStringLiteral("s.book"), {}, QStringLiteral("S"), 2);
    for (int page = 1; page <= 2; ++page)
        QVERIFY(ViewerSite::textPage(page).save(folder + PageFileName(page), "PNG"));
    PdfBuildRequest request;
    request.pageFolder = folder;
    request.totalPages = 2;
    request.outputPath = data() + QStringLiteral("s.book.pdf");
    request.ocrLanguage = language;
    // Both pages are written into the PDF.
    QCOMPARE(AssemblePdf(request).pagesWritten, 2);
    // PdfTextLayer reads the file directly, and the scan's pdf->text must agree with it.
    QCOMPARE(int(PdfTextLayer(request.outputPath)), text);
    QCOMPARE(int(find(scan(), QStringLiteral("s.book")).pdf->text), text);

    QTemporaryDir other;
    // 300000 bytes that are no PDF, and a path that does not exist, both give Unknown rather than
    // ImageOnly.
    write(other.filePath(QStringLiteral("none.pdf")), QByteArray(300000, 'x'));
    QCOMPARE(PdfTextLayer(other.filePath(QStringLiteral("none.pdf"))), ShelfPdf::Text::Unknown);
    QCOMPARE(PdfTextLayer(other.filePath(QStringLiteral("missing.pdf"))), ShelfPdf::Text::Unknown);
}

void TestShelfScan::unchangedFoldersComeFromTheCache()
{
    const QString folder = makeBook(QStringLiteral("c.book"), {1, 2}, QStringLiteral("C"), 3);
    // Aged, so the folder's change lies well before the listing and the cache may keep it.
    age(folder);
    ShelfCache cache;
    QCOMPARE(find(scan(&cache), QStringLiteral("c.book")).storedPages(), 2);
    // The scan filled the cache, so there is something to save.
    QVERIFY(cache.changed());
    QTemporaryDir keep;
    const QString file = keep.filePath(QStringLiteral("shelf.cache"));
    // Saved together with the work folder it belongs to; loading it for another folder is refused
    // at the end of this test.
    QVERIFY(cache.save(file, AppFolders().workFolder));

    // A page file damaged in place leaves the folder's time alone: the listing kept is used.
    write(folder + PageFileName(2), QByteArray(4000, 'x'));
    // 4000 bytes of text now lie over page 2. Writing into an existing file adds no entry, so the
    // folder's own time is unchanged.
    ShelfCache loaded;
    QVERIFY(loaded.load(file, AppFolders().workFolder));
    // Still 2 pages, taken from the cached listing even though page 2 is now unreadable.
    QCOMPARE(find(scan(&loaded), QStringLiteral("c.book")).storedPages(), 2);
    // A page stored changes the folder: it is listed again, the damaged page with it.
    write(folder + PageFileName(3), m_page);
    // Page 3 is a new entry, so the folder's time changed and it is listed again.
    const StoredBook book = find(scan(&loaded), QStringLiteral("c.book"));
    // Pages 1 and 3 are stored; page 2 fails to read and is the one unreadable entry.
    QCOMPARE(book.listing.pages.text(), QStringLiteral("1, 3"));
    QCOMPARE(book.listing.unreadable.size(), 1);
    // A listing made within moments of the folder's change is not taken again.
    write(folder + PageFileName(2), m_page);
    // The last listing was made just after the folder changed, so it was not kept. This scan lists
    // the folder again and sees page 2 repaired: 3 pages.
    QCOMPARE(find(scan(&loaded), QStringLiteral("c.book")).storedPages(), 3);
    // StampOf gives the folder's current stamp; the cache holds no listing for it.
    QVERIFY(!loaded.listing(QStringLiteral("c.book"), *StampOf(folder)));
    // The cache of another work folder is not used.
    QVERIFY(!ShelfCache().load(file, QStringLiteral("/elsewhere")));
}

void TestShelfScan::damagedCacheIsNotTrusted()
{
    makeBook(QStringLiteral("d.book"), {1}, QStringLiteral("D"), 1);
    age(work() + QStringLiteral("d.book"));
    ShelfCache cache;
    scan(&cache);
    QTemporaryDir keep;
    const QString file = keep.filePath(QStringLiteral("shelf.cache"));
    QVERIFY(cache.save(file, AppFolders().workFolder));
    QFile cut(file);
    QVERIFY(cut.open(QIODevice::ReadWrite));
    QByteArray bytes = cut.readAll();
    // The count of page runs made huge, then the file cut short.
    bytes.resize(bytes.size() - 10);
    // The file is emptied and rewritten 10 bytes shorter, so its last listing can no longer be
    // read whole.
    cut.resize(0);
    cut.write(bytes);
    cut.close();
    ShelfCache damaged;
    // load fails as a whole, and a scan with the refused cache still lists the folder correctly.
    QVERIFY(!damaged.load(file, AppFolders().workFolder));
    QCOMPARE(find(scan(&damaged), QStringLiteral("d.book")).storedPages(), 1);
    // Text that is no cache at all.
    write(file, "not a cache at all");
    QVERIFY(!damaged.load(file, AppFolders().workFolder));
    // Counts larger than the file can hold are refused before anything is made for them.
    QByteArray crafted;
    // A header, one folder entry with every stamp and size zero, and a final count of 0xfffffff0
    // in a file of a few dozen bytes.
    QDataStream stream(&crafted, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << quint32(0x514d5348) << quint32(1) << AppFolders().workFolder << quint32(1) << QStringLiteral("d.book")
           << quint64(0) << quint64(0) << qint64(0) << qint64(0) << qint64(0) << quint32(0) << quint32(0) << quint32(0xfffffff0);
    write(file, crafted);
    QVERIFY(!damaged.load(file, AppFolders().workFolder));
}

void TestShelfScan::manyNewFoldersGetAFirstLook()
{
    for (int i = 0; i < 60; ++i)
        makeBook(QStringLiteral("m.%1").arg(i, 2, 10, QLatin1Char('0')), {1, 2}, QStringLiteral("M"), 2);
    // m.00 also gets a page 3 file that is no image.
    write(work() + QStringLiteral("m.00/") + PageFileName(3), "not a page");
    ShelfCache cache;
    QList<StoredBook> first;
    // The callback receives a first look at the folders before the full listing; first keeps what
    // it was given.
    const QList<StoredBook> books = ScanShelf(AppShelfFolders(), cache, 2, nullptr, [&](const QList<StoredBook> &look) { first = look; });
    QCOMPARE(first.size(), 60);
    QVERIFY(first.constFirst().listing.namesOnly);
    QCOMPARE(first.constFirst().listing.pages.text(), QStringLiteral("1-3")); // by name alone
    // The full listing reads m.00's page 3, rejects it, and leaves 1-2.
    QCOMPARE(books.size(), 60);
    QVERIFY(!books.constFirst().listing.namesOnly);
    QCOMPARE(books.constFirst().listing.pages.text(), QStringLiteral("1-2"));
    // Folders the cache knows need no first look.
    for (int i = 0; i < 60; ++i)
        age(work() + QStringLiteral("m.%1").arg(i, 2, 10, QLatin1Char('0')));
    // A scan with a fresh cache fills it with the aged, settled folders.
    ShelfCache settled;
    ScanShelf(AppShelfFolders(), settled);
    first.clear();
    // With every folder already known, the callback is either not called or given nothing.
    ScanShelf(AppShelfFolders(), settled, 2, nullptr, [&](const QList<StoredBook> &look) { first = look; });
    QVERIFY(first.isEmpty());
}

void TestShelfScan::removePagesKeepsThePdf()
{
    const QString folder = makeBook(QStringLiteral("r.book"), {1, 2, 3}, QStringLiteral("R"), 3);
    write(folder + QStringLiteral("ocr/0001.ocr"), "words");
    write(folder + QStringLiteral("notes.txt"), "the reader's own");
    write(data() + QStringLiteral("r.book.pdf"), "%PDF-1.7");
    const StoredBook book = find(scan(), QStringLiteral("r.book"));
    QVERIFY(book.listing.ownBytes > 0);

    // notes.txt is not the book's, while ocr/0001.ocr is.
    const PageRemoval removal = RemoveBookPages(book);
    QVERIFY2(removal.done, qPrintable(removal.error));
    // A PDF exists, so the folder stays, with its record.
    QVERIFY(!removal.wholeFolder);
    // 4 entries go: the three page files and the ocr folder.
    QCOMPARE(removal.entries, 4);
    // What stays is the record and the foreign file.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"book.json", "notes.txt"}));
    QVERIFY(QFile::exists(data() + QStringLiteral("r.book.pdf")));
    // In the trash of the test's HOME, as one item with a record of where it came from.
    const QString trash = TestEnv::home() + QStringLiteral("/.local/share/Trash/");
    // The trash item's name comes from RemovedPagesFolderName, not from the folder's own name.
    const QString item = trash + QStringLiteral("files/") + RemovedPagesFolderName(QStringLiteral("r.book"));
    QCOMPARE(QDir(item).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"0001.jpg", "0002.jpg", "0003.jpg", "ocr"}));
    // In the desktop trash layout, files/ holds the item and info/ holds its .trashinfo record.
    QVERIFY(QFile::exists(trash + QStringLiteral("info/") + RemovedPagesFolderName(QStringLiteral("r.book")) + QStringLiteral(".trashinfo")));

    // Listed still, with its PDF and no page; its room is gone.
    const StoredBook after = find(scan(), QStringLiteral("r.book"));
    // ownBytes is 0 although book.json and notes.txt remain, so neither counts as the book's own.
    QCOMPARE(after.folderName, QStringLiteral("r.book"));
    QCOMPARE(after.storedPages(), 0);
    QCOMPARE(after.listing.ownBytes, 0);
    QVERIFY(after.pdf);
}

void TestShelfScan::removePagesOfABookWithoutPdf()
{
    makeBook(QStringLiteral("w.book"), {1, 2}, QStringLiteral("W"), 2);
    const StoredBook book = find(scan(), QStringLiteral("w.book"));
    const PageRemoval removal = RemoveBookPages(book);
    QVERIFY2(removal.done, qPrintable(removal.error));
    // With no PDF nothing needs keeping, so the whole folder goes to the trash.
    QVERIFY(removal.wholeFolder);
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("w.book")));
    QVERIFY(find(scan(), QStringLiteral("w.book")).folderName.isEmpty()); // nothing of it is left
    // In the trash under the folder's own name, with book.json inside it.
    QVERIFY(QFileInfo(TestEnv::home() + QStringLiteral("/.local/share/Trash/files/w.book/book.json")).isFile());
}

QM_TEST_MAIN(TestShelfScan)
#include "tst_shelfscan.moc"
