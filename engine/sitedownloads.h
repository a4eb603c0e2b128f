#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class TReaderInput;

// Files the site offers for download (a link with the download attribute, a response sent as
// an attachment) in any page of the profile; the program's own downloads (filefetch.h) are
// left alone.
//
// A download the reader started (a click or a key in the page, an address typed into the
// window: readerinput.h) is saved into the download folder under the name the site suggests,
// numbered when a file of that name is there already (freefilename.h), never over an existing
// file nor through a symbolic link: the file is created before the engine writes to it. The
// folder is created when missing.
//
// A download a page starts by itself (no click, or a second one from one click) is saved only
// with the reader's word, asked once per site and remembered for the site while this object
// lives: such downloads are held (nothing is written) and Asking tells their names once the
// engine's callbacks are over and no more came for a moment; Answer saves them (each is asked
// of the page again) or refuses them. Without a reader (SetReaderPresent(false): a run without
// a window) they are refused at once.
//
// No download takes the room the disk must keep: one that is larger than the space free, or
// that the room check (SetRoomCheck: a run under way) says would leave too little, is refused
// before it begins when its size is told, and cancelled as soon as it is found out while
// being written (its part file removed); a file that took that room on its last stretch is
// removed when complete. The engine writes to "<name>.download" beside the file's name until
// the file is complete.
//
// Lives as long as the profile (its parent unless one is given).
class TSiteDownloads : public QObject
{
    Q_OBJECT
public:
    // folder: where files go; empty means the user's Downloads folder, looked up for each file.
    explicit TSiteDownloads(QWebEngineProfile *profile, const QString &folder = QString(), QObject *parent = nullptr);
    ~TSiteDownloads() override;

    // The folder the next file goes to.
    QString Folder() const;

    // Whether a reader can be asked (the default); without one, downloads a page starts by
    // itself are refused.
    void SetReaderPresent(bool present);

    // Why writing bytes more into folder would take room that must stay free there (a run
    // under way needs it); none when it would not. bytes may be negative: a file given back.
    using RoomCheck = std::function<std::optional<QString>(const QString &folder, qint64 bytes)>;
    // The check holds while owner lives.
    void SetRoomCheck(QObject *owner, RoomCheck check);

    // The reader's word on the files site wants to save: remembered for the site; the files
    // held are asked of their pages again or refused.
    void Answer(const QString &site, bool save);

    // A question waits until no download was held for QuietMs, at most LatestMs after the first.
    static constexpr int QuietMs = 500;
    static constexpr int LatestMs = 3000;
    // How often the room is looked at while files are written (the engine tells of progress
    // about twice a second).
    static constexpr int RoomWatchMs = 200;

signals:
    // A file began to download under this name (numbered already).
    void Started(const QString &fileName);
    // It is complete at path.
    void Saved(const QString &path);
    // It was cancelled or broken off (reason says why); no file is left at its name.
    void Failed(const QString &fileName, const QString &reason);
    // A file site offers was not begun: reason says why (the reader's answer, no reader, no room).
    void Refused(const QString &site, const QString &fileName, const QString &reason);
    // Pages of site started downloads by themselves; files (their names) wait for Answer.
    // Files held while the question is open follow its answer.
    void Asking(const QString &site, const QStringList &files);

private:
    struct Held
    {
        QPointer<QWebEnginePage> page;
        QUrl url;
        QString name;
    };
    struct Writing
    {
        QString folder;
        QString name;
        qint64 freeAtStart = 0; // the space free when it began, as the user is told
        qint64 lastFree = 0;    // the space free when last looked at
        QString stopReason;    // cancelled by this object: why
    };

    void onDownloadRequested(QWebEngineDownloadRequest *request);
    void save(QWebEngineDownloadRequest *request, const QString &site);
    void hold(QWebEngineDownloadRequest *request, const QString &site);
    // Whether request is a file the reader allowed, asked of its page again (taken off the list).
    bool takeAskedAgain(const QWebEngineDownloadRequest *request);
    void askHeld();
    void watchRoom();
    void stop(QWebEngineDownloadRequest *request, Writing &writing, const QString &reason);
    void onFinished(QWebEngineDownloadRequest *request);
    // Why bytes more (of a file of size, -1 not told) cannot be written into folder, which has
    // freeBytes free now and had freeAtStart when the file began (as the user is told).
    std::optional<QString> roomShortage(const QString &folder, qint64 bytes, qint64 freeBytes, qint64 freeAtStart,
                                        qint64 size) const;
    // "not enough space in <folder>: 1 MB free, the file is 3 MB" (its size when told).
    static QString noSpaceText(const QString &folder, qint64 freeBytes, qint64 size);
    static QString siteOf(const QWebEngineDownloadRequest *request);
    static void removeUnwritten(const QString &folder, const QString &name);

    QString m_folder;
    QSet<QString> m_writing; // names of files still being written, in the folder
    TReaderInput *m_input;
    bool m_readerPresent = true;

    QHash<QString, bool> m_answers;       // the reader's word, by site
    QHash<QString, QList<Held>> m_held;   // waiting for it, by site
    QSet<QString> m_asking;               // sites whose question is open
    QList<Held> m_askedAgain;             // files the reader allowed, asked of their pages again
    QTimer m_question;
    QElapsedTimer m_sinceFirstHeld;

    QPointer<QObject> m_roomOwner;
    RoomCheck m_roomCheck;
    QHash<QWebEngineDownloadRequest *, Writing> m_active;
    QTimer m_roomWatch;
};
