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
    static QSet<QString> paths;
    return paths;
}

QString pathOf(const QWebEngineDownloadRequest *request)
{
    return QDir(request->downloadDirectory()).filePath(request->downloadFileName());
}

// A saved page larger than this is not read.
constexpr qint64 MaxArchiveBytes = 512LL << 20;
} // namespace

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
    saving().insert(copy->m_path);
    copy->m_deadline.start(timeoutMs);
    page->save(copy->m_path, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

TViewerCopy::TViewerCopy(QWebEnginePage *page, const QString &url, IBrowser::FetchDone done)
    : QObject(page), m_page(page), m_url(url), m_done(std::move(done)),
      m_folder(QDir::tempPath() + QStringLiteral("/quillmoor-copy-XXXXXX"))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end({{}, QStringLiteral("the page was not saved in time"), false}); });
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this, &TViewerCopy::requested);
}

TViewerCopy::~TViewerCopy()
{
    saving().remove(m_path);
    if (m_request && !m_request->isFinished())
        m_request->cancel();
}

void TViewerCopy::requested(QWebEngineDownloadRequest *request)
{
    if (m_request || !request->isSavePageDownload() || request->page() != m_page || pathOf(request) != m_path)
        return;
    m_request = request;
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &TViewerCopy::changed);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, &TViewerCopy::changed);
    if (request->state() == QWebEngineDownloadRequest::DownloadRequested)
        request->accept();
    changed();
}

void TViewerCopy::changed()
{
    if (!m_request)
        return;
    const QWebEngineDownloadRequest::DownloadState state = m_request->state();
    if (state == QWebEngineDownloadRequest::DownloadInterrupted || state == QWebEngineDownloadRequest::DownloadCancelled) {
        end({{}, QStringLiteral("the page could not be saved: %1").arg(m_request->interruptReasonString()), false});
        return;
    }
    if (state != QWebEngineDownloadRequest::DownloadCompleted || !m_request->isFinished())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        end({{}, QStringLiteral("the saved page cannot be read: %1").arg(file.errorString()), false});
        return;
    }
    if (file.size() > MaxArchiveBytes) {
        end({{}, QStringLiteral("the saved page is too large to read (%1 MB)").arg(file.size() >> 20), false});
        return;
    }
    const std::optional<QByteArray> bytes = MhtmlResource(file.readAll(), m_url);
    if (!bytes || bytes->isEmpty()) {
        end({{}, QStringLiteral("the page holds no copy of the image"), false});
        return;
    }
    end({*bytes, QString(), false});
}

void TViewerCopy::end(const IBrowser::FetchedFile &file)
{
    if (!m_done)
        return;
    m_deadline.stop();
    const IBrowser::FetchDone done = std::exchange(m_done, nullptr);
    deleteLater(); // the folder and the saved page go with it
    done(file);
}
