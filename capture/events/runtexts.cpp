/*
 * Builds the sentences that tell a run's events to the user. Each function reads only the fields
 * of the event it is given, so every writer that shows these events can share them. The page lists
 * and waits are formatted by PageListText and WaitText.
 */
#include "runtexts.h"

#include "sitefault.h"

QString PageListText(const QList<int> &pages)
{
    QString text;
    // Puts a space before every page: {3, 7} gives " 3 7", and an empty list gives an empty text.
    for (int page : pages)
        text += QLatin1Char(' ') + QString::number(page);
    return text;
}

QString StoredAlreadyText(const RunEvents::StoredAlready &event)
{
    // One page reads in the singular: from 5 to 5 gives "Page 5 is stored already". From 1 to 4
    // with goingOnAt 5 gives "Pages 1-4 are stored already: going on at page 5".
    const QString stored = event.from == event.to
                               ? QStringLiteral("Page %1 is stored already").arg(event.from)
                               : QStringLiteral("Pages %1-%2 are stored already").arg(event.from).arg(event.to);
    return event.goingOnAt > 0 ? stored + QStringLiteral(": going on at page %1").arg(event.goingOnAt) : stored;
}

QString WaitingForSiteText(const RunEvents::WaitingForSite &event)
{
    // The two-argument arg fills %2 and %3 in one pass, so a "%3" inside the site's reason is not
    // replaced as well.
    return QStringLiteral("Page %1 did not load (%2): trying again in %3").arg(event.page).arg(event.why, WaitText(event.wait));
}

QString PageGivenUpText(const RunEvents::PageGivenUp &event)
{
    // Page 0 stands for the page on display.
    const QString page = event.page > 0 ? QStringLiteral("Page %1").arg(event.page) : QStringLiteral("The page on display");
    switch (event.cause) {
    case GiveUpCause::Damaged:
        return page + QStringLiteral(" is damaged as the site sends it: given up");
    case GiveUpCause::Refused:
        return page + QStringLiteral(" did not load (%1): given up").arg(event.why);
    case GiveUpCause::Failed:
    case GiveUpCause::Unusable:
    case GiveUpCause::ProcessEnded:
        break;
    }
    // Failed, Unusable and ProcessEnded give this general sentence, and so does any cause value
    // not listed.
    return page + QStringLiteral(" could not be captured");
}

QString PageProcessEndedText(const RunEvents::PageProcessEnded &event)
{
    const QString what = event.hung ? QStringLiteral("The browser's page process stopped answering")
                                    : QStringLiteral("The browser's page process ended (%1)").arg(event.how);
    // When the page is not reloaded, the text ends after what happened to the process.
    if (!event.reloading)
        return what;
    return what + (event.page > 0 ? QStringLiteral(": loading page %1 again").arg(event.page) : QStringLiteral(": loading the page again"));
}

QString PageUnusableText(const RunEvents::PageUnusable &event)
{
    return QStringLiteral("The page image is not usable: %1").arg(event.reason);
}

QString ViewerStuckText()
{
    return QStringLiteral("The viewer does not move on to another page");
}

QString SecondPassText(const RunEvents::SecondPass &event)
{
    return QStringLiteral("Trying once more the pages that could not be captured:") + PageListText(event.pages);
}

QString StillMissingText(const RunEvents::StillMissing &event)
{
    return QStringLiteral("Still missing:") + PageListText(event.pages);
}

QString BookRecordUnsavedText(const RunEvents::BookRecordUnsaved &event)
{
    return QStringLiteral("Cannot write file \"%1\": a later Rebuild will not know the book's title").arg(event.path);
}

QString LeftBookHint()
{
    return QStringLiteral("To go on, sign in if the site asks, open the book and press Download: it goes on at the first "
                          "page not stored");
}

QString BuildRefusedText()
{
    return QStringLiteral("A pdf file is being built already, wait....");
}

QString BuildEndedText(const RunEvents::BuildEnded &event)
{
    using NoBuild = RunEvents::BuildEnded::NoBuild;
    const BookBuildOutcome &outcome = event.outcome;
    switch (outcome.kind) {
    case BookBuildOutcome::Written:
        // Pages whose text could not be read are in the PDF, as images only.
        if (outcome.result.imageOnly.isEmpty())
            return {};
        // Only the first text failure is given as the reason. value(0) gives an empty text when
        // the list is empty.
        return QStringLiteral("no text recognised on pages") + outcome.result.imageOnly + QStringLiteral(": ")
               + outcome.result.textFailures.value(0);
    case BookBuildOutcome::NoPages:
        switch (event.noBuild) {
        case NoBuild::CountUnknown:
            return QStringLiteral("The book's page count is not known: no pdf file written");
        case NoBuild::CountTooLarge:
            return QString::asprintf("Total pages %d is more than a book has: no pdf file written", event.totalPages);
        case NoBuild::None:
            break;
        }
        // None, or any other value, means no page was stored.
        return QStringLiteral("No page of the book is stored: no pdf file written");
    case BookBuildOutcome::Failed:
    case BookBuildOutcome::Cancelled:
        return {};
    }
    // Reached only for a kind that none of the cases above lists.
    return {};
}
