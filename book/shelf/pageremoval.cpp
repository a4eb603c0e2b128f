#include "pageremoval.h"

#include "bookfolderlisting.h"
#include "filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int MaxFileNameBytes = 255;

// Moves the named entries from one folder to another; on a failure moves back those moved and
// says why.
QString moveAll(const QDir &from, const QDir &to, const QStringList &names)
{
    QStringList moved;
    for (const QString &name : names) {
        if (!QDir().rename(from.filePath(name), to.filePath(name))) {
            for (const QString &back : std::as_const(moved))
                QDir().rename(to.filePath(back), from.filePath(back));
            return QStringLiteral("\"%1\" cannot be moved").arg(from.filePath(name));
        }
        moved << name;
    }
    return {};
}

// Moves path to the desktop's trash; false when it is not there afterwards. The trash in the
// home folder is made first when missing: without the folder it goes in, Qt's trash would put
// the file under the current folder and still say it went to the trash.
bool moveToTrash(const QString &path)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome + QStringLiteral("/Trash")))
        return false;
    QString trashed;
    if (!QFile::moveToTrash(QDir::cleanPath(path), &trashed))
        return false;
    if (QFileInfo(trashed).isAbsolute() && QFileInfo::exists(trashed))
        return true;
    // Put somewhere that is no trash: back where it was.
    const QString misplaced = QDir::current().absoluteFilePath(trashed);
    if (!trashed.isEmpty() && QFileInfo::exists(misplaced))
        QDir().rename(misplaced, QDir::cleanPath(path));
    return false;
}

} // namespace

QString RemovedPagesFolderName(const QString &folderName)
{
    const QString suffix = QStringLiteral(" pages");
    return TruncateUtf8(folderName, MaxFileNameBytes - int(suffix.toUtf8().size())) + suffix;
}

PageRemoval RemoveBookPages(const StoredBook &book)
{
    PageRemoval removal;
    QStringList foreign;
    const QStringList own = BookOwnEntries(book.folder, &foreign);
    const bool pdfLeft = book.pdf && QFileInfo::exists(book.pdf->path);
    if (!pdfLeft && foreign.isEmpty()) {
        // Nothing of the book would be left but its record: the folder goes whole.
        if (!moveToTrash(book.folder)) {
            removal.error = QStringLiteral("the desktop's trash does not take \"%1\"").arg(book.folder);
            return removal;
        }
        removal.done = true;
        removal.wholeFolder = true;
        removal.entries = int(own.size());
        return removal;
    }
    if (own.isEmpty()) {
        removal.done = true;
        return removal;
    }
    // Gathered in one folder inside the book's, which goes to the trash as one item.
    const QDir folder(book.folder);
    const QString base = RemovedPagesFolderName(book.folderName);
    QString name = base;
    for (int n = 2; folder.exists(name); ++n)
        name = TruncateUtf8(base, MaxFileNameBytes - 8) + QStringLiteral(" %1").arg(n);
    if (!folder.mkdir(name)) {
        removal.error = QStringLiteral("no folder can be made in \"%1\"").arg(book.folder);
        return removal;
    }
    const QDir gathered(folder.filePath(name));
    if (const QString error = moveAll(folder, gathered, own); !error.isEmpty()) {
        folder.rmdir(name);
        removal.error = error;
        return removal;
    }
    if (!moveToTrash(gathered.path())) {
        moveAll(gathered, folder, own);
        folder.rmdir(name);
        removal.error = QStringLiteral("the desktop's trash does not take \"%1\"").arg(gathered.path());
        return removal;
    }
    removal.done = true;
    removal.entries = int(own.size());
    return removal;
}
