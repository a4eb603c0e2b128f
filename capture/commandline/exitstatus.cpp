/*
 * Turns how each book's run ended into a BookOutcome, then folds a run's book outcomes into one
 * process exit status. BookOutcomeOf is applied to each book, and RunExitStatus takes the list of
 * results, with a stop by a signal overriding all of them.
 */
#include "exitstatus.h"

#include "runevents.h"

BookOutcome BookOutcomeOf(const RunOutcome &outcome)
{
    switch (outcome.kind) {
    case RunOutcome::Complete:
        return BookOutcome::Complete;
    case RunOutcome::NoPages:
        return BookOutcome::NotOpened;
    case RunOutcome::LeftBook:
        // Leaving the book counts as pages missing only if this run stored a page; otherwise
        // nothing was captured, so it counts as not opened.
        return outcome.pagesStored ? BookOutcome::PagesMissing : BookOutcome::NotOpened;
    case RunOutcome::Failed:
        // A failure that was not a write failure still leaves the stored pages, so it counts as
        // pages missing.
        return outcome.writeFailed ? BookOutcome::WriteFailed : BookOutcome::PagesMissing;
    case RunOutcome::PagesMissing:
    case RunOutcome::Stopped:
        break;
    }
    // PagesMissing and Stopped reach this line through the break.
    return BookOutcome::PagesMissing;
}

int RunExitStatus(const QList<BookOutcome> &outcomes, int stopSignal)
{
    // For example, SIGINT (2) gives 128 + 2 = 130.
    if (stopSignal > 0)
        return ExitStatus::SignalBase + stopSignal;
    int status = ExitStatus::Complete;
    for (const BookOutcome outcome : outcomes) {
        switch (outcome) {
        case BookOutcome::Complete:
            break;
        case BookOutcome::PagesMissing:
            // The rank is WriteFailed over NotOpened over PagesMissing over Complete, so
            // PagesMissing never replaces a worse status. For example, {PagesMissing, NotOpened}
            // gives 3.
            if (status == ExitStatus::Complete)
                status = ExitStatus::PagesMissing;
            break;
        case BookOutcome::NotOpened:
            if (status != ExitStatus::WriteFailed)
                status = ExitStatus::NotOpened;
            break;
        case BookOutcome::WriteFailed:
            status = ExitStatus::WriteFailed;
            break;
        }
    }
    return status;
}
