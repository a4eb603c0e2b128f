/*
 * Keeps the Books list's table of stored books and gives each cell its text, sort value, tooltip
 * and alignment. setBooks merges a new scan into the existing rows by folder name: rows of books
 * gone are removed, changed rows are updated in place, and new books are appended at the end.
 * m_rows maps each folder name to its row and is rebuilt after removals and insertions. m_activity
 * holds per-book notes that survive scans until the book leaves. Sort values are kept apart from
 * display text, so the sorting proxy orders numbers and dates by value.
 */
#include "booksmodel.h"

#include <QSet>

#include <algorithm>

namespace {

// Pages told in the Missing column, at most, before "…".
constexpr int MissingTextLength = 40;

// Unknown, and any value not listed, falls through to "text not known".
QString textWord(ShelfPdf::Text text)
{
    switch (text) {
    case ShelfPdf::Text::Searchable:
        return QStringLiteral("searchable");
    case ShelfPdf::Text::ImageOnly:
        return QStringLiteral("images only");
    case ShelfPdf::Text::Unknown:
        break;
    }
    return QStringLiteral("text not known");
}

} // namespace

QString PdfCellText(const std::optional<ShelfPdf> &pdf)
{
    if (!pdf)
        return QStringLiteral("none");
    // The modification time in local time to the minute, then the size through RoomText, then the
    // text word.
    return QStringLiteral("%1, %2, %3")
        .arg(pdf->modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), RoomText(pdf->bytes), textWord(pdf->text));
}

BooksModel::BooksModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void BooksModel::setBooks(const QList<StoredBook> &books)
{
    QSet<QString> present;
    for (const StoredBook &book : books)
        present.insert(book.folderName);
    // Rows of books gone, from the last up, so the rows still to remove keep their places.
    for (int row = int(m_books.size()) - 1; row >= 0; --row) {
        if (present.contains(m_books.at(row).folderName))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        // The activity note goes with the removed row, so a book that comes back later starts with
        // none.
        m_activity.remove(m_books.at(row).folderName);
        m_books.removeAt(row);
        endRemoveRows();
    }
    // The removals shifted row numbers, so the folder index must be rebuilt before it is used to
    // find rows below.
    reindex();
    QList<StoredBook> added;
    QList<int> changed;
    for (const StoredBook &book : books) {
        // A folder not yet listed is collected and appended after the updates, which keeps the
        // order in which books first came.
        const int row = m_rows.value(book.folderName, -1);
        if (row < 0) {
            added << book;
            continue;
        }
        // An unchanged book emits nothing; this relies on StoredBook's equality.
        if (m_books.at(row) == book)
            continue;
        m_books[row] = book;
        changed << row;
    }
    // One signal for each run of rows changed: a first look followed by the full listing
    // changes every row at once.
    std::sort(changed.begin(), changed.end());
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype end = i + 1;
        // Extends the run while rows stay consecutive; for example, changed rows 2, 3, 4 and 7
        // give two signals, rows 2 to 4 and row 7, each across all columns.
        while (end < changed.size() && changed[end] == changed[end - 1] + 1)
            ++end;
        emit dataChanged(index(changed[i], 0), index(changed[end - 1], ColumnCount - 1));
        i = end;
    }
    if (!added.isEmpty()) {
        const int first = int(m_books.size());
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        m_books << added;
        // The index is rebuilt before endInsertRows, so views reacting to the insertion can
        // already find the new rows by folder.
        reindex();
        endInsertRows();
    }
}

void BooksModel::setActivity(const QString &folderName, const QString &activity)
{
    // Setting the same note again emits nothing; an empty note removes the entry rather than
    // storing an empty string.
    if (m_activity.value(folderName) == activity)
        return;
    if (activity.isEmpty())
        m_activity.remove(folderName);
    else
        m_activity.insert(folderName, activity);
    // A note for a folder not yet listed is still kept, and it shows once that book arrives in a
    // scan.
    const int row = rowOf(folderName);
    if (row >= 0)
        emit dataChanged(index(row, NoteColumn), index(row, NoteColumn));
}

void BooksModel::reindex()
{
    m_rows.clear();
    for (int row = 0; row < m_books.size(); ++row)
        m_rows.insert(m_books.at(row).folderName, row);
}

qint64 BooksModel::totalRoom() const
{
    qint64 room = 0;
    for (const StoredBook &book : m_books)
        room += book.listing.ownBytes;
    return room;
}

int BooksModel::rowCount(const QModelIndex &parent) const
{
    // Flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_books.size());
}

int BooksModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString BooksModel::cellText(const StoredBook &book, int column) const
{
    switch (column) {
    case TitleColumn:
        return book.displayTitle();
    case IdColumn:
        return book.id;
    case PagesColumn:
        return StoredPagesText(book);
    case MissingColumn:
        return book.missingPages().text(MissingTextLength);
    case PdfColumn:
        return PdfCellText(book.pdf);
    case RoomColumn:
        // While only names are listed the size is not known, so an ellipsis is shown.
        return book.listing.namesOnly ? QStringLiteral("…") : RoomText(book.listing.ownBytes);
    case NoteColumn: {
        QStringList note = book.problems();
        // The activity, when there is one, leads the note, followed by the book's problems, all
        // joined with semicolons.
        if (const QString activity = m_activity.value(book.folderName); !activity.isEmpty())
            note.prepend(activity);
        return note.join(QStringLiteral("; "));
    }
    default:
        return {};
    }
}

QVariant BooksModel::sortValue(const StoredBook &book, int column) const
{
    switch (column) {
    case TitleColumn:
        return book.displayTitle().toLower();
    case IdColumn:
        return book.id;
    // Example: 50 of 100 pages gives 0.5 + 5e-8, so among books at the same share, the one with
    // more pages stored sorts higher; a book with no known total sorts near zero, by its pages
    // alone.
    case PagesColumn:
        // How complete: the share stored, then the pages stored.
        return book.totalPages > 0 ? double(book.storedPages()) / book.totalPages + book.storedPages() * 1e-9
                                   : book.storedPages() * 1e-9;
    case MissingColumn:
        return book.missingPages().count();
    case PdfColumn:
        // A book without a PDF sorts as zero.
        return book.pdf ? book.pdf->modified.toMSecsSinceEpoch() : qint64(0);
    case RoomColumn:
        return book.listing.ownBytes;
    case NoteColumn:
        // The note sorts by the text it shows, activity included.
        return cellText(book, NoteColumn);
    default:
        return {};
    }
}

QString BooksModel::toolTip(const StoredBook &book) const
{
    // The tooltip lists the title and folder, then the missing pages with a limit of 400 rather
    // than the column's 40, then the PDF path, then each problem, one per line.
    QStringList lines{book.displayTitle(), QStringLiteral("Pages: %1").arg(book.folder)};
    const PageRuns missing = book.missingPages();
    if (!missing.isEmpty())
        lines << QStringLiteral("Missing pages: %1").arg(missing.text(400));
    lines << QStringLiteral("PDF: %1").arg(book.pdf ? book.pdf->path : QStringLiteral("none"));
    for (const QString &problem : book.problems())
        lines << problem;
    return lines.join(QLatin1Char('\n'));
}

QVariant BooksModel::data(const QModelIndex &index, int role) const
{
    // A row past the end of the list gives no data instead of reading out of range.
    if (!index.isValid() || index.row() >= m_books.size())
        return {};
    const StoredBook &book = m_books.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(book, index.column());
    case SortRole:
        return sortValue(book, index.column());
    case Qt::ToolTipRole:
        return toolTip(book);
    case Qt::TextAlignmentRole:
        // The page count and size columns are right-aligned.
        if (index.column() == PagesColumn || index.column() == RoomColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant BooksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Titles in Column order; a section outside them gives an empty string through QList::value.
    static const QStringList titles{QStringLiteral("Title"), QStringLiteral("Id"), QStringLiteral("Pages"),
                                    QStringLiteral("Missing"), QStringLiteral("PDF"), QStringLiteral("Room"),
                                    QStringLiteral("Note")};
    return titles.value(section);
}
