#pragma once

#include "storedbook.h"

#include <QString>

// What can be done with a stored book from the Books list.
enum class BookAction { Resume, Queue, Rebuild, OpenPdf, ShowFolder, RemovePages };

// What the window is doing that an action on a book must not cross.
struct ShelfBusy
{
    bool runUnderWay = false;   // a download runs, or a queued book is being opened for one
    QString runFolder;          // the folder of the book it downloads; empty when none is known
    QString buildFolder;        // the book whose PDF the window builds (a run's or Rebuild)
    QString listBuildFolder;    // the book whose PDF the Books list builds
};

// Why the action cannot be done on the book now, as the button says it; empty when it can.
QString BookActionBlock(BookAction action, const StoredBook &book, const ShelfBusy &busy);

// The action's caption.
QString BookActionCaption(BookAction action);
