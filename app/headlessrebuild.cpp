/*
 * Rebuilds the PDF of each stored book named on the command line, with no window and no browser.
 * The shelf is scanned once through its cache. Each id is then matched to a stored book, and a
 * book that is missing or has no stored page is reported and skipped. Otherwise a TBookBuilds
 * rebuild runs inside a local QEventLoop, which its completion callback quits. A stop signal
 * cancels the build under way, and the loop over ids ends once that build reports back. The
 * outcome of each book feeds RunExitStatus together with the signal number.
 */
#include "headlessrebuild.h"

#include "bookbuilds.h"
#include "bookidentity.h"
#include "buildchoices.h"
#include "exitstatus.h"
#include "apperror.h"
#include "ocrmodels.h"
#include "shelfcache.h"
#include "shelfscan.h"
#include "stopsignals.h"
#include "terminalstatusline.h"
#include "terminalwriter.h"
#include "textsetting.h"
#include "vbooks.h"

#include <QEventLoop>
#include <cstdio>

namespace {

void printTo(FILE *stream, const QString &text)
{
    // The newline is added before conversion to the local 8-bit encoding, and the flush makes each
    // line appear at once, even when the stream is a pipe.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The stored book an id names: by its id, else by its folder's name.
const StoredBook *findBook(const QList<StoredBook> &books, const QString &id)
{
    // BookFolderName can throw AppError for an id it cannot map. The error is dropped, so such an
    // id can still match a book by its id or by a folder named exactly like it.
    QString folder;
    try {
        folder = BookFolderName(id);
    } catch (const AppError &) {
    }
    // Exact id matches are tried on every book first, so a book whose id equals the argument wins
    // over another book whose folder merely has that name.
    for (const StoredBook &book : books) {
        if (book.id == id)
            return &book;
    }
    for (const StoredBook &book : books) {
        if (book.folderName == id || book.folderName == folder)
            return &book;
    }
    // The pointer points into the caller's list and stays valid only while that list lives.
    return nullptr;
}

// Builds an entry carrying only the book id, so that writer.BookEnded can report a rebuilt book
// the same way a queued download is reported.
QueueEntry entryOf(const QString &id)
{
    QueueEntry entry;
    entry.bookId = id;
    return entry;
}

} // namespace

int RebuildWithoutWindow(const DownloadOptions &options)
{
    // The settings are copied so the text-layer choice can override ocrLanguage without touching
    // the options. AsWindow takes the language saved by the window among those installed, None
    // clears it, and any other value keeps options.run.ocrLanguage.
    RunSettings settings = options.run;
    if (options.text == DownloadOptions::TextLayer::AsWindow)
        settings.ocrLanguage = SavedTextLanguage(InstalledOcrLanguages());
    else if (options.text == DownloadOptions::TextLayer::None)
        settings.ocrLanguage.clear();

    TerminalWriter writer([](const QString &line) { printTo(stderr, line); }, [](const QString &line) { printTo(stdout, line); });
    // Can be null, which is why it is tested before clear at the end.
    const std::unique_ptr<TerminalStatusLine> status = StatusLineOnStandardError();
    writer.ShowProgressIn(status.get());

    ShelfCache cache;
    const ShelfFolders folders = AppShelfFolders();
    // The cache is only loaded and read by ScanShelf here; it is never saved.
    cache.load(ShelfCache::DefaultFile(), folders.workFolder);
    const QList<StoredBook> books = ScanShelf(folders, cache);

    StopSignals stops;
    // Stays 0 until a signal arrives during a build. A nonzero value ends the loop over ids and is
    // handed to RunExitStatus.
    int stopSignal = 0;
    QList<BookOutcome> outcomes;
    for (const QString &id : options.bookIds) {
        if (stopSignal)
            break;
        // Returns nullptr when neither an id nor a folder name matches.
        const StoredBook *book = findBook(books, id);
        if (!book) {
            writer.Line(QStringLiteral("%1: no book of that id is stored (--list shows the stored books)").arg(id));
            outcomes << BookOutcome::NotOpened;
            continue;
        }
        if (book->storedPages() == 0) {
            writer.Line(QStringLiteral("%1: no page of it is stored: no PDF written").arg(id));
            outcomes << BookOutcome::NotOpened;
            continue;
        }
        writer.SetBook(id);
        // Example: lastPage 300 and storedPages 280 give "ID: building the PDF of 300 pages from
        // its 280 stored pages".
        writer.Line(QStringLiteral("%1: building the PDF of %2 pages from its %3 stored pages")
                        .arg(id)
                        .arg(book->lastPage())
                        .arg(book->storedPages()));
        TePubobj pdf;
        pdf.id = book->id;
        pdf.dirid = book->folderName;
        TakeBuildChoices(pdf, settings);
        TBookBuilds builds(pdf);
        QObject::connect(&builds, &TBookBuilds::Event, [&writer](const RunEvent &event) { writer.Write(event); });
        // The local loop makes the asynchronous Rebuild blocking: exec returns only when the
        // completion callback calls quit. Meanwhile, build events and stop signals are delivered.
        QEventLoop loop;
        // Only the first signal counts. The lambda only cancels the builder; it does not quit the
        // loop, so the build must still reach its completion callback before exec returns.
        const QMetaObject::Connection stopping = QObject::connect(&stops, &StopSignals::stopRequested, [&](int number) {
            if (stopSignal)
                return;
            stopSignal = number;
            writer.Line(QStringLiteral("Stopped by signal %1: the earlier PDF is kept").arg(number));
            pdf.Builder.Cancel();
        });
        RunOutcome outcome;
        builds.Rebuild(book->lastPage(), [&](const BookBuildOutcome &built) {
            outcome = RunOutcomeOfBuild(built);
            loop.quit();
        });
        loop.exec();
        // The lambda captures pdf and loop, which are locals of this iteration, so it is
        // disconnected before they go out of scope.
        QObject::disconnect(stopping);
        // A stopped book adds no outcome; the signal alone decides the exit status.
        if (stopSignal)
            break;
        // Pages were stored but none could be read; this is reported as its own line rather than
        // through BookEnded.
        if (outcome.kind == RunOutcome::NoPages)
            writer.Line(QStringLiteral("%1: no page of it could be read: no PDF written").arg(id));
        else
            writer.BookEnded(entryOf(id), outcome);
        outcomes << BookOutcomeOf(outcome);
    }
    // Clears the in-place progress line so the terminal is not left showing it after the program
    // ends.
    if (status)
        status->clear();
    return RunExitStatus(outcomes, stopSignal);
}
