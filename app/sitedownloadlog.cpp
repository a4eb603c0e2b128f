/*
 * Creates the profile's site-download handler, with log lines for each of its outcomes and the
 * reader's question, and later ties it to a window's download controller. LogSiteDownloads has to
 * run first: GuardSiteDownloads finds the handler again as a direct child of the profile and does
 * nothing when there is none. The room check then asks a RunRoom whether a file would take space a
 * run needs.
 */
#include "sitedownloadlog.h"

#include "activitylog.h"
#include "downloadcontroller.h"
#include "readerinput.h"
#include "runroom.h"
#include "sitedownloadquestion.h"
#include "sitedownloads.h"

#include <QPointer>
#include <QWebEngineProfile>

TSiteDownloads *LogSiteDownloads(QWebEngineProfile *profile)
{
    auto *downloads = new TSiteDownloads(profile);
    QObject::connect(downloads, &TSiteDownloads::Started, [](const QString &name) {
        AddLog(QStringLiteral("Download file %1 ...").arg(name));
    });
    QObject::connect(downloads, &TSiteDownloads::Saved, [](const QString &path) {
        AddLog(QStringLiteral("saved file %1").arg(path));
    });
    QObject::connect(downloads, &TSiteDownloads::Failed, [](const QString &name, const QString &reason) {
        AddLog(QStringLiteral("download failed %1: %2").arg(name, reason));
    });
    // The first argument of Refused is not used in the log line.
    QObject::connect(downloads, &TSiteDownloads::Refused, [](const QString &, const QString &name, const QString &reason) {
        AddLog(QStringLiteral("download refused %1: %2").arg(name, reason));
    });
    // With downloads as the context, the connection ends when the handler is gone.
    QObject::connect(downloads, &TSiteDownloads::Asking, downloads, [downloads](const QString &site, const QStringList &files) {
        AddLog(SiteDownloadQuestionText(site, files));
        // The answer may come later, so a QPointer drops it when the handler no longer exists.
        AskSiteDownloads(site, files, [downloads = QPointer<TSiteDownloads>(downloads), site](bool save) {
            if (downloads)
                downloads->Answer(site, save);
        });
    });
    return downloads;
}

void GuardSiteDownloads(QWebEngineProfile *profile, TDownloadController &controller, const TePubobj &book,
                        const QList<QWidget *> &addressInputs)
{
    auto *downloads = profile ? profile->findChild<TSiteDownloads *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!downloads)
        return;
    for (QWidget *input : addressInputs)
        TReaderInput::CountAsAddressInput(input);
    // Parented to the controller, so the room check lives as long as the controller.
    auto *room = new RunRoom(controller, book, &controller); // gone with the controller, before the book
    // Each check passes the folder and byte count to Shortage.
    downloads->SetRoomCheck(room, [room](const QString &folder, qint64 bytes) { return room->Shortage(folder, bytes); });
}
