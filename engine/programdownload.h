#pragma once

#include "ibrowser.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

class QWebEngineDownloadRequest;

// A file the browser writes for the program into a folder of the program's own: followed until
// it is complete, broken off, or its deadline has passed; then done is called once, with the
// file's bytes or why there are none, a download still going is cancelled, and the object
// deletes itself, its folder and what is in it with it.
class TProgramDownload : public QObject
{
    Q_OBJECT
protected:
    // folderTemplate: the folder's name under the temporary folder ("quillmoor-fetch-XXXXXX").
    TProgramDownload(QObject *parent, const QString &folderTemplate, IBrowser::FetchDone done);
    ~TProgramDownload() override;

    // No answer within ms ends it with lateText.
    void startDeadline(int ms, const QString &lateText);
    // The browser's download of the file: followed from now on.
    void follow(QWebEngineDownloadRequest *request);
    bool following() const { return m_request; }
    bool ended() const { return !m_done; }
    void end(const IBrowser::FetchedFile &file);

    // The download is complete: the bytes are read (end). Or it broke off: why.
    virtual void completed() = 0;
    virtual IBrowser::FetchedFile failed(const QWebEngineDownloadRequest *request) const = 0;

    QTemporaryDir m_folder;

private:
    void changed();

    IBrowser::FetchDone m_done;
    QTimer m_deadline;
    QPointer<QWebEngineDownloadRequest> m_request;
};
