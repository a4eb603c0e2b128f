#include "filefetch.h"

#include "fetchpage.h"
#include "viewercopy.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace {
// Fetches waiting for their download, by the name it was asked under.
QHash<QString, TFileFetch *> &waiting()
{
    static QHash<QString, TFileFetch *> fetches;
    return fetches;
}

// The names of this process's downloads begin so: no site can guess it.
const QString &namePrefix()
{
    static const QString prefix = QStringLiteral("qm-fetch-%1-").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return prefix;
}

const QString FileName = QStringLiteral("file");
// A file larger than this is no page image.
constexpr qint64 MaxFileBytes = 256LL << 20;

// Why the download failed, as the page script tells a site's answer; a refusal the host would
// repeat (a status the download turns into one of these) is no sign of a site that is down.
IBrowser::FetchedFile failure(const QWebEngineDownloadRequest *request)
{
    IBrowser::FetchedFile file;
    file.refused = true;
    switch (request->interruptReason()) {
    case QWebEngineDownloadRequest::ServerForbidden:
        file.error = QStringLiteral("HTTP 403");
        return file;
    case QWebEngineDownloadRequest::ServerUnauthorized:
        file.error = QStringLiteral("HTTP 401");
        return file;
    case QWebEngineDownloadRequest::ServerBadContent:
        file.error = QStringLiteral("HTTP 404");
        return file;
    default:
        file.refused = false;
        file.error = request->interruptReasonString();
        return file;
    }
}
} // namespace

bool TFileFetch::IsProgramFetch(const QWebEngineDownloadRequest *request)
{
    return qobject_cast<const TFetchPage *>(request->page()) || request->suggestedFileName().startsWith(namePrefix())
           || TViewerCopy::IsOwnSave(request);
}

void TFileFetch::Start(TFetchPage *page, const QString &url, int timeoutMs, IBrowser::FetchDone done)
{
    static quint64 count = 0;
    auto *fetch = new TFileFetch(page, std::move(done));
    fetch->m_name = namePrefix() + QString::number(++count);
    waiting().insert(fetch->m_name, fetch);
    fetch->m_deadline.start(timeoutMs);
    page->download(QUrl(url), fetch->m_name);
}

TFileFetch::TFileFetch(TFetchPage *page, IBrowser::FetchDone done)
    : QObject(page), m_done(std::move(done)), m_folder(QDir::tempPath() + QStringLiteral("/quillmoor-fetch-XXXXXX"))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end({{}, QStringLiteral("no answer in time"), false}); });
}

TFileFetch::~TFileFetch()
{
    waiting().remove(m_name);
    if (m_request && !m_request->isFinished())
        m_request->cancel();
}

bool TFileFetch::Take(QWebEngineDownloadRequest *request)
{
    TFileFetch *fetch = waiting().value(request->suggestedFileName());
    if (!fetch || fetch->m_request || !fetch->m_done)
        return false;
    fetch->accept(request);
    return true;
}

void TFileFetch::accept(QWebEngineDownloadRequest *request)
{
    if (!m_folder.isValid()) {
        request->cancel();
        end({{}, QStringLiteral("no folder to download into: %1").arg(m_folder.errorString()), false});
        return;
    }
    m_request = request;
    request->setDownloadDirectory(m_folder.path());
    request->setDownloadFileName(FileName);
    // A download the server broke off stays interrupted without finishing: that is its end too.
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &TFileFetch::changed);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, &TFileFetch::changed);
    request->accept();
}

void TFileFetch::changed()
{
    if (!m_request)
        return;
    const QWebEngineDownloadRequest::DownloadState state = m_request->state();
    if (state == QWebEngineDownloadRequest::DownloadInterrupted || state == QWebEngineDownloadRequest::DownloadCancelled) {
        end(failure(m_request));
        return;
    }
    if (state != QWebEngineDownloadRequest::DownloadCompleted || !m_request->isFinished())
        return;
    QFile file(QDir(m_folder.path()).filePath(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        end({{}, file.errorString(), false});
        return;
    }
    if (file.size() > MaxFileBytes) {
        end({{}, QStringLiteral("a file of %1 MB is no page image").arg(file.size() >> 20), false});
        return;
    }
    end({file.readAll(), QString(), false});
}

void TFileFetch::end(const IBrowser::FetchedFile &file)
{
    if (!m_done)
        return;
    m_deadline.stop();
    const IBrowser::FetchDone done = std::exchange(m_done, nullptr);
    waiting().remove(m_name); // a download that comes now is too late
    deleteLater();            // the folder and its file go with it
    done(file);
}
