/*
 * Gives each Books-list action its button caption and decides, for one stored book and what the
 * window is busy with, why the action cannot be done now. BookActionBlock checks the busy state
 * first, so a book whose pages are being captured or whose PDF is being built blocks every action.
 * Only after that does it apply the action's own rule. An empty result means the action may go
 * ahead.
 */
#include "bookactions.h"

QString BookActionCaption(BookAction action)
{
    switch (action) {
    case BookAction::Resume:
        return QStringLiteral("Resume");
    case BookAction::Queue:
        return QStringLiteral("Add to queue");
    case BookAction::Rebuild:
        return QStringLiteral("Rebuild");
    case BookAction::OpenPdf:
        return QStringLiteral("Open PDF");
    case BookAction::ShowFolder:
        return QStringLiteral("Show folder");
    case BookAction::RemovePages:
        return QStringLiteral("Remove pages");
    }
    // Reached only for a value outside the enum's listed cases, which gives an empty caption.
    return {};
}

QString BookActionBlock(BookAction action, const StoredBook &book, const ShelfBusy &busy)
{
    // Nothing is done to a book while its pages are captured or its PDF is built.
    if (busy.runUnderWay && busy.runFolder == book.folderName)
        return QStringLiteral("This book is being downloaded: wait until its download ends, or Stop it");
    // A book whose PDF is being built, by either the window or the Books list, is blocked for
    // every action.
    if (busy.buildFolder == book.folderName || busy.listBuildFolder == book.folderName)
        return QStringLiteral("This book's PDF is being built: wait until the build ends");
    const bool addressKnown = !book.address.isEmpty();
    switch (action) {
    case BookAction::Resume:
        if (!addressKnown)
            return QStringLiteral("Its address is not known (its book record is missing or damaged): open the book "
                                  "on the site and press Download");
        // Resume is refused while any run is under way, not only a run of this book; Queue has no
        // such rule, so adding to the queue is the way past a busy download.
        if (busy.runUnderWay)
            return QStringLiteral("Another book is being downloaded: wait until it ends, or add this one to the queue");
        return {};
    case BookAction::Queue:
        if (!addressKnown)
            return QStringLiteral("Its address is not known (its book record is missing or damaged)");
        return {};
    case BookAction::Rebuild:
        if (book.storedPages() == 0)
            return QStringLiteral("No page of it is stored");
        // Only one list build runs at a time: a list build of another book blocks Rebuild, while a
        // window build of another book does not.
        if (!busy.listBuildFolder.isEmpty())
            return QStringLiteral("Another book's PDF is being built from this list: wait until it ends");
        return {};
    case BookAction::OpenPdf:
        if (!book.pdf)
            return QStringLiteral("It has no PDF yet: Rebuild makes one from its pages");
        return {};
    case BookAction::ShowFolder:
        return {};
    case BookAction::RemovePages:
        // While only the file names are known, the counts below are not final, so removal waits.
        if (book.listing.namesOnly)
            return QStringLiteral("Its files are still being counted");
        // Without page files there is nothing to remove, but for a folder that would go whole.
        if (book.listing.ownFiles == 0 && (book.pdf || !book.listing.foreign.isEmpty()))
            return QStringLiteral("It has no page files");
        return {};
    }
    return {};
}
