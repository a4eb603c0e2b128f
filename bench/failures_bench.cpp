// failures_bench [RUNS]
// What failures cost a download in the program's window, at the real pace, against the test
// viewer site:
// - recovery: the browser's page process is killed once page 2 of 5 is stored; the time from
//   its death to page 3 stored, RUNS times (5 by default), with their median;
// - another origin: a book whose page images come from another host; the requests each image
//   cost beyond the viewer's own;
// - damaged: a book whose page 2 the site sends damaged; the time from the first try of page 2
//   to its being given up;
// - image hosts: books whose page images come from a host that redirects each to a signed
//   address, and from one that refuses requests without the viewer's Referer and session: the
//   longest time from a page's turn (the Download click for the first) to its being stored, and
//   the files that reached the Downloads folder (the program's handler of the site's files on).
// Last line:
//   failures_bench: recovery_median=S recovery_max=S foreign_extra_requests=N damaged_given_up=S
//                   redirected_max=S hotlinked_max=S downloads_files=N

#include "MainUnit.h"
#include "chromium.h"
#include "downloadcontroller.h"
#include "engineprofile.h"
#include "logmemo.h"
#include "sitedownloadlog.h"
#include "testenv.h"
#include "viewersite.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <csignal>

namespace {

// The longest time from a page's turn to its being stored, in seconds; -1 when a page did not come.
double longestTurn(WindowFixture &fixture, const QString &id, int pages);

bool download(WindowFixture &fixture, const QString &id, int pages, const std::function<void(const RunEvent &)> &watch)
{
    if (!fixture.openViewer(id, 1, pages))
        return false;
    const QMetaObject::Connection c = QObject::connect(fixture.window->Controller, &TDownloadController::Event, watch);
    fixture.window->downloadbtn->click();
    const bool ended = fixture.waitForEnd(600000);
    QObject::disconnect(c);
    return ended;
}

double longestTurn(WindowFixture &fixture, const QString &id, int pages)
{
    QElapsedTimer sinceTurn;
    double longest = 0;
    int stored = 0;
    const bool ended = download(fixture, id, pages, [&](const RunEvent &event) {
        if (std::holds_alternative<RunEvents::Started>(event) || std::holds_alternative<RunEvents::LoadingPage>(event)) {
            if (!sinceTurn.isValid() || std::holds_alternative<RunEvents::LoadingPage>(event))
                sinceTurn.start();
        } else if (std::holds_alternative<RunEvents::PageStored>(event)) {
            longest = qMax(longest, sinceTurn.nsecsElapsed() / 1e9);
            ++stored;
            sinceTurn.invalidate();
        }
    });
    return ended && stored == pages ? longest : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::useTemporaryHome();
    PrepareEngineProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTextStream out(stdout);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;

    WindowFixture fixture;
    if (!fixture.startSite())
        return 1;
    ViewerSite &site = *fixture.site;
    ViewerSite::Book book;
    book.totalSeq = 5;
    for (int run = 0; run < runs; ++run)
        site.addBook(QStringLiteral("bench.kill%1").arg(run), book);
    ViewerSite foreign;
    if (!foreign.start())
        return 1;
    book.imageOrigin = foreign.url(QString());
    site.addBook(QStringLiteral("bench.foreign"), book);
    // Image hosts as the web has them.
    ViewerSite::Book hosted;
    hosted.totalSeq = 5;
    hosted.imageOrigin = foreign.url(QString());
    site.addBook(QStringLiteral("bench.redirected"), hosted);
    site.addBook(QStringLiteral("bench.hotlinked"), hosted);
    ViewerSite::Book served;
    served.host = ViewerSite::Book::Host::Redirects;
    foreign.addBook(QStringLiteral("bench.redirected"), served);
    served.host = ViewerSite::Book::Host::Hotlinks;
    served.viewerOrigin = site.url(QStringLiteral("/"));
    foreign.addBook(QStringLiteral("bench.hotlinked"), served);
    ViewerSite::Book damaged;
    damaged.totalSeq = 3;
    damaged.imageRetryMs = 3600000;
    damaged.faultyPage = 2;
    damaged.fault = ViewerSite::Book::Fault::Damaged;
    site.addBook(QStringLiteral("bench.damaged"), damaged);
    fixture.setUp();
    LogSiteDownloads(fixture.profile); // as the program has it: a site's files go to Downloads
    if (!fixture.openWindow())
        return 1;
    TMainfm *window = fixture.window;

    QList<double> recoveries;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer sinceDeath;
        const bool ended = download(fixture, QStringLiteral("bench.kill%1").arg(run), 5, [&](const RunEvent &event) {
            const auto *stored = std::get_if<RunEvents::PageStored>(&event);
            if (stored && stored->page == 2 && !sinceDeath.isValid()) {
                ::kill(pid_t(window->chm->PageProcessId()), SIGKILL);
                sinceDeath.start();
            } else if (stored && stored->page == 3 && sinceDeath.isValid()) {
                recoveries << sinceDeath.nsecsElapsed() / 1e9;
            }
        });
        if (!ended || recoveries.size() != run + 1) {
            out << "failures_bench: run " << run << " did not recover: " << fixture.log() << Qt::endl;
            return 1;
        }
        out << "recovery " << run + 1 << ": " << recoveries.last() << " s" << Qt::endl;
    }

    if (!download(fixture, QStringLiteral("bench.foreign"), 5, [](const RunEvent &) {}))
        return 1;
    int extra = 0;
    for (int seq = 1; seq <= 5; ++seq)
        extra = qMax(extra, foreign.hits(foreign.imagePath(QStringLiteral("bench.foreign"), seq)) - 1);

    QElapsedTimer sinceFirstTry;
    double givenUp = -1;
    download(fixture, QStringLiteral("bench.damaged"), 3, [&](const RunEvent &event) {
        if (const auto *loading = std::get_if<RunEvents::LoadingPage>(&event); loading && loading->page == 2 && !sinceFirstTry.isValid())
            sinceFirstTry.start();
        if (const auto *given = std::get_if<RunEvents::PageGivenUp>(&event); given && given->page == 2 && givenUp < 0)
            givenUp = sinceFirstTry.nsecsElapsed() / 1e9;
    });
    const double redirected = longestTurn(fixture, QStringLiteral("bench.redirected"), 5);
    out << "redirecting host: longest from a turn to the page stored " << redirected << " s" << Qt::endl;
    const double hotlinked = longestTurn(fixture, QStringLiteral("bench.hotlinked"), 5);
    out << "host refusing other referers: longest from a turn to the page stored " << hotlinked << " s" << Qt::endl;
    const int downloads = int(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).entryList(QDir::Files).size());
    fixture.closeWindow();
    fixture.tearDown();

    std::sort(recoveries.begin(), recoveries.end());
    out << "failures_bench: recovery_median=" << recoveries.at(recoveries.size() / 2) << " recovery_max=" << recoveries.last()
        << " foreign_extra_requests=" << extra << " damaged_given_up=" << givenUp << " redirected_max=" << redirected
        << " hotlinked_max=" << hotlinked << " downloads_files=" << downloads << Qt::endl;
    return 0;
}
