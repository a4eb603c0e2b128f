#pragma once

#include "bookqueue.h"
#include "runevents.h"
#include "runprogress.h"

#include <QString>
#include <functional>

class TerminalStatusLine;

// Tells a run without a window on a terminal: a line per page stored and per book, the lines
// of note of a run (waits for the site, pages given up, what the viewer said) on the error
// stream, and the path of each PDF written on the output stream, one a line. The window's
// progress lines, which it rewrites in place, have no line here.
//
// With a status line (the error stream is a terminal), the pages stored and a build's pages are
// told instead in that one line, rewritten in place with the pages a minute and the time left,
// and the lines of note are printed above it.
class TerminalWriter
{
public:
    using Print = std::function<void(const QString &line)>;

    TerminalWriter(Print errors, Print output);

    // The progress goes to status from now on (null: a line per page, as without a terminal).
    void ShowProgressIn(TerminalStatusLine *status) { m_status = status; }

    void Write(const RunEvent &event);

    // The lines that follow are of this book (its id), told before each of them.
    void SetBook(const QString &book) { m_book = book; }
    void BookOpening(const QueueEntry &entry);
    void BookNotOpened(const QueueEntry &entry, const QString &why);
    void BookEnded(const QueueEntry &entry, const RunOutcome &outcome);
    // A file a site offered was not saved (reason: why), told under the book at work.
    void SiteDownloadRefused(const QString &site, const QString &fileName, const QString &reason);

    // A line of note about the book, as the writer prints its own.
    void Line(const QString &text) const;

private:
    struct Visitor;
    void line(const QString &text) const { Line(text); }
    void showProgress(const QString &text) const;
    void bookOver() const;

    Print m_errors;
    Print m_output;
    TerminalStatusLine *m_status = nullptr;
    QString m_book; // the book's id, before each of its lines
    RunProgress m_build; // the pace of the build under way
};

// The status line of a run's progress: "b.1: 12 / 300 pages, 9.8 pages a minute, about 29 min
// left" (what: "pages" or "pdf pages"); without a pace or an estimate those parts are left out.
QString ProgressLineText(const QString &book, const QString &what, const RunProgress &progress);

// The book id a queue entry's lines are told under: its id, else its address.
QString TerminalBookName(const QueueEntry &entry);
