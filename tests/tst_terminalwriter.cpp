// What a run without a window says of a book's end on a terminal: once, in the terminal's
// own words, with the PDF's path alone on the output stream.
#include "terminalstatusline.h"
#include "terminalwriter.h"

#include <QtTest>

// Feeds TerminalWriter its events with two line sinks, one for the error stream and one for the
// output stream, and checks which lines land on each; in every case here the output stream gets a
// finished PDF's path or nothing.
class TestTerminalWriter : public QObject
{
    Q_OBJECT
private slots:
    void bookEnd_data();
    void bookEnd();
    void siteDownloadRefused();
    void progressLineText_data();
    void progressLineText();
    void progressInPlace();
};

void TestTerminalWriter::bookEnd_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("viewerLeft");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("output");
    const QString left = QStringLiteral("The viewer left the book");
    // Whether the viewer left or shows another book, and whatever viewerLeft says, the line is the
    // reason followed by the hint to run again.
    QTest::newRow("viewer left the book") << int(RunOutcome::LeftBook) << left << true
                                          << QStringList{"b.1: The viewer left the book; run it again to go on at the first page not stored"}
                                          << QStringList();
    QTest::newRow("another book") << int(RunOutcome::LeftBook) << QStringLiteral("The viewer shows another book") << false
                                  << QStringList{"b.1: The viewer shows another book; run it again to go on at the first page not stored"}
                                  << QStringList();
    // A failure gives its reason alone after the book id, with no hint to run again, and nothing
    // on the output stream.
    QTest::newRow("failed") << int(RunOutcome::Failed) << QStringLiteral("Cannot write file \"x\": No space left on device") << false
                            << QStringList{"b.1: Cannot write file \"x\": No space left on device"} << QStringList();
    // Only a finished book puts anything on the output stream: its PDF's path, bare, while the
    // error stream gets the same path after "done:".
    QTest::newRow("complete") << int(RunOutcome::Complete) << QString() << false << QStringList{"b.1: done: /out/b.1.pdf"}
                              << QStringList{"/out/b.1.pdf"};
}

void TestTerminalWriter::bookEnd()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(bool, viewerLeft);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, output);
    QStringList saidErrors, saidOutput;
    // The first sink takes error-stream lines, the second output-stream lines.
    TerminalWriter writer([&](const QString &line) { saidErrors << line; }, [&](const QString &line) { saidOutput << line; });
    RunOutcome outcome;
    // The kind travels through the data table as an int and is cast back here.
    outcome.kind = RunOutcome::Kind(kind);
    outcome.reason = reason;
    if (outcome.kind == RunOutcome::Complete)
        outcome.pdfPath = QStringLiteral("/out/b.1.pdf");
    QueueEntry entry;
    entry.bookId = QStringLiteral("b.1");
    // The run's end, then the book's, as a run without a window hears them.
    writer.Write(RunEvents::Ended{outcome, viewerLeft});
    writer.BookEnded(entry, outcome);
    // Ended and BookEnded both come for the same end, yet each row expects a single error line.
    QCOMPARE(saidErrors, errors);
    QCOMPARE(saidOutput, output);
}

void TestTerminalWriter::siteDownloadRefused()
{
    // Told under the book at work, on the error stream alone.
    QStringList saidErrors, saidOutput;
    TerminalWriter writer([&](const QString &line) { saidErrors << line; }, [&](const QString &line) { saidOutput << line; });
    // Before any BookOpening there is no book at work, so this line goes out without a book id in
    // front.
    writer.SiteDownloadRefused(QStringLiteral("127.0.0.1"), QStringLiteral("f0.bin"), QStringLiteral("no one to ask"));
    QueueEntry entry;
    entry.bookId = QStringLiteral("b.1");
    entry.url = QStringLiteral("http://127.0.0.1/cgi/pt?id=b.1");
    // From here on, lines carry the opened book's id.
    writer.BookOpening(entry);
    writer.SiteDownloadRefused(QStringLiteral("127.0.0.1"), QStringLiteral("f1.bin"), QStringLiteral("no one to ask"));
    QCOMPARE(saidErrors, (QStringList{"download refused f0.bin from 127.0.0.1: no one to ask",
                                      "b.1: opening http://127.0.0.1/cgi/pt?id=b.1",
                                      "b.1: download refused f1.bin from 127.0.0.1: no one to ask"}));
    QCOMPARE(saidOutput, QStringList());
}

void TestTerminalWriter::progressLineText_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("seconds"); // when each page of the run was stored
    QTest::addColumn<QString>("text");
    // With one page stored there is no gap to time, and with none left there is nothing to
    // foresee: both lines give the count alone.
    QTest::newRow("first page") << 300 << QList<int>{0} << "b.1: 1 / 300 pages";
    // Three pages over 12 s are two gaps of 6 s, so 10 pages a minute; 297 pages left at that rate
    // take 29.7 minutes, said as about 30.
    QTest::newRow("a page every 6 s") << 300 << QList<int>{0, 6, 12} << "b.1: 3 / 300 pages, 10 pages a minute, about 30 min left";
    // One gap of 40 s is 1.5 pages a minute; the 8 pages left take 5.3 minutes, said as about 5.
    QTest::newRow("a page every 40 s") << 10 << QList<int>{0, 40} << "b.1: 2 / 10 pages, 1.5 pages a minute, about 5 min left";
    QTest::newRow("the last page") << 2 << QList<int>{0, 6} << "b.1: 2 / 2 pages";
}

void TestTerminalWriter::progressLineText()
{
    QFETCH(int, total);
    QFETCH(QList<int>, seconds);
    QFETCH(QString, text);
    RunProgress progress(total);
    // A default time point is the clock's epoch; each page's time is that many seconds after it.
    const RunProgress::Clock::time_point start;
    for (int second : seconds)
        progress.PageStored(start + std::chrono::seconds(second));
    QCOMPARE(ProgressLineText(QStringLiteral("b.1"), QStringLiteral("pages"), progress), text);
}

void TestTerminalWriter::progressInPlace()
{
    QByteArray terminal;
    // The status line's bytes go straight into terminal; 30 is the width that cuts the countdown
    // line below.
    TerminalStatusLine status([&](const QByteArray &bytes) { terminal += bytes; }, 30);
    QStringList output;
    // With a status line in use, no line may reach the error sink: every line goes out through the
    // status line's bytes instead.
    TerminalWriter writer([](const QString &) { QFAIL("a line past the status line"); }, [&](const QString &line) { output << line; });
    writer.ShowProgressIn(&status);
    QueueEntry entry;
    entry.bookId = QStringLiteral("b.1");
    entry.url = QStringLiteral("http://x/cgi/pt?id=b.1");
    writer.BookOpening(entry);
    QCOMPARE(terminal, QByteArray("b.1: opening http://x/cgi/pt?id=b.1\n"));
    terminal.clear();

    RunProgress progress(3);
    progress.PageStored(RunProgress::Clock::time_point());
    writer.Write(RunEvents::PageStored{1, 3, QStringList(), true, progress});
    // A carriage return, the text, then ESC [K to clear the rest of the row; with no newline, the
    // next draw writes over it.
    QCOMPARE(terminal, QByteArray("\rb.1: 1 / 3 pages\x1b[K"));
    terminal.clear();
    // A line of note goes above the progress line, which is drawn again under it; a line wider
    // than the terminal is cut.
    writer.Write(RunEvents::WaitingForSite{2, QStringLiteral("HTTP 503"), std::chrono::seconds(10)});
    // The row is cleared before the note, and the note ends in a newline, so it stays above the
    // redrawn progress line.
    QCOMPARE(terminal, QByteArray("\r\x1b[KPage 2 did not load (HTTP 503): trying again in 10 s\n\rb.1: 1 / 3 pages\x1b[K"));
    terminal.clear();
    writer.Write(RunEvents::WaitCountdown{2, std::chrono::seconds(4), progress});
    // The countdown's text would run past 30 columns, so it is cut to 28 characters and a closing
    // mark.
    QCOMPARE(terminal, QByteArray("\rb.1: 1 / 3 pages, page 2 aga\xe2\x80\xa6\x1b[K"));
    terminal.clear();
    // The book's end on a line of its own.
    RunOutcome done;
    done.kind = RunOutcome::Complete;
    done.pdfPath = QStringLiteral("/out/b.1.pdf");
    writer.BookEnded(entry, done);
    // The book's end clears the progress row and ends with a newline, so nothing is drawn over it.
    QCOMPARE(terminal, QByteArray("\r\x1b[Kb.1: done: /out/b.1.pdf\n"));
    // The PDF's path still goes to the output sink, apart from the terminal's bytes.
    QCOMPARE(output, QStringList{"/out/b.1.pdf"});
}

QTEST_GUILESS_MAIN(TestTerminalWriter)
#include "tst_terminalwriter.moc"
