/*
 * Cuts a viewer page's title at its earliest separator, falling back to the book id.
 */
#include "booktitle.h"

QString BookTitleFromPageTitle(const QString &pageTitle, const QString &bookId)
{
    qsizetype end = pageTitle.size();
    // The earlier separator wins: "X | Y - Z" gives "X".
    for (const QLatin1String separator : {QLatin1String(" - "), QLatin1String(" | ")}) {
        const qsizetype at = pageTitle.indexOf(separator);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString title = pageTitle.left(end).trimmed();
    return title.isEmpty() ? bookId : title;
}
