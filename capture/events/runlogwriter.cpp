/*
 * Tells each RunEvent in the window through a visitor that std::visit dispatches on the event's
 * type: lines in the activity log, progress-bar signals, and notices. Many handlers add a message
 * and then a fresh working or page line. Later events rewrite that last line with setLastLine, so
 * progress moves in place and the message above stays. Every event kind needs an operator() in
 * Visitor, or the std::visit call does not compile.
 */
#include "runlogwriter.h"

#include "activitylog.h"
#include "bookidentity.h"
#include "pdfassembly.h"
#include "runtexts.h"
#include "sitefault.h"

namespace {
// The line a run's progress rewrites until a page is stored.
const QString WorkingLine = QStringLiteral("downloading ....");
// The line that build progress rewrites with "pdf page N".
const QString BuildLine = QStringLiteral("Build pdf file, wait....");

QString pageLine(int page, int totalPages)
{
    return QString::asprintf("Save page %d / %d ...", page, totalPages);
}
} // namespace

// Calls the writer's signals through w. log is declared after w, so its default initializer can
// already read w.m_log.
struct RunLogWriter::Visitor
{
    RunLogWriter &w;
    ActivityLogSink &log = w.m_log;

    void progress(const RunProgress &p, const QString &text) const
    {
        // The maximum is at least 1, so a run with 0 pages to capture still gives the bar a
        // non-zero range.
        emit w.Progress(p.PagesStored(), qMax(1, p.PagesToCapture()), text);
    }

    void operator()(const RunEvents::Started &) const { log.clearLines(WorkingLine); }
    void operator()(const RunEvents::BookRecordUnsaved &e) const
    {
        // Above the run's first line, which its progress rewrites.
        log.setLastLine(BookRecordUnsavedText(e));
        log.addLine(WorkingLine);
    }
    void operator()(const RunEvents::StoredAlready &e) const
    {
        log.addLine(StoredAlreadyText(e));
        log.addLine(WorkingLine);
    }
    void operator()(const RunEvents::Progressed &e) const { progress(e.progress, RunProgressText(e.progress)); }
    void operator()(const RunEvents::PageStored &e) const
    {
        // Once per run for each way pages came, above the progress line.
        if (!e.newWayLines.isEmpty()) {
            // The first line replaces the working line and the rest are added after it. The page
            // line comes last, so the next event can rewrite it.
            log.setLastLine(e.newWayLines.first());
            for (const QString &line : e.newWayLines.mid(1))
                log.addLine(line);
            log.addLine(pageLine(e.page, e.totalPages));
        } else {
            log.setLastLine(pageLine(e.page, e.totalPages));
        }
        // The same page stored again (counted false) leaves the bar where it is.
        if (e.counted)
            progress(e.progress, RunProgressText(e.progress));
    }
    void operator()(const RunEvents::PageUnusable &e) const { log.addLine(PageUnusableText(e)); }
    void operator()(const RunEvents::WaitingForSite &e) const
    {
        log.addLine(WaitingForSiteText(e));
        // This gives the countdown a line of its own to rewrite.
        log.addLine(QStringLiteral("Waiting for the site ..."));
    }
    void operator()(const RunEvents::WaitCountdown &e) const
    {
        const QString text = QStringLiteral("Waiting for the site: page %1 again in %2").arg(e.page).arg(WaitText(e.left));
        // Each tick rewrites the waiting line and shows the same text on the bar.
        log.setLastLine(text);
        progress(e.progress, text);
    }
    void operator()(const RunEvents::PageGivenUp &e) const
    {
        log.addLine(PageGivenUpText(e));
        // A line of its own for the progress that follows, so the one above stays.
        log.addLine(pageLine(e.lastStored, e.totalPages));
    }
    void operator()(const RunEvents::PageProcessEnded &e) const
    {
        log.addLine(PageProcessEndedText(e));
        log.addLine(WorkingLine); // the line the page's loading rewrites
    }
    void operator()(const RunEvents::LoadingPage &e) const
    {
        // Rewrites the current progress line, which is the working line or the last page line.
        log.setLastLine(QString::asprintf("Loading page %d / %d ...", e.page, e.totalPages));
    }
    void operator()(const RunEvents::ViewerStuck &) const { log.addLine(ViewerStuckText()); }
    void operator()(const RunEvents::SecondPass &e) const
    {
        log.addLine(SecondPassText(e));
        log.addLine(WorkingLine);
    }
    void operator()(const RunEvents::StillMissing &e) const { log.addLine(StillMissingText(e)); }
    void operator()(const RunEvents::Ended &e) const
    {
        log.addLine(QStringLiteral("download end."));
        // Only Stopped and LeftBook add a line after "download end.". The other kinds add nothing
        // here.
        switch (e.outcome.kind) {
        case RunOutcome::Stopped:
            log.addLine(QStringLiteral("user abort"));
            break;
        case RunOutcome::LeftBook:
            log.addLine(e.outcome.reason);
            // The sign-in hint is added only when the viewer went to no book at all.
            if (e.viewerLeft)
                log.addLine(LeftBookHint());
            break;
        case RunOutcome::Complete:
        case RunOutcome::PagesMissing:
        case RunOutcome::NoPages:
        case RunOutcome::Failed:
            break;
        }
    }
    void operator()(const RunEvents::BuildStarted &) const { log.addLine(BuildLine); }
    void operator()(const RunEvents::BuildProgress &e) const
    {
        log.setLastLine(QString::asprintf("pdf page %d", e.page));
        // The bar shows build pages done out of the book's total.
        emit w.Progress(e.page, e.totalPages, QStringLiteral("pdf page %1 / %2").arg(e.page).arg(e.totalPages));
    }
    void operator()(const RunEvents::BuildRefused &e) const
    {
        log.addLine(BuildRefusedText());
        // The running build rewrites the last line with its progress: give it its own.
        log.addLine(e.page > 0 ? QString::asprintf("pdf page %d", e.page) : BuildLine);
    }
    void operator()(const RunEvents::BuildEnded &e) const
    {
        const BookBuildOutcome &outcome = e.outcome;
        const QString told = BuildEndedText(e);
        switch (outcome.kind) {
        case BookBuildOutcome::Written:
            // A written PDF logs its missing pages, its notes, any text about image-only pages and
            // its path, in that order.
            if (!outcome.result.missing.isEmpty())
                log.addLine(QStringLiteral("missing pages ") + MissingPagesText(outcome.result));
            for (const QString &note : outcome.result.notes)
                log.addLine(note);
            if (!told.isEmpty())
                log.addLine(told);
            log.addLine(QStringLiteral("save pdf file ") + outcome.path);
            // The notice lists missing pages only for a run's closing build. A Rebuild's notice
            // shows the path alone.
            emit w.Notice(QStringLiteral("PDF saved"), outcome.result.missing.isEmpty() || !e.ofRun
                                                           ? outcome.path
                                                           : outcome.path + QStringLiteral("\nmissing pages") + outcome.result.missing);
            return;
        case BookBuildOutcome::NoPages:
            log.addLine(told);
            // A Rebuild with no pages is only logged, while a run's closing build also raises a
            // notice.
            if (e.ofRun)
                emit w.Notice(QStringLiteral("Download ended"), QStringLiteral("No page of the book is stored: no pdf file written"));
            return;
        case BookBuildOutcome::Failed:
            // A failed build is told only by a notice. It adds no log line here.
            emit w.Notice(QStringLiteral("The pdf file could not be built"), outcome.error);
            return;
        case BookBuildOutcome::Cancelled:
            return;
        }
    }
    void operator()(const RunEvents::Idle &) const { emit w.ProgressEnded(); }
    void operator()(const RunEvents::BookPageLoaded &e) const
    {
        // An empty text is passed to clearLines here, where a run start passes the working line.
        log.clearLines(QString());
        // The page that ended the last run is often the next book: say why it ended still.
        if (!e.leftBookLine.isEmpty())
            log.addLine(e.leftBookLine);
        log.addLine(QStringLiteral("Ready to download"));
    }
    void operator()(const RunEvents::BookRefused &e) const
    {
        log.clearLines(QString());
        log.addLine(e.reason);
    }
    void operator()(const RunEvents::BookIdentified &e) const { log.addLine(e.bookId); }
    void operator()(const RunEvents::PageCountRead &e) const
    {
        // A count above MaxBookPages is logged as refused. A count of -1 (no count) logs nothing.
        if (e.count > MaxBookPages)
            log.addLine(QStringLiteral("Total pages %1 is more than a book has: not taken").arg(e.count));
        else if (e.count >= 0)
            log.addLine(QString::asprintf("Total pages %d", int(e.count)));
    }
    void operator()(const RunEvents::ViewerLine &e) const { log.addLine(e.text); }
};

RunLogWriter::RunLogWriter(ActivityLogSink &log, QObject *parent) : QObject(parent), m_log(log) {}

void RunLogWriter::Write(const RunEvent &event)
{
    // Each event is handled at once and nothing is kept between calls.
    std::visit(Visitor{*this}, event);
}
