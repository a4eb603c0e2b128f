#include "bookfolderlisting.h"

#include "bookidentity.h"
#include "pageimage.h"
#include "pagefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes of a page file read for its check: its signature, and enough to tell a file shorter
// than a page can be.
constexpr qsizetype HeaderBytes = 256;
// Subfolders deeper than this are not looked into (their room is not counted).
constexpr int MaxDepth = 8;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An open folder, closed with its descriptor whichever way its reader leaves.
class FolderReader
{
public:
    FolderReader(int parent, const char *name)
    {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return;
        }
        m_dir = ::fdopendir(fd);
        if (!m_dir) {
            error = errno;
            ::close(fd);
        }
    }
    ~FolderReader()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    bool open() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    // The next entry but "." and ".."; null at the end.
    const dirent *next()
    {
        while (const dirent *entry = ::readdir(m_dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                return entry;
        }
        return nullptr;
    }

    int error = 0;

private:
    DIR *m_dir = nullptr;
};

qint64 roomOf(const struct stat &status)
{
    return qint64(status.st_blocks) * 512;
}

// The room of a subfolder and the files in it, its own subfolders' included.
void countFolder(int parent, const char *name, int depth, BookFolderListing &listing)
{
    if (depth > MaxDepth)
        return;
    FolderReader folder(parent, name);
    if (!folder.open())
        return;
    while (const dirent *entry = folder.next()) {
        struct stat status;
        if (::fstatat(folder.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        listing.ownBytes += roomOf(status);
        if (S_ISDIR(status.st_mode)) {
            countFolder(folder.fd(), entry->d_name, depth + 1, listing);
        } else {
            ++listing.ownFiles;
        }
    }
}

// Why the page file cannot be read by its first bytes; empty when it can.
QString headerFault(int folder, const char *name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return systemReason(errno);
    char buffer[HeaderBytes];
    qsizetype have = 0;
    while (have < HeaderBytes) {
        const ssize_t got = ::read(fd, buffer + have, size_t(HeaderBytes - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return systemReason(error);
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    QString reason;
    PageFileKind(QByteArray::fromRawData(buffer, have), &reason);
    return reason;
}

// The page number of a file name as the program names page files ("%.4d.jpg": "0007.jpg",
// "12345.jpg"; not "7.jpg" or "00007.jpg"), 1..MaxBookPages; 0 for any other name.
int pageOfName(const char *name)
{
    const std::size_t length = std::strlen(name);
    if (length < 8 || length > 10 || std::strcmp(name + length - 4, ".jpg") != 0)
        return 0;
    const std::size_t digits = length - 4;
    if (digits > 4 && name[0] == '0')
        return 0;
    int page = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        page = page * 10 + (name[i] - '0');
    }
    return page >= 1 && page <= MaxBookPages ? page : 0;
}

// A file the book's program leaves half-written when it ends in the middle of a write: a
// page file's or the record's name, a dot and more.
bool isLeftover(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1String(".jpg."));
    if (dot > 0) {
        const QString page = name.left(dot + 4);
        return PageOfFileName(page) > 0 || page == PageFileName(0);
    }
    return name.startsWith(QLatin1String("book.json."));
}

// A file of the book's own by its name that is no numbered page: page 0, or a file left
// half-written.
bool isOtherOwnFile(const QString &name)
{
    return name == PageFileName(0) || isLeftover(name);
}

} // namespace

int PageOfFileName(const QString &name)
{
    return pageOfName(QFile::encodeName(name).constData());
}

BookFolderListing ListBookFolder(const QString &folder, FolderLook look)
{
    BookFolderListing listing;
    listing.namesOnly = look == FolderLook::Names;
    FolderReader reader(AT_FDCWD, QFile::encodeName(folder).constData());
    if (!reader.open()) {
        listing.error = systemReason(reader.error);
        return listing;
    }
    QList<int> pages;
    while (const dirent *entry = reader.next()) {
        if (std::strcmp(entry->d_name, "book.json") == 0)
            continue; // the record: read on its own
        const int page = pageOfName(entry->d_name);
        unsigned char type = entry->d_type;
        struct stat status;
        if (look == FolderLook::Full || type == DT_UNKNOWN) {
            if (::fstatat(reader.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            // Text read from the pages, and whatever else is kept for them: the book's own.
            if (look == FolderLook::Full) {
                listing.ownBytes += roomOf(status);
                countFolder(reader.fd(), entry->d_name, 1, listing);
            }
            continue;
        }
        if (type != DT_REG || (page == 0 && !isOtherOwnFile(QFile::decodeName(entry->d_name)))) {
            listing.foreign << QFile::decodeName(entry->d_name); // a link, a device, a file of another
            continue;
        }
        ++listing.ownFiles;
        if (look == FolderLook::Full)
            listing.ownBytes += roomOf(status);
        if (page == 0)
            continue; // a page without a number, or a write cut short: room, not a page
        if (look == FolderLook::Full) {
            if (const QString fault = headerFault(reader.fd(), entry->d_name); !fault.isEmpty()) {
                listing.unreadable << UnreadablePage{page, fault};
                continue;
            }
        }
        pages << page;
    }
    listing.pages = PageRuns::FromPages(std::move(pages));
    std::sort(listing.unreadable.begin(), listing.unreadable.end(),
              [](const UnreadablePage &a, const UnreadablePage &b) { return a.page < b.page; });
    listing.foreign.sort();
    return listing;
}

QStringList BookOwnEntries(const QString &folder, QStringList *foreign)
{
    QStringList own;
    FolderReader reader(AT_FDCWD, QFile::encodeName(folder).constData());
    if (!reader.open())
        return own;
    while (const dirent *entry = reader.next()) {
        if (std::strcmp(entry->d_name, "book.json") == 0)
            continue;
        struct stat status;
        if (::fstatat(reader.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const bool mine = S_ISDIR(status.st_mode)
                          || (S_ISREG(status.st_mode) && (pageOfName(entry->d_name) > 0 || isOtherOwnFile(name)));
        if (mine)
            own << name;
        else if (foreign)
            *foreign << name;
    }
    own.sort();
    return own;
}
