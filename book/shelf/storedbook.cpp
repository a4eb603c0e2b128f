/*
 * Derives what the shelf list shows of a stored book from its record's page count and its folder
 * listing: pages stored, pages missing, where to resume, and problem lines. A known totalPages
 * caps every count. With no count, the listing alone sets how far the book reaches.
 */
#include "storedbook.h"

#include <QLocale>

namespace {

// At most this many names of foreign files are told; the rest are counted.
constexpr int ForeignNamesTold = 3;

} // namespace

// With a known count, page files past it are not counted: runs 1-5 and 8-12 with totalPages 10
// give 5 + 3 = 8. The loop stops at the first run that starts after the count.
int StoredBook::storedPages() const
{
    if (totalPages <= 0)
        return listing.pages.count();
    int stored = 0;
    for (const PageRuns::Run &run : listing.pages.runs()) {
        if (run.first > totalPages)
            break;
        stored += std::min(run.last, totalPages) - run.first + 1;
    }
    return stored;
}

int StoredBook::lastPage() const
{
    if (totalPages > 0)
        return totalPages;
    // An unreadable page file still marks how far the book reaches: stored pages up to 40 and a
    // last unreadable entry at 42 give 42, so pages 41 and 42 count as missing.
    const int unreadable = listing.unreadable.isEmpty() ? 0 : listing.unreadable.constLast().page;
    return std::max(listing.pages.last(), unreadable);
}

PageRuns StoredBook::missingPages() const
{
    return listing.pages.missingUpTo(lastPage());
}

// A count of 0 means unknown, so such a book is never complete, however many pages it has.
bool StoredBook::complete() const
{
    return totalPages > 0 && storedPages() == totalPages;
}

int StoredBook::firstPageNotStored() const
{
    if (complete())
        return 0;
    const PageRuns missing = missingPages();
    if (!missing.isEmpty())
        return missing.first();
    // Every page up to the last stored is there, and the count is not known: the next one.
    return listing.pages.last() + 1;
}

QStringList StoredBook::problems() const
{
    QStringList lines;
    switch (record) {
    case Record::Kept:
        break;
    case Record::Missing:
        lines << QStringLiteral("no book record (book.json)");
        break;
    case Record::Damaged:
        lines << QStringLiteral("its book record (book.json) is damaged");
        break;
    case Record::OtherBook:
        lines << QStringLiteral("its book record (book.json) names another book");
        break;
    }
    if (!listing.error.isEmpty())
        lines << QStringLiteral("its folder cannot be read: %1").arg(listing.error);
    // One unreadable page is told with its reason; several are told by their count, their pages as
    // runs, and the first one's reason.
    if (listing.unreadable.size() == 1) {
        const UnreadablePage &page = listing.unreadable.constFirst();
        lines << QStringLiteral("page %1 cannot be read: %2").arg(page.page).arg(page.reason);
    } else if (listing.unreadable.size() > 1) {
        QList<int> pages;
        for (const UnreadablePage &page : listing.unreadable)
            pages << page.page;
        const UnreadablePage &first = listing.unreadable.constFirst();
        lines << QStringLiteral("%1 page files cannot be read: %2 (page %3: %4)")
                     .arg(listing.unreadable.size())
                     .arg(PageRuns::FromPages(pages).text(60))
                     .arg(first.page)
                     .arg(first.reason);
    }
    if (!listing.foreign.isEmpty()) {
        // Five foreign files read as the first three names and "2 more".
        QStringList names = listing.foreign.mid(0, ForeignNamesTold);
        if (listing.foreign.size() > ForeignNamesTold)
            names << QStringLiteral("%1 more").arg(listing.foreign.size() - ForeignNamesTold);
        lines << QStringLiteral("files not of the book: %1").arg(names.join(QStringLiteral(", ")));
    }
    // Told only when the folder was read and holds no page file, readable or not.
    if (listing.error.isEmpty() && listing.pages.isEmpty() && listing.unreadable.isEmpty())
        lines << QStringLiteral("no page stored");
    return lines;
}

QString StoredPagesText(const StoredBook &book)
{
    return QStringLiteral("%1 / %2").arg(book.storedPages()).arg(book.totalPages > 0 ? QString::number(book.totalPages)
                                                                                      : QStringLiteral("?"));
}

QString RoomText(qint64 bytes)
{
    // The C locale keeps the decimal point a "." whatever the user's locale; one decimal, in
    // powers of 1000.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
