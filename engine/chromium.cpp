/*
 * Hosts one QWebEngineView with its page inside a host panel, plus the pop-up windows that page
 * and the pop-ups open, and turns their Qt signals into the IBrowser signals, tagging each with
 * the browser's id. CreateBrowser must come first: until it succeeds, and once the view is gone,
 * HasBrowser is false, so the calls do nothing, return empty values or fall back to IBrowser. Load
 * and address changes are reported for the main page and pop-ups alike, while console messages and
 * render-process ends come from the main page only. EndPageProcess and RenewPage share
 * m_endingPageProcess and m_renewing, so a process ended on purpose is not reported and the
 * renewed address loads once it has gone.
 */
#include "chromium.h"

#include "browserpage.h"
#include "fetchpage.h"
#include "filefetch.h"
#include "popupwindow.h"
#include "processmemory.h"
#include "viewercopy.h"
#include "windowparent.h"

#include <QTimer>
#include <csignal>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {
// Shared by every TChromium in the process and only ever pre-incremented, so the first id given is
// 1 and main browsers and pop-ups draw from one sequence.
int g_lastBrowserId = 0;

QString urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}
} // namespace

TChromium::TChromium(QWebEngineProfile *profile, QObject *parent) : IBrowser(parent), m_profile(profile)
{
}

TChromium::~TChromium()
{
    // A pop-up already deleted leaves a null QPointer, and deleting null does nothing.
    for (const auto &popup : std::as_const(m_popups))
        delete popup.data();
    delete m_view.data();
    delete m_fetchPage.data();
}

bool TChromium::CreateBrowser(TCEFWindowParent *host)
{
    // A second call while the view exists fails, and so does one without a profile or host.
    if (!m_profile || !host || m_view)
        return false;
    m_browserId = ++g_lastBrowserId;
    m_view = new QWebEngineView(host);
    m_page = new TBrowserPage(m_profile, m_browserId, m_view);
    m_view->setPage(m_page);
    host->setBrowserWidget(m_view);
    connectPage(m_page);

    const int id = m_browserId;
    // The id is cleared only if it still names this view's browser; BeforeClose is queued so its
    // handlers run after the destruction has finished.
    connect(m_view, &QObject::destroyed, this, [this, id] {
        if (m_browserId == id)
            m_browserId = 0;
        QTimer::singleShot(0, this, [this, id] { emit BeforeClose(id); });
    });
    // Queued, so AfterCreated handlers run only after CreateBrowser has returned true.
    QTimer::singleShot(0, this, [this, id] { emit AfterCreated(id); });
    return true;
}

void TChromium::connectPage(TBrowserPage *page)
{
    const int id = page->browserId();
    // The load's success flag is dropped: LoadEnd always reports true.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page, id](bool) {
        emit LoadEnd(id, true, urlText(page->url()));
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this, id](const QUrl &url) {
        emit AddressChange(id, true, urlText(url));
    });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest &request) { onNewWindowRequested(page, request); });
    // Pop-up pages stop here, with only load, address and new-window signals connected.
    if (page != m_page)
        return;
    connect(page, &TBrowserPage::consoleMessage, this, &TChromium::ConsoleMessage);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // exchange clears the flag, so only the first termination after EndPageProcess
                // goes unreported.
                if (std::exchange(m_endingPageProcess, false)) {
                    // Ended to be renewed: the page loaded now gets a new process.
                    if (!m_renewing.isEmpty())
                        m_page->load(QUrl(std::exchange(m_renewing, QString())));
                    return;
                }
                switch (status) {
                case QWebEnginePage::NormalTerminationStatus:
                    emit PageProcessEnded(QStringLiteral("ended"));
                    return;
                case QWebEnginePage::AbnormalTerminationStatus:
                    emit PageProcessEnded(QStringLiteral("ended abnormally"));
                    return;
                case QWebEnginePage::CrashedTerminationStatus:
                    emit PageProcessEnded(QStringLiteral("crashed"));
                    return;
                case QWebEnginePage::KilledTerminationStatus:
                    emit PageProcessEnded(QStringLiteral("was killed"));
                    return;
                }
            });
}

void TChromium::onNewWindowRequested(TBrowserPage *source, QWebEngineNewWindowRequest &request)
{
    // A script's window.open() without an address opens "about:blank".
    QString target = urlText(request.requestedUrl());
    if (target.isEmpty())
        target = QStringLiteral("about:blank");
    bool cancel = false;
    // cancel is read right after the emit, so only handlers that run during it can stop the
    // pop-up.
    emit BeforePopup(source->browserId(), target, &cancel);
    // Without a profile no pop-up is made and the request is left unopened.
    if (cancel || !m_profile)
        return;
    // The pop-up's id comes from the same counter, so it never equals the main browser's id.
    auto *popup = new TPopupWindow(m_profile, ++g_lastBrowserId);
    m_popups.append(popup);
    connectPage(popup->browserPage());
    request.openIn(popup->browserPage());
    popup->show();
}

bool TChromium::HasBrowser() const
{
    // Both conditions: the id is cleared when the view goes, and m_page turns null with it.
    return m_browserId != 0 && m_page;
}

int TChromium::BrowserId() const
{
    return HasBrowser() ? m_browserId : 0;
}

QString TChromium::MainFrameUrl() const
{
    return HasBrowser() ? urlText(m_page->url()) : QString();
}

QString TChromium::Title() const
{
    return HasBrowser() ? m_page->title() : QString();
}

void TChromium::ExecuteJavaScript(const QString &code)
{
    if (HasBrowser())
        m_page->runJavaScript(code, QWebEngineScript::MainWorld);
}

void TChromium::FetchFile(const QString &url, int timeoutMs, FetchDone done)
{
    if (!HasBrowser()) {
        IBrowser::FetchFile(url, timeoutMs, std::move(done));
        return;
    }
    // Made once, on the first fetch, and reused for every fetch after it.
    if (!m_fetchPage)
        m_fetchPage = new TFetchPage(m_profile);
    // Set on every fetch, so the Referer follows the page shown when this fetch starts.
    m_fetchPage->SetViewer(m_page->url());
    TFileFetch::Start(m_fetchPage, url, timeoutMs, std::move(done));
}

void TChromium::CopyFromViewer(const QString &url, int timeoutMs, FetchDone done)
{
    if (!HasBrowser()) {
        IBrowser::CopyFromViewer(url, timeoutMs, std::move(done));
        return;
    }
    TViewerCopy::Start(m_page, url, timeoutMs, std::move(done));
}

void TChromium::EndPageProcess()
{
    const qint64 pid = PageProcessId();
    // The flag is true only if SIGKILL was sent; with no browser the pid is 0 and nothing is
    // killed.
    m_endingPageProcess = pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

qint64 TChromium::PageProcessId() const
{
    return HasBrowser() ? m_page->renderProcessPid() : 0;
}

qint64 TChromium::PageProcessBytes() const
{
    return ResidentBytes(PageProcessId());
}

void TChromium::RenewPage(const QString &url)
{
    if (!HasBrowser())
        return;
    EndPageProcess();
    // If the kill was not sent, the address loads at once in the process the page already has.
    if (m_endingPageProcess)
        m_renewing = url; // loaded once the process has gone
    else
        m_page->load(QUrl(url));
}

TBrowserPage *TChromium::pageOf(int browserId) const
{
    // A browserId of 0 never matches, since BrowserId() also returns 0 when there is no browser.
    if (browserId != 0 && browserId == BrowserId())
        return m_page;
    for (const auto &popup : m_popups) {
        // Null entries are pop-ups already deleted.
        if (popup && popup->browserPage()->browserId() == browserId)
            return popup->browserPage();
    }
    return nullptr;
}

void TChromium::LoadURL(const QString &url)
{
    LoadURLIn(BrowserId(), url);
}

void TChromium::LoadURLIn(int browserId, const QString &url)
{
    if (TBrowserPage *page = pageOf(browserId))
        page->load(QUrl(url));
}

void TChromium::GoBack()
{
    if (HasBrowser())
        m_page->triggerAction(QWebEnginePage::Back);
}

void TChromium::GoForward()
{
    if (HasBrowser())
        m_page->triggerAction(QWebEnginePage::Forward);
}

void TChromium::Reload()
{
    if (HasBrowser())
        m_page->triggerAction(QWebEnginePage::Reload);
}

void TChromium::SetFocus()
{
    if (m_view)
        m_view->setFocus();
}

void TChromium::CloseBrowser()
{
    // Pop-ups are deleted at once; the view goes later through deleteLater, and its destroyed
    // handler then queues BeforeClose.
    for (const auto &popup : std::as_const(m_popups))
        delete popup.data();
    m_popups.clear();
    if (m_view)
        m_view->deleteLater();
}

int TChromium::PopupCount() const
{
    int count = 0;
    // Only live pop-ups count: entries already deleted stay in the list as null.
    for (const auto &popup : m_popups)
        count += popup ? 1 : 0;
    return count;
}

QWebEngineView *TChromium::View() const
{
    return m_view;
}
