#pragma once

#include "ibrowser.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEnginePage;

// A file the viewer page shows, taken from the page itself: the browser saves the page as one
// MHTML file (its document and the files it shows, each byte for byte as it loaded them, with
// its address) into a folder of its own, the file saved for the address is read out of it and
// the folder removed. No request goes to the site. Deletes itself once done has been called.
class TViewerCopy : public QObject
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
    void changed();
    void end(const IBrowser::FetchedFile &file);

    QPointer<QWebEnginePage> m_page;
    QUrl m_url;
    QString m_path; // where the page is saved
    IBrowser::FetchDone m_done;
    QTemporaryDir m_folder;
    QTimer m_deadline;
    QPointer<QWebEngineDownloadRequest> m_request;
};
