/*
 * Renders the stored books in two forms: a text table for a terminal, or a JSON document with a
 * null for each unknown value. The table is built as rows of strings, header first. Each column is
 * measured by its widest cell, and every column but the last is padded two spaces past that width.
 * The JSON form writes one object per book under "books", next to the data folder.
 */
#include "shelflisting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Widest a title and the missing pages are shown in the table, in characters.
constexpr int MaxTitle = 40;
constexpr int MaxMissing = 30;

// Keeps width - 1 characters and adds an ellipsis, so a cut text is exactly width long. For
// example, a 45-character title at 40 becomes 39 characters plus "…".
QString cut(const QString &text, int width)
{
    return text.size() > width ? text.left(width - 1) + QChar(0x2026) : text;
}

QJsonValue orNull(const QString &text)
{
    // An empty text becomes JSON null rather than "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue searchable(ShelfPdf::Text text)
{
    switch (text) {
    case ShelfPdf::Text::Searchable:
        return true;
    case ShelfPdf::Text::ImageOnly:
        return false;
    case ShelfPdf::Text::Unknown:
        break;
    }
    // Unknown, and any value not listed above, gives null.
    return QJsonValue();
}

} // namespace

QString ShelfTable(const QList<StoredBook> &books)
{
    const QStringList header{QStringLiteral("ID"), QStringLiteral("TITLE"), QStringLiteral("STORED"), QStringLiteral("MISSING"),
                             QStringLiteral("PDF"), QStringLiteral("NOTE")};
    QList<QStringList> rows{header};
    for (const StoredBook &book : books) {
        const QString missing = book.missingPages().text(MaxMissing);
        // A blank title shows as "-", and a page count of 0 or less shows as "?". For example, 12
        // pages stored of an unknown count gives "12/?".
        rows << QStringList{book.id,
                            cut(book.title.trimmed().isEmpty() ? QStringLiteral("-") : book.title.trimmed(), MaxTitle),
                            QStringLiteral("%1/%2").arg(book.storedPages()).arg(book.totalPages > 0 ? QString::number(book.totalPages)
                                                                                                    : QStringLiteral("?")),
                            missing.isEmpty() ? QStringLiteral("-") : missing,
                            book.pdf ? book.pdf->path : QStringLiteral("-"),
                            book.problems().join(QStringLiteral("; "))};
    }
    // Every row has the header's six cells, so one width per header column covers every row.
    QList<int> widths(header.size(), 0);
    for (const QStringList &row : std::as_const(rows)) {
        for (int column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], int(row[column].size()));
    }
    QString table;
    for (const QStringList &row : std::as_const(rows)) {
        QString line;
        for (int column = 0; column < row.size(); ++column)
            line += column + 1 < row.size() ? row[column].leftJustified(widths[column] + 2) : row[column];
        table += line.trimmed() + QLatin1Char('\n');
    }
    return table;
}

QByteArray ShelfJson(const QList<StoredBook> &books, const QString &dataFolder)
{
    QJsonArray list;
    for (const StoredBook &book : books) {
        QJsonArray missing, unreadable, problems;
        for (int page : book.missingPages().pages())
            missing << page;
        for (const UnreadablePage &page : book.listing.unreadable)
            unreadable << QJsonObject{{QStringLiteral("page"), page.page}, {QStringLiteral("reason"), page.reason}};
        for (const QString &problem : book.problems())
            problems << problem;
        QJsonValue pdf;
        if (book.pdf) {
            pdf = QJsonObject{{QStringLiteral("path"), book.pdf->path},
                              {QStringLiteral("modified"), book.pdf->modified.toUTC().toString(Qt::ISODate)},
                              {QStringLiteral("bytes"), book.pdf->bytes},
                              {QStringLiteral("searchable"), searchable(book.pdf->text)}};
        }
        QString folder = book.folder;
        // The folder is written without a trailing slash.
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        list << QJsonObject{{QStringLiteral("id"), book.id},
                            {QStringLiteral("title"), orNull(book.title.trimmed())},
                            {QStringLiteral("folder"), folder},
                            {QStringLiteral("address"), orNull(book.address)},
                            {QStringLiteral("pagesStored"), book.storedPages()},
                            {QStringLiteral("pageCount"), book.totalPages > 0 ? QJsonValue(book.totalPages) : QJsonValue()},
                            {QStringLiteral("complete"), book.complete()},
                            {QStringLiteral("missingPages"), missing},
                            {QStringLiteral("unreadablePages"), unreadable},
                            {QStringLiteral("pageFilesBytes"), book.listing.ownBytes},
                            {QStringLiteral("pdf"), pdf},
                            {QStringLiteral("problems"), problems}};
    }
    // toJson with no format argument writes indented JSON.
    return QJsonDocument(QJsonObject{{QStringLiteral("dataFolder"), dataFolder}, {QStringLiteral("books"), list}}).toJson();
}
