#pragma once

#include "storedbook.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The stored books for a terminal: a table with a row per book (ID, TITLE, STORED as
// "stored/total", MISSING pages, PDF path, and a NOTE on what is wrong), its columns as wide as
// their widest cell up to a limit; "?" for a count not known, "-" for no PDF.
QString ShelfTable(const QList<StoredBook> &books);

// The same as JSON, for scripts: {"dataFolder": ..., "books": [{"id", "title", "folder",
// "address", "pagesStored", "pageCount", "complete", "missingPages", "unreadablePages",
// "pageFilesBytes", "pdf": {"path", "modified", "bytes", "searchable"}, "problems"}]}, with null
// for what is not known.
QByteArray ShelfJson(const QList<StoredBook> &books, const QString &dataFolder);
