/*
 * Downloads the books named by URL with no visible window. HeadlessRun owns an offscreen host
 * widget, the browser, the book, the download controller, the queue and the BookSequence that
 * walks the queue. The constructor fills the queue from the URLs and routes controller and
 * sequence signals to a TerminalWriter. exec creates the browser, starts the sequence on the next
 * event-loop turn, and runs a local loop until the sequence is Done or a stop signal quits it. It
 * then closes the controller and turns the outcome of each book, together with any signal number,
 * into the exit status.
 */
#include "headlessrun.h"

#include "apperror.h"
#include "bookidentity.h"
#include "booksequence.h"
#include "chromium.h"
#include "downloadcontroller.h"
#include "exitstatus.h"
#include "ocrmodels.h"
#include "resourcetext.h"
#include "sitedownloads.h"
#include "stopsignals.h"
#include "terminalstatusline.h"
#include "terminalwriter.h"
#include "textsetting.h"
#include "vbooks.h"
#include "windowparent.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

class HeadlessRun : public QObject
{
public:
    // Members are constructed in declaration order, not in list order. m_host, m_browser, m_book
    // and m_pageScript exist before m_controller takes references to them, and m_queue exists
    // before m_sequence. Reordering the fields would hand out references to unconstructed members.
    HeadlessRun(const DownloadOptions &options, QWebEngineProfile *profile)
        : m_browser(profile), m_pageScript(ResourceText(QStringLiteral("jsQM"), QStringLiteral("HTML"))),
          m_controller(m_browser, m_book, m_pageScript), m_sequence(m_controller, m_browser, m_queue),
          m_writer([](const QString &line) { printLine(stderr, line); }, [](const QString &line) { printLine(stdout, line); }),
          m_status(StatusLineOnStandardError())
    {
        m_writer.ShowProgressIn(m_status.get()); // on a terminal, the progress in one line

        m_controller.Settings = options.run;
        // The same text-layer override as for a rebuild: AsWindow uses the window's saved language
        // among those installed, and None clears it.
        if (options.text == DownloadOptions::TextLayer::AsWindow)
            m_controller.Settings.ocrLanguage = SavedTextLanguage(InstalledOcrLanguages());
        else if (options.text == DownloadOptions::TextLayer::None)
            m_controller.Settings.ocrLanguage.clear();
        for (const QString &url : options.urls) {
            QueueEntry entry;
            entry.url = url;
            // A URL that yields no id still goes into the queue, with an empty bookId.
            try {
                entry.bookId = BookIdFromUrl(url);
            } catch (const AppError &) {
            }
            // Every entry gets the single page range given in the options.
            entry.range = options.run.range;
            m_queue.add(entry); // a book named twice is downloaded once
        }

        connect(&m_controller, &TDownloadController::Event, this, [this](const RunEvent &event) { m_writer.Write(event); });
        connect(&m_sequence, &BookSequence::BookOpening, this, [this](const QueueEntry &entry) { m_writer.BookOpening(entry); });
        connect(&m_sequence, &BookSequence::BookNotOpened, this, [this](const QueueEntry &entry, const QString &why) {
            m_writer.BookNotOpened(entry, why);
            // Counted here because BookNotOpened does not reach BookEnded, so each book adds
            // exactly one outcome.
            m_outcomes << BookOutcome::NotOpened;
        });
        connect(&m_sequence, &BookSequence::BookEnded, this, [this](const QueueEntry &entry, const RunOutcome &outcome) {
            if (m_stopSignal)
                return; // a stop by a signal ends the program, not the book
            m_writer.BookEnded(entry, outcome);
            m_outcomes << BookOutcomeOf(outcome);
        });
        // Done is what ends exec's loop in a normal run.
        connect(&m_sequence, &BookSequence::Done, &m_loop, &QEventLoop::quit);
        connect(&m_signals, &StopSignals::stopRequested, this, &HeadlessRun::stopRequested);
        // No reader to ask: a file a page starts to download by itself is refused, and said.
        auto *siteDownloads = new TSiteDownloads(profile, QString(), this);
        siteDownloads->SetReaderPresent(false);
        // The downloader object is parented to this run, so its refusals are reported for as long
        // as the run lives.
        connect(siteDownloads, &TSiteDownloads::Refused, this,
                [this](const QString &site, const QString &name, const QString &why) { m_writer.SiteDownloadRefused(site, name, why); });
    }

    int exec()
    {
        // The host has no screen, so the fixed size gives the page a size to lay out at.
        m_host.resize(1280, 960);
        m_host.show(); // on the offscreen platform: laid out and painted, never on a screen
        // Without a browser no book is tried and the loop never runs.
        if (!m_browser.CreateBrowser(&m_host)) {
            printLine(stderr, QStringLiteral("The browser could not be created"));
            return ExitStatus::NotOpened;
        }
        // Deferring Start with a zero-delay timer means any Done it emits is handled while m_loop
        // is already running. A quit issued before exec would not end the later exec.
        QTimer::singleShot(0, &m_sequence, &BookSequence::Start);
        m_loop.exec();
        // Runs whether the loop ended by Done or by a stop signal.
        m_controller.Close();
        if (m_status)
            m_status->clear();
        return RunExitStatus(m_outcomes, m_stopSignal);
    }

private:
    void stopRequested(int signalNumber)
    {
        // A second signal during shutdown is ignored, so the message and Stop happen once.
        if (m_stopSignal)
            return;
        m_stopSignal = signalNumber;
        m_writer.Line(QStringLiteral("Stopped by signal %1: the pages stored are kept").arg(signalNumber));
        // Stopping the sequence keeps any further book from opening, and quitting the loop sends
        // exec on to Close.
        m_sequence.Stop();
        // Closing the controller (in exec) stops a build under way at its next page and waits
        // for it: the earlier PDF stays, its part file goes.
        m_loop.quit();
    }

    TCEFWindowParent m_host;
    TChromium m_browser;
    TePubobj m_book;
    QString m_pageScript;
    TDownloadController m_controller;
    BookQueue m_queue;
    BookSequence m_sequence;
    TerminalWriter m_writer;
    std::unique_ptr<TerminalStatusLine> m_status; // standard error is a terminal
    StopSignals m_signals;
    QEventLoop m_loop;
    // 0 means no stop was requested. Otherwise it holds the signal number, which also suppresses
    // BookEnded reports.
    int m_stopSignal = 0;
    QList<BookOutcome> m_outcomes;
};

} // namespace

int RunDownloadsWithoutWindow(const DownloadOptions &options, QWebEngineProfile *profile)
{
    int status = ExitStatus::NotOpened;
    {
        // The run is destroyed at the end of this block, browser and host included, before the
        // status is returned.
        HeadlessRun run(options, profile);
        status = run.exec();
    }
    return status;
}
