#include "filefetch.h"

#include "fetchpage.h"
#include "viewercopy.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QWebEngineDownloadRequest>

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
    fetch->startDeadline(timeoutMs, QStringLiteral("no answer in time"));
    page->download(QUrl(url), fetch->m_name);
}

TFileFetch::TFileFetch(TFetchPage *page, IBrowser::FetchDone done)
    : TProgramDownload(page, QStringLiteral("quillmoor-fetch-XXXXXX"), std::move(done))
{
}

TFileFetch::~TFileFetch()
{
    waiting().remove(m_name);
}

bool TFileFetch::Take(QWebEngineDownloadRequest *request)
{
    // The name it was asked under, whatever extension the browser may give it.
    TFileFetch *fetch = waiting().value(request->suggestedFileName().section(QLatin1Char('.'), 0, 0));
    if (!fetch || fetch->following() || fetch->ended())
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
    request->setDownloadDirectory(m_folder.path());
    request->setDownloadFileName(FileName);
    follow(request);
    request->accept();
}

IBrowser::FetchedFile TFileFetch::failed(const QWebEngineDownloadRequest *request) const
{
    // Told as the page script tells a site's answer; a refusal the host would repeat (a status
    // the download turns into one of these) is no sign of a site that is down.
    switch (request->interruptReason()) {
    case QWebEngineDownloadRequest::ServerForbidden:
        return {{}, QStringLiteral("HTTP 403"), true};
    case QWebEngineDownloadRequest::ServerUnauthorized:
        return {{}, QStringLiteral("HTTP 401"), true};
    case QWebEngineDownloadRequest::ServerBadContent:
        return {{}, QStringLiteral("HTTP 404"), true};
    default:
        return {{}, request->interruptReasonString(), false};
    }
}

void TFileFetch::completed()
{
    QFile file(QDir(m_folder.path()).filePath(FileName));
    if (!file.open(QIODevice::ReadOnly))
        end({{}, file.errorString(), false});
    else if (file.size() > MaxFileBytes)
        end({{}, QStringLiteral("a file of %1 MB is no page image").arg(file.size() >> 20), false});
    else
        end({file.readAll(), QString(), false});
}
