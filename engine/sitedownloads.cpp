#include "sitedownloads.h"

#include "filefetch.h"
#include "freefilename.h"
#include "readerinput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>

namespace {
// The engine writes a file here until it is complete, then renames it to the file's name.
QString partName(const QString &name)
{
    return name + QStringLiteral(".download");
}

qint64 freeBytes(const QString &folder)
{
    return QStorageInfo(folder).bytesAvailable();
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg((qMax<qint64>(0, bytes) + 500'000) / 1'000'000);
}

QString noReaderReason()
{
    return QStringLiteral("a run without a window saves no file a site offers by itself");
}

QString notAllowedReason(const QString &site)
{
    return QStringLiteral("you chose not to save files from %1").arg(site);
}
} // namespace

TSiteDownloads::TSiteDownloads(QWebEngineProfile *profile, const QString &folder, QObject *parent)
    : QObject(parent ? parent : profile), m_folder(folder), m_input(new TReaderInput(this))
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &TSiteDownloads::onDownloadRequested);
    m_question.setSingleShot(true);
    connect(&m_question, &QTimer::timeout, this, &TSiteDownloads::askHeld);
    m_roomWatch.setInterval(RoomWatchMs);
    connect(&m_roomWatch, &QTimer::timeout, this, &TSiteDownloads::watchRoom);
}

TSiteDownloads::~TSiteDownloads() = default;

QString TSiteDownloads::Folder() const
{
    return m_folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : m_folder;
}

void TSiteDownloads::SetReaderPresent(bool present)
{
    m_readerPresent = present;
}

void TSiteDownloads::SetRoomCheck(QObject *owner, RoomCheck check)
{
    m_roomOwner = owner;
    m_roomCheck = std::move(check);
}

QString TSiteDownloads::siteOf(const QWebEngineDownloadRequest *request)
{
    // The page that started it; the file's own address when no page is known.
    const QWebEnginePage *page = request->page();
    const QString host = page ? page->url().host() : QString();
    if (!host.isEmpty())
        return host;
    return request->url().host().isEmpty() ? QStringLiteral("a page") : request->url().host();
}

void TSiteDownloads::onDownloadRequested(QWebEngineDownloadRequest *request)
{
    // A file the program asked for itself, taken elsewhere.
    if (request->state() != QWebEngineDownloadRequest::DownloadRequested || TFileFetch::IsProgramFetch(request))
        return;
    // Whatever is not accepted here the engine cancels and deletes once this returns.
    const QString site = siteOf(request);
    if (takeAskedAgain(request) || m_input->Take(request->page()))
        save(request, site);
    else if (!m_readerPresent)
        emit Refused(site, request->suggestedFileName(), noReaderReason());
    else if (!m_answers.contains(site))
        hold(request, site);
    else if (m_answers.value(site))
        save(request, site);
    else
        emit Refused(site, request->suggestedFileName(), notAllowedReason(site));
}

bool TSiteDownloads::takeAskedAgain(const QWebEngineDownloadRequest *request)
{
    for (qsizetype i = 0; i < m_askedAgain.size(); ++i) {
        if (m_askedAgain[i].url == request->url() && m_askedAgain[i].page == request->page()) {
            m_askedAgain.removeAt(i);
            return true;
        }
    }
    return false;
}

void TSiteDownloads::hold(QWebEngineDownloadRequest *request, const QString &site)
{
    m_held[site].append(Held{request->page(), request->url(), request->suggestedFileName()});
    if (m_asking.contains(site))
        return; // follows the answer to the question open
    if (!m_question.isActive())
        m_sinceFirstHeld.start();
    const qint64 latest = LatestMs - m_sinceFirstHeld.elapsed();
    m_question.start(int(std::clamp<qint64>(latest, 0, QuietMs)));
}

void TSiteDownloads::askHeld()
{
    QList<std::pair<QString, QStringList>> questions; // asked once the list is made: an answer may come at once
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (m_asking.contains(it.key()))
            continue;
        m_asking.insert(it.key());
        QStringList names;
        for (const Held &held : it.value())
            names << held.name;
        questions.append({it.key(), names});
    }
    for (const auto &[site, names] : questions)
        emit Asking(site, names);
}

void TSiteDownloads::Answer(const QString &site, bool save)
{
    m_answers.insert(site, save);
    m_asking.remove(site);
    const QList<Held> held = m_held.take(site);
    for (const Held &file : held) {
        if (!save) {
            emit Refused(site, file.name, notAllowedReason(site));
        } else if (!file.page) {
            emit Refused(site, file.name, QStringLiteral("the page that offered it is closed"));
        } else {
            m_askedAgain.append(file);
            file.page->download(file.url, file.name);
        }
    }
}

QString TSiteDownloads::noSpaceText(const QString &folder, qint64 free, qint64 size)
{
    const QString text = QStringLiteral("not enough space in %1: %2 free").arg(folder, megabytes(free));
    return size > 0 ? text + QStringLiteral(", the file is %1").arg(megabytes(size)) : text;
}

std::optional<QString> TSiteDownloads::roomShortage(const QString &folder, qint64 bytes, qint64 free, qint64 freeAtStart,
                                                    qint64 size) const
{
    if (bytes > 0 && bytes >= free)
        return noSpaceText(folder, freeAtStart, size);
    if (m_roomOwner && m_roomCheck) {
        if (const std::optional<QString> shortage = m_roomCheck(folder, bytes))
            return QStringLiteral("saving it would leave too little room for the book being downloaded: %1").arg(*shortage);
    }
    return std::nullopt;
}

void TSiteDownloads::save(QWebEngineDownloadRequest *request, const QString &site)
{
    const QString folder = Folder();
    QString name = request->suggestedFileName();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        emit Failed(name, QStringLiteral("cannot create the folder %1").arg(folder));
        return;
    }
    // Its size, when the engine tells it this early, must fit; else the room is looked at
    // again as it is written.
    const qint64 free = freeBytes(folder);
    const qint64 size = request->totalBytes();
    if (const std::optional<QString> shortage = roomShortage(folder, qMax<qint64>(0, size), free, free, size)) {
        emit Refused(site, name, *shortage);
        return;
    }
    // Names of files still being written count as taken: the engine may not have created
    // them yet when a second file of the same name comes, and the part file beside a name is
    // the engine's to write over. The file is made here, exclusively, so the engine ends by
    // renaming over a file of ours: never through a symbolic link at that name, nor over a
    // file that came after the check.
    QString error;
    const QString suggested = name;
    name = CreateFreeFile(
        folder, name,
        [&](const QString &n) { return FileNameTaken(folder, n, m_writing) || FileNameTaken(folder, partName(n)); }, &error);
    if (name.isEmpty()) {
        emit Failed(suggested, QStringLiteral("cannot create a file in %1: %2").arg(folder, error));
        return;
    }
    m_writing.insert(name);
    request->setDownloadDirectory(folder);
    request->setDownloadFileName(name);
    m_active.insert(request, Writing{folder, name, free, free, QString()});
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request] { onFinished(request); });
    connect(request, &QObject::destroyed, this, [this, request] { // with the profile, unfinished
        m_writing.remove(m_active.value(request).name);
        m_active.remove(request);
    });
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, &TSiteDownloads::watchRoom);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, &TSiteDownloads::watchRoom);
    request->accept();
    m_roomWatch.start();
    emit Started(name);
}

void TSiteDownloads::watchRoom()
{
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        QWebEngineDownloadRequest *request = it.key();
        Writing &writing = it.value();
        if (!writing.stopReason.isEmpty() || request->isFinished())
            continue;
        // What is still to come: the rest when the size is known, else as much as the disk
        // lost since the last look (other writers counted too, which errs on the safe side).
        const qint64 free = freeBytes(writing.folder);
        const qint64 lost = qMax<qint64>(0, writing.lastFree - free);
        writing.lastFree = free;
        const qint64 total = request->totalBytes();
        const qint64 toCome = total > 0 ? qMax<qint64>(0, total - request->receivedBytes()) : lost;
        if (const std::optional<QString> shortage = roomShortage(writing.folder, toCome, free, writing.freeAtStart, total))
            stop(request, writing, *shortage);
    }
}

void TSiteDownloads::stop(QWebEngineDownloadRequest *request, Writing &writing, const QString &reason)
{
    writing.stopReason = reason;
    request->cancel(); // the engine removes its part file; Failed follows
}

void TSiteDownloads::onFinished(QWebEngineDownloadRequest *request)
{
    if (!request->isFinished() || !m_active.contains(request))
        return;
    const Writing writing = m_active.take(request);
    if (m_active.isEmpty())
        m_roomWatch.stop();
    m_writing.remove(writing.name);
    const QString path = QDir(writing.folder).filePath(writing.name);
    switch (request->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted: {
        // Written faster than the room was looked at: a file that leaves the run short, and
        // would not without it, goes again.
        const qint64 size = QFileInfo(path).size();
        if (m_roomOwner && m_roomCheck && m_roomCheck(writing.folder, 0) && !m_roomCheck(writing.folder, -size)) {
            QFile::remove(path);
            emit Failed(writing.name, QStringLiteral("removed: it took the room the book being downloaded needs: %1")
                                          .arg(*m_roomCheck(writing.folder, 0)));
            return;
        }
        emit Saved(path);
        return;
    }
    case QWebEngineDownloadRequest::DownloadCancelled:
        removeUnwritten(writing.folder, writing.name);
        emit Failed(writing.name, writing.stopReason.isEmpty() ? QStringLiteral("cancelled") : writing.stopReason);
        return;
    default: {
        // Broken off: what was written is of no use (nothing resumes it), so it goes.
        const bool noSpace = request->interruptReason() == QWebEngineDownloadRequest::FileNoSpace;
        const QString reason = request->interruptReasonString();
        request->cancel();
        removeUnwritten(writing.folder, writing.name);
        emit Failed(writing.name, noSpace ? noSpaceText(writing.folder, writing.freeAtStart, request->totalBytes()) : reason);
        return;
    }
    }
}

void TSiteDownloads::removeUnwritten(const QString &folder, const QString &name)
{
    // The empty file made for a download that did not come to an end, and the part file the
    // engine wrote beside it, when still there; anything else at the name is left alone.
    const QFileInfo info(QDir(folder).filePath(name));
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        QFile::remove(info.filePath());
    const QFileInfo part(QDir(folder).filePath(partName(name)));
    if (part.isFile() && !part.isSymLink())
        QFile::remove(part.filePath());
}
