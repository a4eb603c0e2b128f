#pragma once

#include "storedbook.h"

#include <QString>

// How far a book's folder is looked at.
enum class FolderLook {
    Full,  // every file's size, and each page file's first bytes
    Names, // the names alone: page files are taken as readable, the room is not known
};

// Lists a book's folder: its page files by name, each checked by the first bytes of its file
// (a PNG or a JPEG of at least a page file's size: no image is read beyond that), its subfolders
// and leftovers as the book's own room, and anything else as foreign. Nothing is changed, and
// links are never followed. Safe on any thread.
BookFolderListing ListBookFolder(const QString &folder, FolderLook look = FolderLook::Full);

// The page number a file name gives ("0007.jpg": 7), as the program names page files; 0 for
// any other name.
int PageOfFileName(const QString &name);

// The entries of a book's folder that are the book's own besides its record, by name: page
// files, subfolders and files left half-written; those not of the book go to *foreign.
QStringList BookOwnEntries(const QString &folder, QStringList *foreign = nullptr);
