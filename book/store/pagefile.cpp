/*
 * Builds page file names and their full paths inside each book's subfolder of the work folder.
 */
#include "pagefile.h"

#include "folders.h"

QString PageFileName(int page)
{
    return QString::asprintf("%.4d.jpg", page);
}

QString PageFolderPath(const QString &dirid)
{
    QString work = AppFolders().workFolder;
    // The work folder may be set with or without a trailing slash; both give exactly one "/"
    // before dirid.
    if (!work.endsWith(QLatin1Char('/')))
        work += QLatin1Char('/');
    return work + dirid + QLatin1Char('/');
}

QString PageFilePath(const QString &dirid, int page)
{
    return PageFolderPath(dirid) + PageFileName(page);
}
