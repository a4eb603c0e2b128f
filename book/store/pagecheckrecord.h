#pragma once

#include <QByteArray>
#include <QString>

// What proves a page file unchanged since it was read whole (the check before storing, or a
// build that had to read it whole): the file's size and CRC-32, kept beside it in
// <page folder>/checks/<page name>.check (0001.jpg -> checks/0001.check), a small JSON record
// written after the page file. A page whose record matches its bytes is read by the build as
// far as it builds it; one without a record (stored by an earlier version), with a record of
// other bytes (a file replaced or damaged since) or with a record that cannot be read is read
// whole again. The record is about the file's bytes, whatever kind of image they hold.

// Where the record of a page file lives.
QString PageCheckRecordPath(const QString &pageFile);

// Records bytes, which were read whole, as the page file's (replacing the record
// atomically). False when it could not be written: the page is then read whole by the build.
bool WritePageCheckRecord(const QString &pageFile, const QByteArray &bytes);

// Whether the page file's record says these bytes are the ones read whole.
bool PageCheckRecordMatches(const QString &pageFile, const QByteArray &bytes);

// The CRC-32 of bytes, as the record keeps it.
quint32 PageChecksum(const QByteArray &bytes);
