// runmemory_bench [PAGES [scan|text|small [TICK_MS [RENEW_MB]]]]
// Resident memory over a whole download in the program's window with the real browser engine,
// against the test viewer site, without a text layer: A4 colour scans served as JPEG (40 pages
// by default), or pages of printed text served as PNG, all of one size (900 x 500: a long book
// of them goes quickly), or the test site's small PNG pages (larger with each page), at a
// short tick (100 ms by default). RENEW_MB: the growth of the page process after which the
// viewer is renewed, instead of the program's own (0: never, as before there was renewal). Sampled every 100 ms from the Download click to the end of the run, and at
// each page stored: the program's own VmRSS, and the process tree's (the program and the
// browser's processes it started, summed), with the page process's own. The figures are the
// start, the largest, the mean of the first and of the last quarter of the samples (a growth
// per page shows there), the tree's mean over the first and the last 100 pages stored (a tenth
// of the book when it has fewer than 1000), and how many page processes the viewer had.
// Last line:
//   runmemory: pages=N rss_start_mb=A rss_peak_mb=B rss_first_quarter_mb=C rss_last_quarter_mb=D
//              tree_first_pages_mb=E tree_last_pages_mb=F tree_peak_mb=G page_processes=P seconds=S
#include "MainUnit.h"
#include "chromium.h"
#include "downloadcontroller.h"
#include "engineprofile.h"
#include "folders.h"
#include "logmemo.h"
#include "processmemory.h"
#include "runevents.h"
#include "testenv.h"
#include "viewersite.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <numeric>
#include <vector>

namespace {

QTextStream out(stdout);

double mb(qint64 bytes)
{
    return double(bytes) / 1e6;
}

double mean(const std::vector<double> &v, size_t from, size_t to)
{
    return to > from ? std::accumulate(v.begin() + from, v.begin() + to, 0.0) / double(to - from) : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::useTemporaryHome();
    PrepareEngineProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int pages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 40;
    const QString kind = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("scan");
    const bool scans = kind == QLatin1String("scan");
    const int tickMs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 100;
    const qint64 renewBytes = argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() << 20 : -1;
    const qint64 self = QCoreApplication::applicationPid();

    WindowFixture fixture;
    if (!fixture.startSite())
        return 1;
    ViewerSite &site = *fixture.site;
    ViewerSite::Book book;
    book.totalSeq = pages;
    book.scan = scans;
    book.text = kind == QLatin1String("text");
    book.format = scans ? ViewerSite::Book::Format::Jpeg : ViewerSite::Book::Format::Png;
    const QString id = QStringLiteral("memory.") + kind;
    site.addBook(id, book);
    qint64 served = 0;
    for (int seq = 1; seq <= pages; ++seq)
        served += site.pageFile(id, seq).size(); // encoded before the run
    out << "served " << pages << " " << kind << " pages, " << served / 1e6 << " MB" << Qt::endl;
    fixture.setUp();
    if (!fixture.openWindow())
        return 1;
    TMainfm *window = fixture.window;
    if (window->searchablebox->isChecked())
        window->searchablebox->click(); // the run's memory, not that of text recognition
    fixture.typeAddress(site.viewerUrl(id, 1));
    const QString count = QStringLiteral("Total pages %1").arg(pages);
    if (!QTest::qWaitFor([&] { return window->Memo1->lines().contains(count); }, 60000))
        return 1;
    window->Controller->SetTickInterval(tickMs); // short waits: the pages come as fast as the viewer allows
    if (renewBytes >= 0)
        window->Controller->Settings.renewViewerGrowthBytes = renewBytes;

    std::vector<double> samples, treeSamples;
    std::vector<double> treeAtPage, pageProcessAtPage; // at each page stored
    QSet<qint64> pageProcesses;
    size_t captureSamples = 0; // samples before the closing build began
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        samples.push_back(mb(ResidentBytes(self)));
        treeSamples.push_back(mb(TreeResidentBytes(self)));
        if (!captureSamples && window->Memo1->lines().contains(QStringLiteral("Build pdf file, wait....")))
            captureSamples = samples.size();
        if (samples.size() % 100 == 0)
            out << "at " << samples.size() / 10 << " s: rss_mb=" << qRound(samples.back()) << " tree_mb=" << qRound(treeSamples.back())
                << " page_process_mb=" << qRound(mb(ResidentBytes(window->chm->PageProcessId()))) << " "
                << window->Memo1->lines().value(1) << Qt::endl;
    });
    QObject::connect(window->Controller, &TDownloadController::Event, [&](const RunEvent &event) {
        if (!std::holds_alternative<RunEvents::PageStored>(event))
            return;
        const qint64 pageProcess = window->chm->PageProcessId();
        pageProcesses.insert(pageProcess);
        treeAtPage.push_back(mb(TreeResidentBytes(self)));
        pageProcessAtPage.push_back(mb(ResidentBytes(pageProcess)));
    });
    samples.push_back(mb(ResidentBytes(self)));
    treeSamples.push_back(mb(TreeResidentBytes(self)));
    sampler.start(100);
    QElapsedTimer timer;
    timer.start();
    window->downloadbtn->click();
    const bool ended = QTest::qWaitFor([&] { return window->Memo1->lines().contains(QStringLiteral("download end.")); }, 7200000);
    sampler.stop();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QStringList lines = window->Memo1->lines();
    out << lines.mid(0, 12).join(QStringLiteral(" | ")) << " ... " << lines.mid(qMax(12, int(lines.size()) - 8)).join(QStringLiteral(" | "))
        << Qt::endl;
    // The PDF against the files the site served: the pages go in as they came.
    const qint64 pdfBytes = QFileInfo(AppFolders().dataFolder + id + QStringLiteral(".pdf")).size();
    out << "pdf_bytes=" << pdfBytes << " served_bytes=" << served << " ratio=" << QString::number(double(pdfBytes) / double(served), 'f', 4) << Qt::endl;
    fixture.closeWindow();
    fixture.tearDown();
    if (!ended || samples.size() < 4 || treeAtPage.empty()) {
        out << "runmemory: the run did not end" << Qt::endl;
        return 1;
    }
    if (!captureSamples)
        captureSamples = samples.size();
    out << "capture phase: rss_peak_mb=" << qRound(*std::max_element(samples.begin(), samples.begin() + captureSamples))
        << " rss_at_build_start_mb=" << qRound(samples[captureSamples - 1]) << Qt::endl;
    // The tree by pages stored: a hundred at each end, a tenth of a shorter book.
    const size_t stored = treeAtPage.size();
    const size_t window100 = qMax<size_t>(1, qMin<size_t>(100, stored / 10));
    out << "per page: pages_stored=" << stored << " tree_first_mb=" << qRound(mean(treeAtPage, 0, window100))
        << " tree_last_mb=" << qRound(mean(treeAtPage, stored - window100, stored))
        << " page_process_first_mb=" << qRound(mean(pageProcessAtPage, 0, window100))
        << " page_process_last_mb=" << qRound(mean(pageProcessAtPage, stored - window100, stored))
        << " page_process_peak_mb=" << qRound(*std::max_element(pageProcessAtPage.begin(), pageProcessAtPage.end())) << Qt::endl;
    for (size_t i = 0; i < stored; i += qMax<size_t>(1, stored / 20))
        out << "  page " << i + 1 << ": tree_mb=" << qRound(treeAtPage[i]) << " page_process_mb=" << qRound(pageProcessAtPage[i]) << Qt::endl;
    const size_t quarter = samples.size() / 4;
    out << "runmemory: pages=" << pages << " rss_start_mb=" << qRound(samples.front())
        << " rss_peak_mb=" << qRound(*std::max_element(samples.begin(), samples.end()))
        << " rss_first_quarter_mb=" << qRound(mean(samples, 0, quarter))
        << " rss_last_quarter_mb=" << qRound(mean(samples, samples.size() - quarter, samples.size()))
        << " tree_first_pages_mb=" << qRound(mean(treeAtPage, 0, window100))
        << " tree_last_pages_mb=" << qRound(mean(treeAtPage, stored - window100, stored))
        << " tree_peak_mb=" << qRound(*std::max_element(treeSamples.begin(), treeSamples.end()))
        << " page_processes=" << pageProcesses.size() << " seconds=" << QString::number(seconds, 'f', 1) << Qt::endl;
    return 0;
}
