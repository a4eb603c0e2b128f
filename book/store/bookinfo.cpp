#include "bookinfo.h"

#include "bookidentity.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

namespace {

const QString TitleKey = QStringLiteral("title");
const QString AddressKey = QStringLiteral("address");
const QString PagesKey = QStringLiteral("pages");
const QString PdfKey = QStringLiteral("pdf");

// A page count: a whole number, or decimal text of one; -1 for anything else.
qint64 countOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return d == std::trunc(d) && std::fabs(d) < 9e15 ? qint64(d) : -1;
    }
    bool ok = false;
    const qint64 count = value.toString().trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

// The record's members, as book.json keeps them and the viewer's record tells them. A page
// count a book cannot have is not known.
BookInfo fromJson(const QJsonObject &record)
{
    BookInfo info{record.value(TitleKey).toString(), record.value(AddressKey).toString()};
    const qint64 pages = countOf(record.value(PagesKey));
    info.totalPages = pages > 0 && pages <= MaxBookPages ? int(pages) : 0;
    info.pdf = record.value(PdfKey).toString();
    return info;
}

// The record in file as a JSON object; none when there is no file or it is no JSON object.
std::optional<QJsonObject> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool writeRecord(const QString &path, const QJsonObject &record)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(record).toJson());
    return file.commit();
}

} // namespace

QString BookInfoPath(const QString &pageFolder)
{
    return QDir(pageFolder).filePath(QStringLiteral("book.json"));
}

bool SaveBookInfo(const QString &pageFolder, const BookInfo &info)
{
    const QString path = BookInfoPath(pageFolder);
    QJsonObject record = readRecord(path).value_or(QJsonObject());
    record.insert(TitleKey, info.title);
    record.insert(AddressKey, info.address);
    if (info.totalPages > 0 && info.totalPages <= MaxBookPages)
        record.insert(PagesKey, info.totalPages);
    if (!info.pdf.isEmpty())
        record.insert(PdfKey, info.pdf);
    return writeRecord(path, record);
}

bool RecordBookPdf(const QString &pageFolder, const QString &pdfPath)
{
    const QString path = BookInfoPath(pageFolder);
    std::optional<QJsonObject> record = readRecord(path);
    if (!record)
        return false;
    if (record->value(PdfKey).toString() == pdfPath)
        return true;
    record->insert(PdfKey, pdfPath);
    return writeRecord(path, *record);
}

std::optional<BookInfo> LoadBookInfo(const QString &pageFolder)
{
    const std::optional<QJsonObject> record = readRecord(BookInfoPath(pageFolder));
    if (!record)
        return std::nullopt;
    return fromJson(*record);
}

ViewerBook ReadViewerBook(const QString &json)
{
    const QJsonObject record = QJsonDocument::fromJson(json.toUtf8()).object();
    ViewerBook book;
    // Only what the viewer can know: where a PDF went is the program's own to record.
    book.info = BookInfo{record.value(TitleKey).toString(), record.value(AddressKey).toString()};
    book.totalPages = countOf(record.value(QStringLiteral("totalSeq")));
    return book;
}
