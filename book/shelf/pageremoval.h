#pragma once

#include "storedbook.h"

#include <QString>

// What Remove pages did to a book.
struct PageRemoval
{
    bool done = false;
    bool wholeFolder = false; // the folder went with its record: nothing of the book is left
    int entries = 0;          // page files, subfolders and leftovers moved
    QString error;            // why nothing was moved
};

// Moves a book's page files, its subfolders and the files left half-written in its folder to
// the desktop's trash, as one item named after the book; its record stays, so the book stays
// listed with its PDF. A book without a PDF and without files not of its own goes whole, folder
// and record. Nothing outside the book's folder is touched, and files not of the book stay
// where they are. Either everything goes or, when something cannot be moved, nothing does.
PageRemoval RemoveBookPages(const StoredBook &book);

// The name of the folder a book's pages go to the trash in: "<folder> pages", cut to what a
// file system takes.
QString RemovedPagesFolderName(const QString &folderName);
