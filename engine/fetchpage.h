#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineDownloadRequest;

// A page of the program's own, never shown and never loaded, through which the browser
// downloads files for the program (filefetch.h): every download this page asks for is the
// program's. Its requests carry what the viewer's request for the same file carried: the
// profile's cookies, as every request of the profile, and, set here, the viewer page's Referer
// (as the browser sends it by default: the whole address to its own origin, the origin alone to
// another, none from https to http) and the Accept header of an image.
class TFetchPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit TFetchPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // The viewer page the files are asked for: their Referer.
    void SetViewer(const QUrl &viewer) { m_headers.viewer = viewer; }

    // What the browser sends as Referer for a request of url made by a document at page.
    static QByteArray DefaultReferrer(const QUrl &page, const QUrl &url);

private:
    struct Headers : QWebEngineUrlRequestInterceptor
    {
        void interceptRequest(QWebEngineUrlRequestInfo &info) override;
        QUrl viewer;
    };
    void requested(QWebEngineDownloadRequest *request);

    Headers m_headers;
};
