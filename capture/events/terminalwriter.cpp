/*
 * Turns each run event into terminal output: the Visitor chooses, for each kind of event, a line
 * of note, a new status line or nothing. Line sends a line to the status line's printLine, or to
 * the errors callback when there is no status line. m_book is set by SetBook or BookOpening and
 * goes before each line; m_build follows a PDF build's pace from BuildStarted through its
 * BuildProgress events. The calls for a whole book clear the status line before the book's last
 * line, and only books that got a PDF send its path to the output callback.
 */
#include "terminalwriter.h"

#include "runtexts.h"
#include "terminalstatusline.h"

// std::visit needs an overload for every alternative of RunEvent, so events with nothing to tell
// get empty bodies instead of being left out.
struct TerminalWriter::Visitor
{
    TerminalWriter &w;

    void operator()(const RunEvents::Started &) const {}
    void operator()(const RunEvents::BookRecordUnsaved &e) const { w.line(BookRecordUnsavedText(e)); }
    void operator()(const RunEvents::StoredAlready &e) const { w.line(StoredAlreadyText(e)); }
    // Without a status line, showProgress does nothing, so this event prints nothing then.
    void operator()(const RunEvents::Progressed &e) const { w.showProgress(ProgressLineText(w.m_book, QStringLiteral("pages"), e.progress)); }
    void operator()(const RunEvents::PageStored &e) const
    {
        // How the book's pages come, once each way, before the page's own line.
        for (const QString &way : e.newWayLines)
            w.line(QStringLiteral("%1: %2").arg(w.m_book, way));
        // When counted is false, only the lines about new ways are printed.
        if (!e.counted)
            return;
        if (w.m_status) {
            w.showProgress(ProgressLineText(w.m_book, QStringLiteral("pages"), e.progress));
            return;
        }
        // Without a status line, each counted page gets a line of its own; a total of 0 or less
        // shows as "?", as in "b.1: page 3 of ? (...)".
        w.line(QStringLiteral("%1: page %2 of %3 (%4)")
                   .arg(w.m_book)
                   .arg(e.page)
                   .arg(e.totalPages > 0 ? QString::number(e.totalPages) : QStringLiteral("?"), RunProgressText(e.progress)));
    }
    void operator()(const RunEvents::PageUnusable &e) const { w.line(PageUnusableText(e)); }
    void operator()(const RunEvents::WaitingForSite &e) const { w.line(WaitingForSiteText(e)); }
    void operator()(const RunEvents::WaitCountdown &e) const
    {
        w.showProgress(QStringLiteral("%1: %2 / %3 pages, page %4 again in %5")
                           .arg(w.m_book)
                           .arg(e.progress.PagesStored())
                           .arg(e.progress.PagesToCapture())
                           .arg(e.page)
                           .arg(WaitText(e.left)));
    }
    void operator()(const RunEvents::PageGivenUp &e) const { w.line(PageGivenUpText(e)); }
    void operator()(const RunEvents::PageProcessEnded &e) const { w.line(PageProcessEndedText(e)); }
    void operator()(const RunEvents::LoadingPage &) const {}
    void operator()(const RunEvents::ViewerStuck &) const { w.line(ViewerStuckText()); }
    void operator()(const RunEvents::SecondPass &e) const { w.line(SecondPassText(e)); }
    void operator()(const RunEvents::StillMissing &e) const { w.line(StillMissingText(e)); }
    void operator()(const RunEvents::Ended &) const {} // the book's own line says how it ended, and how to go on
    // Each build starts from a fresh RunProgress, so its pace is not mixed with the pace of the
    // pages before it.
    void operator()(const RunEvents::BuildStarted &) const { w.m_build = RunProgress(); }
    void operator()(const RunEvents::BuildProgress &e) const
    {
        // A build's pages are shown only on a status line; without one, the build tells nothing
        // until it ends.
        if (!w.m_status)
            return;
        // When the total differs from the one followed (the first event after BuildStarted), the
        // progress starts again with page - 1 counted, so the PageStored call below brings it to
        // page: for page 5 of 40 it counts 4, then 5.
        if (w.m_build.PagesToCapture() != e.totalPages)
            w.m_build = RunProgress(e.totalPages, e.page - 1);
        w.m_build.PageStored(RunProgress::Clock::now());
        w.showProgress(ProgressLineText(w.m_book, QStringLiteral("pdf pages"), w.m_build));
    }
    void operator()(const RunEvents::BuildRefused &) const { w.line(BuildRefusedText()); }
    void operator()(const RunEvents::BuildEnded &e) const
    {
        // The result's notes come first, then the summary, which is printed only when
        // BuildEndedText returns some text.
        for (const QString &note : e.outcome.result.notes)
            w.line(note);
        if (const QString text = BuildEndedText(e); !text.isEmpty())
            w.line(text);
    }
    void operator()(const RunEvents::Idle &) const {}
    void operator()(const RunEvents::BookPageLoaded &) const {}
    void operator()(const RunEvents::BookRefused &e) const { w.line(e.reason); }
    void operator()(const RunEvents::BookIdentified &) const {}
    void operator()(const RunEvents::PageCountRead &) const {}
    void operator()(const RunEvents::ViewerLine &e) const { w.line(e.text); }
};

TerminalWriter::TerminalWriter(Print errors, Print output) : m_errors(std::move(errors)), m_output(std::move(output)) {}

void TerminalWriter::Line(const QString &text) const
{
    if (m_status)
        m_status->printLine(text);
    else
        m_errors(text);
}

void TerminalWriter::showProgress(const QString &text) const
{
    if (m_status)
        m_status->show(text);
}

void TerminalWriter::bookOver() const
{
    // The book's last line stands alone, with no progress under it.
    if (m_status)
        m_status->clear();
}

QString ProgressLineText(const QString &book, const QString &what, const RunProgress &progress)
{
    QString text = QStringLiteral("%1: %2 / %3 %4").arg(book).arg(progress.PagesStored()).arg(progress.PagesToCapture()).arg(what);
    // The pace is left out once every page is stored. It has one decimal below 10 pages a minute
    // and none from 10 on, so 9.84 shows as "9.8" and 12.6 as "13".
    if (const std::optional<double> pace = progress.PagesPerMinute(); pace && progress.PagesStored() < progress.PagesToCapture())
        text += QStringLiteral(", %1 pages a minute").arg(*pace, 0, 'f', *pace < 10 ? 1 : 0);
    // An empty time-left text leaves the line ending with the pace, or with the counts.
    const QString left = TimeLeftText(progress.PagesStored(), progress.PagesToCapture(), progress.TimeLeft());
    return left.isEmpty() ? text : text + QStringLiteral(", ") + left;
}

void TerminalWriter::Write(const RunEvent &event)
{
    std::visit(Visitor{*this}, event);
}

QString TerminalBookName(const QueueEntry &entry)
{
    return entry.bookId.isEmpty() ? entry.url : entry.bookId;
}

void TerminalWriter::BookOpening(const QueueEntry &entry)
{
    // The name set here goes before every line until the next book or the next SetBook.
    m_book = TerminalBookName(entry);
    line(QStringLiteral("%1: opening %2").arg(m_book, entry.url));
}

void TerminalWriter::BookNotOpened(const QueueEntry &entry, const QString &why)
{
    // The status line is cleared, so the book's last line stands alone.
    bookOver();
    // Uses the entry's own name, not m_book, which may still name the book before it.
    line(QStringLiteral("%1: not downloaded: %2").arg(TerminalBookName(entry), why));
}

void TerminalWriter::SiteDownloadRefused(const QString &site, const QString &fileName, const QString &reason)
{
    const QString text = QStringLiteral("download refused %1 from %2: %3").arg(fileName, site, reason);
    // Before any book is named, the refusal is printed with no book in front.
    line(m_book.isEmpty() ? text : QStringLiteral("%1: %2").arg(m_book, text));
}

void TerminalWriter::BookEnded(const QueueEntry &entry, const RunOutcome &outcome)
{
    bookOver();
    const QString book = TerminalBookName(entry);
    switch (outcome.kind) {
    case RunOutcome::Complete:
        // Only a complete book and a book with pages missing have a PDF, so only these two put its
        // path on the output stream.
        m_output(outcome.pdfPath);
        line(QStringLiteral("%1: done: %2").arg(book, outcome.pdfPath));
        return;
    case RunOutcome::PagesMissing:
        m_output(outcome.pdfPath);
        line(QStringLiteral("%1: pages missing:%2 (in %3)").arg(book, outcome.missingText, outcome.pdfPath));
        return;
    case RunOutcome::NoPages:
        line(QStringLiteral("%1: no page could be captured: no PDF written").arg(book));
        return;
    case RunOutcome::LeftBook:
        line(QStringLiteral("%1: %2; run it again to go on at the first page not stored").arg(book, outcome.reason));
        return;
    case RunOutcome::Stopped:
        line(QStringLiteral("%1: stopped: no PDF written").arg(book));
        return;
    case RunOutcome::Failed:
        line(QStringLiteral("%1: %2").arg(book, outcome.reason));
        return;
    }
}
