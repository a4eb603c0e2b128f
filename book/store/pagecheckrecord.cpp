/*
 * Keeps a one-line JSON check record per page file in a "checks" subfolder beside it, holding a
 * format number, the byte count and a CRC-32 of the bytes. WritePageCheckRecord stores it and
 * PageCheckRecordMatches compares fresh bytes against it. Both find the file through
 * PageCheckRecordPath.
 */
#include "pagecheckrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <libdeflate.h>

namespace {

constexpr int FormatVersion = 1;
// A record is a line of JSON; a larger file is none.
constexpr qint64 MaxRecordSize = 4096;

QString hexOf(quint32 crc)
{
    // Eight lowercase hex digits, zero-padded: 0x1a2b reads "00001a2b".
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

} // namespace

QString PageCheckRecordPath(const QString &pageFile)
{
    const QFileInfo info(pageFile);
    // "pages/0003.jpg" gives "pages/checks/0003.check"; completeBaseName drops only the last
    // suffix.
    return info.dir().filePath(QStringLiteral("checks/") + info.completeBaseName() + QStringLiteral(".check"));
}

quint32 PageChecksum(const QByteArray &bytes)
{
    // A start value of 0 begins a fresh CRC-32.
    return libdeflate_crc32(0, bytes.constData(), std::size_t(bytes.size()));
}

bool WritePageCheckRecord(const QString &pageFile, const QByteArray &bytes)
{
    const QString path = PageCheckRecordPath(pageFile);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QJsonObject record{{QStringLiteral("format"), FormatVersion},
                             {QStringLiteral("size"), qint64(bytes.size())},
                             {QStringLiteral("crc32"), hexOf(PageChecksum(bytes))}};
    QSaveFile file(path);
    // QSaveFile replaces the record only on commit, so a failed write leaves any earlier record as
    // it was.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) > 0
           && file.commit();
}

bool PageCheckRecordMatches(const QString &pageFile, const QByteArray &bytes)
{
    QFile file(PageCheckRecordPath(pageFile));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRecordSize)
        return false;
    // A missing or unparsable record gives an empty object, whose format reads 0 and never
    // matches.
    const QJsonObject record = QJsonDocument::fromJson(file.read(MaxRecordSize)).object();
    // The size first: a file of another size needs no checksum to tell.
    return record.value(QStringLiteral("format")).toInt() == FormatVersion
           && record.value(QStringLiteral("size")).toInteger(-1) == bytes.size()
           && record.value(QStringLiteral("crc32")).toString() == hexOf(PageChecksum(bytes));
}
