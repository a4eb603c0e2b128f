#pragma once

#include "programdownload.h"

#include <QPointer>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEnginePage;

// A file the viewer page shows, taken from the page itself: the browser saves the page as one
// MHTML file (its document and the files it shows, each byte for byte as it loaded them, with
// its address) into a folder of its own, and the file saved for the address is read out of it.
// No request goes to the site.
class TViewerCopy : public TProgramDownload
{
    Q_OBJECT
public:
    static void Start(QWebEnginePage *page, const QString &url, int timeoutMs, IBrowser::FetchDone done);

    // Whether the profile's download request is the saving of a page this class asked for.
    static bool IsOwnSave(const QWebEngineDownloadRequest *request);

private:
    TViewerCopy(QWebEnginePage *page, const QString &url, IBrowser::FetchDone done);
    ~TViewerCopy() override;
    void requested(QWebEngineDownloadRequest *request);
    void completed() override;
    IBrowser::FetchedFile failed(const QWebEngineDownloadRequest *request) const override;

    QPointer<QWebEnginePage> m_page;
    QUrl m_url;
    QString m_path; // where the page is saved
};
