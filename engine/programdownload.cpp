/*
 * Base of the program's own downloads: a subclass calls startDeadline, then follow once the
 * browser's request is known, and implements completed and failed, which changed routes the
 * request's state to. end is the single way out: it stops the deadline, calls done once and
 * schedules deletion, which removes the temporary folder.
 */
#include "programdownload.h"

#include <QDir>
#include <QWebEngineDownloadRequest>

TProgramDownload::TProgramDownload(QObject *parent, const QString &folderTemplate, IBrowser::FetchDone done)
    : QObject(parent), m_folder(QDir::tempPath() + QLatin1Char('/') + folderTemplate), m_done(std::move(done))
{
    m_deadline.setSingleShot(true);
}

TProgramDownload::~TProgramDownload()
{
    // A request the browser has already destroyed leaves the QPointer null and is skipped.
    if (m_request && !m_request->isFinished())
        m_request->cancel();
}

void TProgramDownload::startDeadline(int ms, const QString &lateText)
{
    connect(&m_deadline, &QTimer::timeout, this, [this, lateText] { end({{}, lateText, false}); });
    m_deadline.start(ms);
}

void TProgramDownload::follow(QWebEngineDownloadRequest *request)
{
    m_request = request;
    // A download the server broke off stays interrupted without finishing: that is its end too.
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &TProgramDownload::changed);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, &TProgramDownload::changed);
}

void TProgramDownload::changed()
{
    // Once ended, m_done is empty, so later state changes are ignored.
    if (!m_request || ended())
        return;
    const QWebEngineDownloadRequest::DownloadState state = m_request->state();
    if (state == QWebEngineDownloadRequest::DownloadInterrupted || state == QWebEngineDownloadRequest::DownloadCancelled)
        end(failed(m_request));
    else if (state == QWebEngineDownloadRequest::DownloadCompleted && m_request->isFinished())
        completed();
}

void TProgramDownload::end(const IBrowser::FetchedFile &file)
{
    if (ended())
        return;
    m_deadline.stop();
    // m_done is emptied before the call, so any further end returns at once; deleteLater keeps
    // this object alive while done runs.
    const IBrowser::FetchDone done = std::exchange(m_done, nullptr);
    deleteLater(); // the folder and its files go with it
    done(file);
}
