/*
 * Saves a viewer page as one MHTML file and reads one resource back out of it. Start builds a
 * TViewerCopy, records where the page will be saved in a process-wide set, starts the deadline and
 * asks the page to save itself. Every download of the profile reaches requested, which follows
 * only the save that matches this page and path. completed then reads the file and hands the bytes
 * saved for the address to end. IsOwnSave lets other handlers of the profile's downloads recognise
 * and skip these saves.
 */
#include "viewercopy.h"

#include "mhtmlarchive.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {
// The paths pages are being saved to for the program.
QSet<QString> &saving()
{
    // Shared by every copy in the process: a path is added in Start and removed in the destructor.
    static QSet<QString> paths;
    return paths;
}

QString pathOf(const QWebEngineDownloadRequest *request)
{
    // Built from the request's directory and file name, so it matches a path that Start built with
    // QDir::filePath. The comparison is an exact string match.
    return QDir(request->downloadDirectory()).filePath(request->downloadFileName());
}

// A saved page larger than this is not read.
constexpr qint64 MaxArchiveBytes = 512LL << 20;
} // namespace

// Both tests are needed: a site download that happens to use the same path does not count, because
// it is not a save-page download.
bool TViewerCopy::IsOwnSave(const QWebEngineDownloadRequest *request)
{
    return request->isSavePageDownload() && saving().contains(pathOf(request));
}

void TViewerCopy::Start(QWebEnginePage *page, const QString &url, int timeoutMs, IBrowser::FetchDone done)
{
    auto *copy = new TViewerCopy(page, url, std::move(done));
    if (!copy->m_folder.isValid()) {
        copy->end({{}, QStringLiteral("no folder to save the page into: %1").arg(copy->m_folder.errorString()), false});
        return;
    }
    copy->m_path = QDir(copy->m_folder.path()).filePath(QStringLiteral("page.mhtml"));
    // Added before save is asked for, so the request it leads to is recognised whenever it
    // arrives.
    saving().insert(copy->m_path);
    copy->startDeadline(timeoutMs, QStringLiteral("the page was not saved in time"));
    page->save(copy->m_path, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

TViewerCopy::TViewerCopy(QWebEnginePage *page, const QString &url, IBrowser::FetchDone done)
    : TProgramDownload(page, QStringLiteral("quillmoor-copy-XXXXXX"), std::move(done)), m_page(page), m_url(url)
{
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this, &TViewerCopy::requested);
}

TViewerCopy::~TViewerCopy()
{
    saving().remove(m_path);
}

void TViewerCopy::requested(QWebEngineDownloadRequest *request)
{
    // The slot sees every download of the profile. It takes only the first save-page request of
    // this page to m_path and ignores everything after it.
    if (following() || !request->isSavePageDownload() || request->page() != m_page || pathOf(request) != m_path)
        return;
    follow(request);
    // A request that has already left the requested state (accepted or cancelled elsewhere) is
    // followed but left as it is.
    if (request->state() == QWebEngineDownloadRequest::DownloadRequested)
        request->accept();
}

IBrowser::FetchedFile TViewerCopy::failed(const QWebEngineDownloadRequest *request) const
{
    return {{}, QStringLiteral("the page could not be saved: %1").arg(request->interruptReasonString()), false};
}

void TViewerCopy::completed()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        end({{}, QStringLiteral("the saved page cannot be read: %1").arg(file.errorString()), false});
        return;
    }
    // MaxArchiveBytes is 512 << 20 = 536870912 bytes. size >> 20 reports whole megabytes, so a
    // file of 600.5 MB is reported as 600.
    if (file.size() > MaxArchiveBytes) {
        end({{}, QStringLiteral("the saved page is too large to read (%1 MB)").arg(file.size() >> 20), false});
        return;
    }
    // A resource that is missing and one that is empty are both reported as no copy.
    const std::optional<QByteArray> bytes = MhtmlResource(file.readAll(), m_url);
    if (!bytes || bytes->isEmpty())
        end({{}, QStringLiteral("the page holds no copy of the image"), false});
    else
        end({*bytes, QString(), false});
}
