#pragma once

#include "ibrowser.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

class QWebEngineDownloadRequest;
class TFetchPage;

// One file the program asks the browser to download for it (an image of another origin that
// the page's scripts may not read), through the program's fetch page (fetchpage.h), with the
// profile's cookies and the viewer's Referer. The download is known as the fetch's own by the
// name it is asked under, unique to it, wherever redirects take it: the browser writes it into a
// folder of the fetch's own, from which its bytes are read and the folder removed. A download
// that comes after its fetch has ended (given up at its deadline) is cancelled and leaves no
// file. Deletes itself once done has been called.
class TFileFetch : public QObject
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
    void changed();
    void end(const IBrowser::FetchedFile &file);

    QString m_name; // the name the download is asked under
    IBrowser::FetchDone m_done;
    QTemporaryDir m_folder;
    QTimer m_deadline;
    QPointer<QWebEngineDownloadRequest> m_request;
};
