#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The question the files a page starts to download by itself wait for: "127.0.0.1 wants to
// save 5 files: f0.bin, f1.bin, ..." with Save and Don't save. The program asks in a box that
// blocks nothing (the answer comes later, through answer); tests install an asker of their own,
// as they do the error reporter (errorreport.h).
using SiteDownloadAnswer = std::function<void(bool save)>;
using SiteDownloadAsker = std::function<void(const QString &site, const QStringList &files, SiteDownloadAnswer answer)>;

// Empty: the box again.
void SetSiteDownloadAsker(SiteDownloadAsker asker);
void AskSiteDownloads(const QString &site, const QStringList &files, SiteDownloadAnswer answer);

// "127.0.0.1 wants to save 5 files: f0.bin, f1.bin, f2.bin, f3.bin, f4.bin"; after the first
// ShownNames names, "and 4 more".
QString SiteDownloadQuestionText(const QString &site, const QStringList &files);
inline constexpr int ShownNames = 8;
