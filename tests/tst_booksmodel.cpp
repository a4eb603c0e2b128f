// The Books list without a browser: its rows as books come, change and go (the current row
// stays on its book), its sorting, and which actions a book allows with why not.
#include "bookactions.h"
#include "booksmodel.h"
#include "bookspanel.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QtTest>

class TestBooksModel : public QObject
{
    Q_OBJECT
private slots:
    void rowsFollowTheScans();
    void sortedByAnyColumn_data();
    void sortedByAnyColumn();
    void actionBlocks_data();
    void actionBlocks();
};

namespace {

// Builds a stored book whose folder, id and title come from folder, with pages 1 to stored
// recorded, total as its page count and room as its bytes: book("a", 1, 3) holds one page of
// three.
StoredBook book(const QString &folder, int stored, int total, qint64 room = 0)
{
    StoredBook b;
    b.folderName = folder;
    b.folder = QStringLiteral("/data/tmp/") + folder + QLatin1Char('/');
    b.id = folder;
    b.title = folder.toUpper();
    b.address = QStringLiteral("https://www.quillmoor.org/cgi/pt?id=") + folder;
    b.totalPages = total;
    QList<int> pages;
    for (int page = 1; page <= stored; ++page)
        pages << page;
    b.listing.pages = PageRuns::FromPages(pages);
    b.listing.ownFiles = stored;
    b.listing.ownBytes = room;
    return b;
}

// Reads a column's display text row by row in the order the model gives it, so a view's proxy
// shows its sorted order.
QStringList column(const QAbstractItemModel &model, int col)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.index(row, col).data().toString();
    return cells;
}

} // namespace

void TestBooksModel::rowsFollowTheScans()
{
    TBooksPanel panel;
    BooksModel &model = *panel.model();
    model.setBooks({book(QStringLiteral("a"), 1, 3), book(QStringLiteral("b"), 2, 2), book(QStringLiteral("c"), 0, 0)});
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(panel.selectBook(QStringLiteral("b")));
    // Made after the first setBooks, so only the update below is counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // "a" gains a page, "c" goes, "d" comes; "b" is as it was.
    StoredBook moreOfA = book(QStringLiteral("a"), 2, 3);
    // Three rows again, since "d" takes the place of "c". Only "a" changed, so there is one
    // dataChanged; the unchanged "b" and the new "d" add none, and "c" gives one rowsRemoved.
    model.setBooks({moreOfA, book(QStringLiteral("b"), 2, 2), book(QStringLiteral("d"), 1, 1)});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(model.index(model.rowOf(QStringLiteral("a")), BooksModel::PagesColumn).data().toString(), QStringLiteral("2 / 3"));
    QCOMPARE(model.index(model.rowOf(QStringLiteral("a")), BooksModel::MissingColumn).data().toString(), QStringLiteral("3"));
    QCOMPARE(model.rowOf(QStringLiteral("c")), -1);
    // The selection stays on "b" though the rows around it changed.
    QCOMPARE(panel.currentBook()->folderName, QStringLiteral("b"));

    // What the window does with a book comes first in its note.
    model.setActivity(QStringLiteral("d"), QStringLiteral("downloading: 1 / 1 pages"));
    QCOMPARE(model.index(model.rowOf(QStringLiteral("d")), BooksModel::NoteColumn).data().toString(),
             QStringLiteral("downloading: 1 / 1 pages"));
    model.setActivity(QStringLiteral("d"), QString());
    QCOMPARE(model.index(model.rowOf(QStringLiteral("d")), BooksModel::NoteColumn).data().toString(), QString());
    // Names alone: the room is not known yet.
    StoredBook look = book(QStringLiteral("d"), 1, 1);
    // With names only the byte count is not yet known, so the room shows an ellipsis instead of a
    // size.
    look.listing.namesOnly = true;
    model.setBooks({moreOfA, book(QStringLiteral("b"), 2, 2), look});
    QCOMPARE(model.index(model.rowOf(QStringLiteral("d")), BooksModel::RoomColumn).data().toString(), QStringLiteral("…"));
}

void TestBooksModel::sortedByAnyColumn_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<QStringList>("ids");
    // The books: x.b 10/10 pages in 100 bytes, x.a 5/10 in 3000, x.c 2/300 in 200. Pages sorts by
    // share done (0.007, 0.5, 1), Missing by pages lacking (0, 5, 298), Room by bytes (100, 200,
    // 3000).
    QTest::newRow("title") << int(BooksModel::TitleColumn) << QStringList{"x.a", "x.b", "x.c"};
    QTest::newRow("how complete") << int(BooksModel::PagesColumn) << QStringList{"x.c", "x.a", "x.b"};
    QTest::newRow("missing") << int(BooksModel::MissingColumn) << QStringList{"x.b", "x.a", "x.c"};
    QTest::newRow("room") << int(BooksModel::RoomColumn) << QStringList{"x.b", "x.c", "x.a"};
}

void TestBooksModel::sortedByAnyColumn()
{
    QFETCH(int, sortColumn);
    QFETCH(QStringList, ids);
    TBooksPanel panel;
    panel.model()->setBooks({book(QStringLiteral("x.b"), 10, 10, 100), book(QStringLiteral("x.a"), 5, 10, 3000),
                             book(QStringLiteral("x.c"), 2, 300, 200)});
    // Sorted through the view, so the order is read from the view's model rather than from
    // BooksModel itself.
    panel.view()->sortByColumn(sortColumn, Qt::AscendingOrder);
    QCOMPARE(column(*panel.view()->model(), BooksModel::IdColumn), ids);
}

void TestBooksModel::actionBlocks_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("kind");  // what the book is like
    QTest::addColumn<QString>("busy");  // what the window does
    QTest::addColumn<QString>("block"); // the start of why not; empty: allowed

    const int resume = int(BookAction::Resume), rebuild = int(BookAction::Rebuild), remove = int(BookAction::RemovePages),
              open = int(BookAction::OpenPdf), queue = int(BookAction::Queue);
    // block is only the start of the reason. A download of another book blocks resume but not
    // rebuild, and an empty folder may be removed while a PDF with no pages may not.
    QTest::newRow("resume") << resume << "half" << "" << "";
    QTest::newRow("resume while it downloads") << resume << "half" << "run of it" << "This book is being downloaded";
    QTest::newRow("remove while it downloads") << remove << "half" << "run of it" << "This book is being downloaded";
    QTest::newRow("remove while its PDF is built") << remove << "half" << "build of it" << "This book's PDF is being built";
    QTest::newRow("rebuild while the list builds it") << rebuild << "half" << "list build of it" << "This book's PDF is being built";
    QTest::newRow("resume while another downloads") << resume << "half" << "run of another" << "Another book is being downloaded";
    QTest::newRow("rebuild while another downloads") << rebuild << "half" << "run of another" << "";
    QTest::newRow("rebuild while the list builds another") << rebuild << "half" << "list build of another"
                                                           << "Another book's PDF is being built";
    QTest::newRow("resume without an address") << resume << "no record" << "" << "Its address is not known";
    QTest::newRow("queue without an address") << queue << "no record" << "" << "Its address is not known";
    QTest::newRow("rebuild without pages") << rebuild << "no pages" << "" << "No page of it is stored";
    QTest::newRow("open without a PDF") << open << "half" << "" << "It has no PDF yet";
    QTest::newRow("remove while counted") << remove << "names only" << "" << "Its files are still being counted";
    QTest::newRow("remove when only the PDF is left") << remove << "pdf only" << "" << "It has no page files";
    QTest::newRow("remove an empty folder") << remove << "no pages" << "" << "";
}

void TestBooksModel::actionBlocks()
{
    QFETCH(int, action);
    QFETCH(QString, kind);
    QFETCH(QString, busy);
    QFETCH(QString, block);
    // By default a book "me" holding 3 of its 6 pages, with a record and no PDF.
    StoredBook b = book(QStringLiteral("me"), 3, 6);
    if (kind == QLatin1String("no record")) {
        b.address.clear();
        b.record = StoredBook::Record::Missing;
    } else if (kind == QLatin1String("no pages")) {
        b = book(QStringLiteral("me"), 0, 6);
    } else if (kind == QLatin1String("names only")) {
        b.listing.namesOnly = true;
    } else if (kind == QLatin1String("pdf only")) {
        b = book(QStringLiteral("me"), 0, 6);
        b.pdf = ShelfPdf{QStringLiteral("/data/me.pdf"), QDateTime::currentDateTime(), 100, ShelfPdf::Text::ImageOnly};
    }
    ShelfBusy state;
    // Each busy word sets one part of ShelfBusy to "me" or "other"; "another" does not end in
    // "it", so it picks "other".
    if (busy.startsWith(QLatin1String("run of"))) {
        state.runUnderWay = true;
        state.runFolder = busy.endsWith(QLatin1String("it")) ? QStringLiteral("me") : QStringLiteral("other");
    } else if (busy == QLatin1String("build of it")) {
        state.buildFolder = QStringLiteral("me");
    } else if (busy.startsWith(QLatin1String("list build"))) {
        state.listBuildFolder = busy.endsWith(QLatin1String("it")) ? QStringLiteral("me") : QStringLiteral("other");
    }
    // An allowed action must give a null reason; a blocked one need only start with the expected
    // words, and the full reason is shown on failure.
    const QString why = BookActionBlock(BookAction(action), b, state);
    if (block.isEmpty())
        QCOMPARE(why, QString());
    else
        QVERIFY2(why.startsWith(block), qPrintable(why));
}

QM_TEST_MAIN(TestBooksModel)
#include "tst_booksmodel.moc"
