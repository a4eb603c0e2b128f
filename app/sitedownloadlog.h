#pragma once

#include <QList>

class QWebEngineProfile;
class QWidget;
class TDownloadController;
class TePubobj;
class TSiteDownloads;

// Saves the files the site offers for download (sitedownloads.h) as the window does: tells of
// each in the activity log (when it starts, its path when saved, the reason when it failed or
// was refused), and asks the reader about the files a page starts to download by itself
// (sitedownloadquestion.h), the question told in the log too.
TSiteDownloads *LogSiteDownloads(QWebEngineProfile *profile);

// The window's part, once it has its download controller: Enter in addressInputs and a click
// on those that are buttons count as the reader's asking for a file (the address bar, Go),
// and no file of the site takes the room the controller's runs into book need. Holds while
// the controller lives; nothing when the profile saves no site's files.
void GuardSiteDownloads(QWebEngineProfile *profile, TDownloadController &controller, const TePubobj &book,
                        const QList<QWidget *> &addressInputs);
