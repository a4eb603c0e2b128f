#pragma once

#include "programdownload.h"

class QWebEngineDownloadRequest;
class TFetchPage;

// One file the program asks the browser to download for it (an image of another origin that
// the page's scripts may not read), through the program's fetch page (fetchpage.h), with the
// profile's cookies and the viewer's Referer. The download is known as the fetch's own by the
// name it is asked under, unique to it, wherever redirects take it: the browser writes it into a
// folder of the fetch's own, from which its bytes are read. A download that comes after its
// fetch has ended (given up at its deadline) is cancelled and leaves no file.
class TFileFetch : public TProgramDownload
{
    Q_OBJECT
public:
    static void Start(TFetchPage *page, const QString &url, int timeoutMs, IBrowser::FetchDone done);

    // Whether the profile's download request is one the program asked for itself (a file of a
    // fetch, a copy of the viewer page) and not a file the site offers. GUI thread only.
    static bool IsProgramFetch(const QWebEngineDownloadRequest *request);
    // A download of a fetch page: the fetch waiting for it takes it. False when none does.
    static bool Take(QWebEngineDownloadRequest *request);

private:
    TFileFetch(TFetchPage *page, IBrowser::FetchDone done);
    ~TFileFetch() override;
    void accept(QWebEngineDownloadRequest *request);
    void completed() override;
    IBrowser::FetchedFile failed(const QWebEngineDownloadRequest *request) const override;

    QString m_name; // the name the download is asked under
};
