#include "fetchpage.h"

#include "filefetch.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace {
// What the browser asks for an image with (Chromium's Accept for <img>).
const QByteArray ImageAccept = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
} // namespace

TFetchPage::TFetchPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    setUrlRequestInterceptor(&m_headers);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &TFetchPage::requested);
}

void TFetchPage::requested(QWebEngineDownloadRequest *request)
{
    // A download of this page is the program's, wherever it ended and whenever it came: the
    // fetch that asked for it takes it, or it is cancelled, its fetch being over.
    if (request->page() == this && request->state() == QWebEngineDownloadRequest::DownloadRequested
        && !TFileFetch::Take(request))
        request->cancel();
}

QByteArray TFetchPage::DefaultReferrer(const QUrl &page, const QUrl &url)
{
    const auto portOf = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    const bool web = page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https");
    if (!web || page.host().isEmpty())
        return {};
    // strict-origin-when-cross-origin, the default policy.
    if (page.scheme() == QLatin1String("https") && url.scheme() != QLatin1String("https"))
        return {};
    if (page.scheme() == url.scheme() && page.host() == url.host() && portOf(page) == portOf(url))
        return page.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    QUrl origin;
    origin.setScheme(page.scheme());
    origin.setHost(page.host());
    if (page.port() != -1 && page.port() != (page.scheme() == QLatin1String("https") ? 443 : 80))
        origin.setPort(page.port());
    return origin.toEncoded() + '/';
}

void TFetchPage::Headers::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // A redirect asks here again, for its new address.
    if (const QByteArray referrer = DefaultReferrer(viewer, info.requestUrl()); !referrer.isEmpty())
        info.setHttpHeader("Referer", referrer);
    info.setHttpHeader("Accept", ImageAccept);
}
