#include "downloadrun.h"

#include "bookidentity.h"
#include "bookpage.h"
#include "buildchoices.h"
#include "spaceneed.h"
#include "vbooks.h"

#include <QFileInfo>

TDownloadRun::TDownloadRun(const QString &url, int totalPages, const RunSettings &settings, RunPlan plan)
    : state(TaskState::Capture), PageWaitTicks(settings.pageWaitTicks), startUrl(url),
      totalPages(totalPages), wholeBook(settings.range == PageRange()), plan(std::move(plan)), sitePolicy(settings.patience),
      renewal(settings.renewViewerGrowthBytes)
{
}

TDownloadRun TDownloadRun::Opened(TePubobj &book, const QString &url, int totalPages, const RunSettings &settings,
                                  const TBookOnDisplay::RunStart &start, RunPlan::Opening *opening)
{
    TakeBuildChoices(book, settings);
    RunPlan plan(start.span, settings.range.from > 0, [&book](int page) { return IsPageStored(book, page); });
    *opening = plan.Start(start.onDisplay);
    CheckRoomForRun(book.PageFolder(), QFileInfo(book.PdfPath()).absolutePath(), qMax(1, opening->pagesToCapture - opening->alreadyStored),
                    qMax(1, opening->pagesToCapture));
    TDownloadRun run(url, totalPages, settings, std::move(plan));
    run.progress = RunProgress(opening->pagesToCapture, opening->alreadyStored);
    return run;
}

TDownloadRun::TickStep TDownloadRun::NextTick()
{
    ++TickCount;
    switch (state) {
    case TaskState::Capture:
        if (TickCount == 1)
            return TickStep::Capture;
        if (TickCount == 2)
            return TickStep::Turn;
        // A late address change moved the count past the capture: start the cycle again
        // rather than wait for a tick that never comes.
        TickCount = 0;
        return TickStep::CaptureAgain;
    case TaskState::PageWait:
        // A page loaded is given its time too, however short the ticks: a new page process
        // may take longer to show it.
        if (TickCount > PageWaitTicks && (!loading || Clock::now() - loadAskedAt >= Pacing::LoadWait))
            Enter(TaskState::Capture);
        return TickStep::None;
    case TaskState::SiteWait:
        return TickStep::SiteWait;
    case TaskState::Build:
        return TickStep::Build;
    case TaskState::Idle:
        break;
    }
    return TickStep::None;
}

void TDownloadRun::Enter(TaskState next)
{
    state = next;
    TickCount = 0;
    loading = false;
}

void TDownloadRun::LoadAsked()
{
    Enter(TaskState::PageWait);
    loading = true;
    loadAskedAt = Clock::now();
}

bool TDownloadRun::ViewerMoved(bool newDocument)
{
    const bool movedOn = !newDocument || state == TaskState::PageWait;
    if (newDocument)
        viewerDead = loading = false;
    else if (loading)
        return movedOn; // the address of the page asked for: its document is still to come (a new process starts it late)
    // A viewer that loads a new document per page has moved on.
    if (state != TaskState::SiteWait)
        TickCount = movedOn ? PageWaitTicks - 2 : 0;
    return movedOn;
}

void TDownloadRun::WaitForSite(int page, std::chrono::milliseconds wait)
{
    plan.Expect(page);
    waitUntil = Clock::now() + wait;
    Enter(TaskState::SiteWait);
}

std::chrono::milliseconds TDownloadRun::WaitLeft() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil - Clock::now());
}

void TDownloadRun::PageProcessEnded(const QString &how)
{
    viewerDead = true;
    processEnded = how;
}

RunPlan::Step TDownloadRun::PageGivenUp(int page)
{
    TickCount = 1; // a turn to the next page comes on the next tick
    return plan.PageGivenUp(page);
}

QString TDownloadRun::PageAddress(const QString &here, int page) const
{
    const QString viewer = IsBookViewerUrl(here) ? here : startUrl;
    return page > 0 ? BookPageUrl(viewer, page) : viewer;
}

bool TDownloadRun::PageStored(int page)
{
    sitePolicy.Reset();
    // A run that began at the page on display has the rest of the book to capture.
    if (!plan.StoredAny() && plan.CurrentPage() == 0)
        progress = RunProgress(qMax(1, plan.LastPage() - page + 1));
    if (page <= m_highestStored && !plan.SecondPass())
        return false;
    m_highestStored = qMax(page, m_highestStored);
    progress.PageStored(RunProgress::Clock::now());
    return true;
}

QStringList TDownloadRun::NewWayLines(const CapturedPage &how)
{
    QStringList lines;
    if (!how.way.isEmpty() && !m_waysTold.contains(how.way)) {
        m_waysTold.insert(how.way);
        lines << how.wayLine;
    }
    if (!how.movingLine.isEmpty() && !m_movingTold) {
        m_movingTold = true;
        lines << how.movingLine;
    }
    return lines;
}
