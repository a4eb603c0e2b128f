#pragma once

#include "storedbook.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The Books list's rows: one per stored book, kept in the order books first came; a sorting
// proxy orders them for the view. A new scan changes only the rows whose book changed, so the
// selection and the scroll position stay.
class BooksModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TitleColumn, IdColumn, PagesColumn, MissingColumn, PdfColumn, RoomColumn, NoteColumn, ColumnCount };
    // The value a column sorts by.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit BooksModel(QObject *parent = nullptr);

    // The books of a scan: rows of books gone are removed, new ones added, changed ones updated.
    void setBooks(const QList<StoredBook> &books);
    // What the window does with a book now ("downloading", "building page 3 / 20"), shown first
    // in its note; empty: nothing.
    void setActivity(const QString &folderName, const QString &activity);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const StoredBook &book(int row) const { return m_books.at(row); }
    // The row of the book in folderName; -1 when it is not listed.
    int rowOf(const QString &folderName) const { return m_rows.value(folderName, -1); }
    // The room the books' own files take, all told.
    qint64 totalRoom() const;

private:
    QString cellText(const StoredBook &book, int column) const;
    QVariant sortValue(const StoredBook &book, int column) const;
    QString toolTip(const StoredBook &book) const;
    void reindex();

    QList<StoredBook> m_books;
    QHash<QString, int> m_rows;          // folder name: row
    QHash<QString, QString> m_activity;  // folder name: what the window does with it
};

// The PDF column's text: "2024-05-01 14:02, 12.4 MB, searchable"; "none".
QString PdfCellText(const std::optional<ShelfPdf> &pdf);
