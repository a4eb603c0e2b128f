// The Books list in the real window, against the test viewer site: a book stopped halfway is
// listed with its missing pages and Resume completes it, Rebuild builds with the window's
// Searchable PDF, Remove pages moves the page files to the trash of the test's HOME and keeps
// the PDF, and book folders with damaged records or files not of the book are listed as they
// are.
#include "MainUnit.h"
#include "bookinfo.h"
#include "bookqueue.h"
#include "booksmodel.h"
#include "bookspanel.h"
#include "downloadcontroller.h"
#include "logmemo.h"
#include "engineprofile.h"
#include "folders.h"
#include "pagefile.h"
#include "pdfcheck.h"
#include "shelfwatch.h"
#include "testenv.h"
#include "viewersite.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

class TestBooksPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void stoppedBookIsListedAndResumeCompletesIt();
    void rebuildWithSearchablePdf();
    void removePagesKeepsThePdf();
    void damagedRecordsAndForeignFiles();

private:
    static ViewerSite::Book halfBook()
    {
        ViewerSite::Book half;
        half.totalSeq = 6;
        half.title = QStringLiteral("Half a Book");
        return half;
    }
    TBooksPanel *panel() const { return window->BooksPanel; }
    // The row of the book in the list; -1 when it is not listed.
    int row(const QString &folder) const { return panel()->model()->rowOf(folder); }
    QString cell(const QString &folder, int column) const
    {
        const int at = row(folder);
        return at < 0 ? QString() : panel()->model()->index(at, column).data().toString();
    }
    // Waits until the list shows the book with this cell text.
    void waitForCell(const QString &folder, int column, const QString &text, int timeoutMs = 20000)
    {
        QVERIFY2(fixture.waitFor([&] { return cell(folder, column) == text; }, timeoutMs),
                 qPrintable(QStringLiteral("%1: \"%2\", not \"%3\"; %4").arg(folder, cell(folder, column), text, fixture.log())));
    }
    QToolButton *button(const char *name) const { return panel()->findChild<QToolButton *>(QLatin1String(name)); }
    // Answers the next question box with the button, once it shows; its text goes to *text.
    void answerQuestion(QMessageBox::StandardButton answer, QString *text);

    WindowFixture fixture;
    ViewerSite *site = nullptr;
    TMainfm *window = nullptr;
};

void TestBooksPanel::initTestCase()
{
    QVERIFY(fixture.startSite());
    site = fixture.site;
    // Page 4 does not load until the test lets it: the run waits for it, and is stopped.
    ViewerSite::Book half = halfBook();
    half.unavailable.insert(4, 1000000);
    half.imageRetryMs = 3600000;
    site->addBook(QStringLiteral("shelf.half"), half);
    ViewerSite::Book text;
    text.totalSeq = 2;
    text.text = true;
    text.title = QStringLiteral("Printed Words");
    site->addBook(QStringLiteral("shelf.text"), text);
    fixture.setUp();
}

void TestBooksPanel::init()
{
    QVERIFY(fixture.openWindow());
    window = fixture.window;
    fixture.runFast();
}

void TestBooksPanel::cleanup()
{
    QVERIFY(fixture.closeWindow());
    window = nullptr;
    QCOMPARE(fixture.errors, QStringList());
}

void TestBooksPanel::cleanupTestCase()
{
    fixture.tearDown();
}

void TestBooksPanel::answerQuestion(QMessageBox::StandardButton answer, QString *text)
{
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [poll, answer, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *text = box->text();
        poll->deleteLater();
        box->button(answer)->click();
    });
    poll->start(50);
}

void TestBooksPanel::stoppedBookIsListedAndResumeCompletesIt()
{
    const QString book = QStringLiteral("shelf.half");
    QVERIFY2(fixture.openViewer(book, 1, 6), qPrintable(fixture.log()));
    window->downloadbtn->click();
    // Stopped while it waits for page 4, which the site does not give.
    QVERIFY2(fixture.waitFor([&] { return fixture.log().contains(QLatin1String("Page 4 did not load")); }, 30000),
             qPrintable(fixture.log()));
    // While it downloads, its row says so, and nothing is done to the book from the list.
    QVERIFY2(fixture.waitFor([&] { return panel()->selectBook(book); }), qPrintable(QString::number(panel()->model()->rowCount())));
    QVERIFY(cell(book, BooksModel::NoteColumn).startsWith(QLatin1String("downloading")));
    for (const char *name : {"resumebookbtn", "rebuildbookbtn", "removepagesbtn"}) {
        QVERIFY(!button(name)->isEnabled());
        QVERIFY2(button(name)->toolTip().contains(QLatin1String("being downloaded")), qPrintable(button(name)->toolTip()));
    }
    window->stopbtn->click();
    site->addBook(book, halfBook()); // the site gives every page again

    waitForCell(book, BooksModel::PagesColumn, QStringLiteral("3 / 6"));
    QCOMPARE(cell(book, BooksModel::TitleColumn), QStringLiteral("Half a Book"));
    QCOMPARE(cell(book, BooksModel::IdColumn), book);
    QCOMPARE(cell(book, BooksModel::MissingColumn), QStringLiteral("4-6"));
    QCOMPARE(cell(book, BooksModel::PdfColumn), QStringLiteral("none"));
    QCOMPARE(cell(book, BooksModel::NoteColumn), QString());

    // Queued, to go on at its first page not stored.
    QVERIFY(fixture.waitFor([&] { return button("queuebookbtn")->isEnabled(); }));
    button("queuebookbtn")->click();
    QCOMPARE(window->Queue->size(), 1);
    QCOMPARE(window->Queue->entries().constFirst().url, site->viewerUrl(book, 4));
    QCOMPARE(window->Queue->entries().constFirst().pages, 6);
    window->Queue->remove(0);

    // Resume: one click, with the viewer somewhere else.
    QVERIFY(fixture.loadAndWait(site->homeUrl()));
    QVERIFY(panel()->selectBook(book));
    QVERIFY(fixture.waitFor([&] { return button("resumebookbtn")->isEnabled(); }));
    const QDateTime firstStored = QFileInfo(PageFilePath(book, 1)).lastModified();
    window->Memo1->clearLines(QString());
    button("resumebookbtn")->click();
    QCOMPARE(fixture.lines(), (QStringList{QString(), QStringLiteral("Resuming \u201cHalf a Book\u201d at page 4")}));
    QVERIFY(fixture.waitForEnd(60000));
    // It went on at the first page not stored: the pages before it were not captured again.
    QCOMPARE(QFileInfo(PageFilePath(book, 1)).lastModified(), firstStored);
    const QString pdf = AppFolders().dataFolder + book + QStringLiteral(".pdf");
    QCOMPARE(PdfCheck::pageSizes(pdf).size(), 6);
    waitForCell(book, BooksModel::PagesColumn, QStringLiteral("6 / 6"));
    QCOMPARE(cell(book, BooksModel::MissingColumn), QString());
    QVERIFY(cell(book, BooksModel::PdfColumn).contains(QLatin1String("images only")));
    // Once more on the complete book: it says so and downloads nothing.
    QVERIFY(fixture.waitFor([&] { return button("resumebookbtn")->isEnabled(); }));
    button("resumebookbtn")->click();
    QVERIFY2(panel()->status().startsWith(QStringLiteral("Every page of \u201cHalf a Book\u201d is stored (6 of 6)")),
             qPrintable(panel()->status()));
    QVERIFY(!window->Controller->Working());
}

void TestBooksPanel::rebuildWithSearchablePdf()
{
    const QString book = QStringLiteral("shelf.text");
    window->searchablebox->setChecked(false);
    QVERIFY2(fixture.openViewer(book, 1, 2), qPrintable(fixture.log()));
    window->downloadbtn->click();
    QVERIFY(fixture.waitForEnd(60000));
    const QString pdf = AppFolders().dataFolder + book + QStringLiteral(".pdf");
    QVERIFY(!PdfCheck::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(ViewerSite::textPageWords(1).constFirst()));
    QVERIFY2(fixture.waitFor([&] { return cell(book, BooksModel::PdfColumn).contains(QLatin1String("images only")); }),
             qPrintable(cell(book, BooksModel::PdfColumn)));

    // The window's choice now, as its own Rebuild would take it.
    window->searchablebox->setChecked(true);
    window->languagebox->setCurrentText(QStringLiteral("eng"));
    QVERIFY(panel()->selectBook(book));
    QVERIFY(fixture.waitFor([&] { return button("rebuildbookbtn")->isEnabled(); }));
    button("rebuildbookbtn")->click();
    QVERIFY2(fixture.waitFor([&] { return cell(book, BooksModel::PdfColumn).contains(QLatin1String("searchable")); }, 60000),
             qPrintable(cell(book, BooksModel::PdfColumn) + QLatin1Char('|') + panel()->status()));
    QCOMPARE(panel()->status(), QStringLiteral("PDF written: ") + pdf);
    QVERIFY(fixture.lines().contains(QStringLiteral("save pdf file ") + pdf));
    QVERIFY(PdfCheck::qpdfCheck(pdf));
    const QString text = PdfCheck::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString &word : ViewerSite::textPageWords(1) + ViewerSite::textPageWords(2))
        QVERIFY2(text.contains(word), qPrintable(text));
}

void TestBooksPanel::removePagesKeepsThePdf()
{
    // A book stored by a run without a window while the window is open: it appears.
    const QString book = QStringLiteral("shelf.remove");
    const QString folder = PageFolderPath(book);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("ocr")));
    for (int page = 1; page <= 3; ++page) {
        QFile file(folder + PageFileName(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(site->pageFile(book, page));
    }
    QVERIFY(SaveBookInfo(folder, {QStringLiteral("To Be Cleared"), site->viewerUrl(book, 1)}));
    const QString pdf = AppFolders().dataFolder + book + QStringLiteral(".pdf");
    {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.7\n");
    }
    waitForCell(book, BooksModel::PagesColumn, QStringLiteral("3 / ?"));
    const StoredBook listed = panel()->model()->book(row(book));
    QVERIFY(listed.listing.ownBytes > 0);
    QVERIFY(panel()->selectBook(book));
    QVERIFY(fixture.waitFor([&] { return button("removepagesbtn")->isEnabled(); }));

    // Asked first; No leaves everything as it is.
    QString question;
    answerQuestion(QMessageBox::No, &question);
    button("removepagesbtn")->click();
    QVERIFY2(question.contains(RoomText(listed.listing.ownBytes)) && question.contains(QStringLiteral("Its PDF stays: ") + pdf),
             qPrintable(question));
    QVERIFY(QFile::exists(folder + PageFileName(1)));

    answerQuestion(QMessageBox::Yes, &question);
    button("removepagesbtn")->click();
    QVERIFY2(fixture.waitFor([&] { return panel()->status().startsWith(QStringLiteral("Moved the page files of \u201cTo Be Cleared\u201d to the trash")); }),
             qPrintable(panel()->status()));
    waitForCell(book, BooksModel::RoomColumn, RoomText(0));
    QCOMPARE(cell(book, BooksModel::PagesColumn), QStringLiteral("0 / ?"));
    QVERIFY(cell(book, BooksModel::PdfColumn) != QLatin1String("none"));
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"book.json"});
    const QString trashed = TestEnv::home() + QStringLiteral("/.local/share/Trash/files/shelf.remove pages/");
    QCOMPARE(QDir(trashed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"0001.jpg", "0002.jpg", "0003.jpg", "ocr"}));
    // Nothing is left to remove; the PDF can still be opened.
    QVERIFY(!button("removepagesbtn")->isEnabled());
    QVERIFY(button("openpdfbtn")->isEnabled());
    button("openpdfbtn")->click();
    button("showfolderbtn")->click();
    QCOMPARE(fixture.openedFolders, (QList<QUrl>{QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(folder)}));
}

void TestBooksPanel::damagedRecordsAndForeignFiles()
{
    const QString damaged = PageFolderPath(QStringLiteral("shelf.damaged"));
    const QString foreign = PageFolderPath(QStringLiteral("shelf.foreign"));
    QVERIFY(QDir().mkpath(damaged));
    QVERIFY(QDir().mkpath(foreign));
    const QByteArray page = site->pageFile(QStringLiteral("shelf.damaged"), 1);
    for (const QString &path : {damaged + PageFileName(1), damaged + PageFileName(2), foreign + PageFileName(1)}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page);
    }
    const QByteArray broken = "{\"title\": \"Cut sho";
    for (const auto &[path, bytes] : {std::pair{damaged + QStringLiteral("book.json"), broken},
                                      std::pair{foreign + QStringLiteral("notes.txt"), QByteArray("the reader's own")},
                                      std::pair{foreign + PageFileName(2), QByteArray("<html>not a page</html>")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QVERIFY(SaveBookInfo(foreign, {QStringLiteral("With Notes"), site->viewerUrl(QStringLiteral("shelf.foreign"), 1)}));

    waitForCell(QStringLiteral("shelf.damaged"), BooksModel::NoteColumn, QStringLiteral("its book record (book.json) is damaged"));
    QCOMPARE(cell(QStringLiteral("shelf.damaged"), BooksModel::PagesColumn), QStringLiteral("2 / ?"));
    waitForCell(QStringLiteral("shelf.foreign"), BooksModel::NoteColumn,
                QStringLiteral("page 2 cannot be read: neither a PNG nor a JPEG image, nor a WebP, AVIF, GIF or BMP one; files not of the book: notes.txt"));
    QCOMPARE(cell(QStringLiteral("shelf.foreign"), BooksModel::MissingColumn), QStringLiteral("2"));

    // Without an address there is nothing to resume; the button says why.
    QVERIFY(panel()->selectBook(QStringLiteral("shelf.damaged")));
    QVERIFY(fixture.waitFor([&] { return button("rebuildbookbtn")->isEnabled(); }));
    QVERIFY(!button("resumebookbtn")->isEnabled());
    QVERIFY2(button("resumebookbtn")->toolTip().contains(QLatin1String("address is not known")), qPrintable(button("resumebookbtn")->toolTip()));
    // Nothing is repaired unasked: the record is as it was.
    QFile record(damaged + QStringLiteral("book.json"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), broken);

    // Removing the pages of a book with files not its own leaves those where they are.
    QVERIFY(panel()->selectBook(QStringLiteral("shelf.foreign")));
    QVERIFY(fixture.waitFor([&] { return button("removepagesbtn")->isEnabled(); }));
    QString question;
    answerQuestion(QMessageBox::Yes, &question);
    button("removepagesbtn")->click();
    QVERIFY2(question.contains(QLatin1String("It has no PDF")), qPrintable(question));
    waitForCell(QStringLiteral("shelf.foreign"), BooksModel::PagesColumn, QStringLiteral("0 / ?"));
    QCOMPARE(QDir(foreign).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"book.json", "notes.txt"}));
}

QM_TEST_MAIN_WITH(TestBooksPanel, PrepareEngineProcess())
#include "tst_bookspanel.moc"
