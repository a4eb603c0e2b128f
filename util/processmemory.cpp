#include "processmemory.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

namespace {
QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // Files under /proc say they are empty: read what comes, a small file at most.
    return file.open(QIODevice::ReadOnly) ? file.read(16384) : QByteArray();
}

// The parent of a process, from /proc/<pid>/stat: its name in parentheses may hold anything,
// so the fields are read after the last ")".
qint64 parentOf(const QString &pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}
} // namespace

qint64 ResidentBytes(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const QByteArray status = readProcFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

qint64 TreeResidentBytes(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (number)
            children[parentOf(entry)].append(child);
    }
    qint64 total = 0;
    QList<qint64> todo{pid};
    while (!todo.isEmpty()) {
        const qint64 next = todo.takeLast();
        total += ResidentBytes(next);
        todo += children.value(next);
    }
    return total;
}
