/*
 * Keeps the queue as a list of QueueEntry in memory and, once load has named a file, as a JSON
 * object whose "books" array holds one object for each entry. load replaces the list from the file
 * without writing it back; every change after that goes through commit, which emits changed and
 * writes the whole file again through QSaveFile. Entries are matched by book id, or by address
 * when neither has an id, for add, and by KeyOf's book and page range for changes of state. Done
 * entries are never matched, so a finished book can be queued again.
 */
#include "bookqueue.h"

#include "folders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// This one table serves both ways: from a state to its word and from a word to its state.
constexpr struct
{
    QueueState state;
    const char *word;
} StateWords[] = {
    {QueueState::Waiting, "waiting"}, {QueueState::Running, "running"}, {QueueState::Done, "done"},
    {QueueState::Stopped, "stopped"}, {QueueState::Failed, "failed"},
};

const QString BooksKey = QStringLiteral("books");

bool sameBook(const QueueEntry &a, const QueueEntry &b)
{
    // When either entry has an id, the ids decide, so an entry with an id and one without never
    // match, even at the same address. The page range is not compared, so the same book with other
    // pages still counts as queued for add.
    if (!a.bookId.isEmpty() || !b.bookId.isEmpty())
        return a.bookId == b.bookId;
    return a.url == b.url;
}

QJsonObject toJson(const QueueEntry &entry)
{
    // Starting from the unknown fields keeps them in the file; the known keys written after them
    // take the place of any field with the same name.
    QJsonObject object = entry.otherFields;
    object.insert(QStringLiteral("url"), entry.url);
    object.insert(QStringLiteral("id"), entry.bookId);
    object.insert(QStringLiteral("title"), entry.title);
    object.insert(QStringLiteral("pages"), entry.pages);
    object.insert(QStringLiteral("range"), PageRangeText(entry.range));
    object.insert(QStringLiteral("state"), QueueStateWord(entry.state));
    object.insert(QStringLiteral("message"), entry.message);
    return object;
}

// The entry a file's object describes; none when it names no address to open.
std::optional<QueueEntry> fromJson(QJsonObject object)
{
    QueueEntry entry;
    // take removes each known key from the object, so what is left at the end is only the unknown
    // fields, kept in otherFields.
    entry.url = object.take(QStringLiteral("url")).toString().trimmed();
    if (entry.url.isEmpty())
        return std::nullopt;
    entry.bookId = object.take(QStringLiteral("id")).toString();
    entry.title = object.take(QStringLiteral("title")).toString();
    // A missing or non-integer value reads as 0, and a negative count is raised to 0, which means
    // not known.
    entry.pages = qMax(object.take(QStringLiteral("pages")).toInt(0), 0);
    entry.message = object.take(QStringLiteral("message")).toString();
    const std::optional<QueueState> state = QueueStateFromWord(object.take(QStringLiteral("state")).toString());
    // A state this program does not know (written by a later one) is kept from running on its
    // own: the user sees the book and can start it again.
    entry.state = state.value_or(QueueState::Stopped);
    // The saved message is replaced, and Start later turns the stopped entry back into a waiting
    // one.
    if (entry.state == QueueState::Running) {
        entry.state = QueueState::Stopped;
        entry.message = QStringLiteral("The program ended during the download");
    }
    const QString rangeText = object.take(QStringLiteral("range")).toString();
    QString rangeError;
    // A done entry whose range cannot be read keeps the default range and stays done.
    if (const std::optional<PageRange> range = ParsePageRange(rangeText, &rangeError)) {
        entry.range = *range;
    } else if (entry.state != QueueState::Done) {
        // Never the whole book in place of the pages asked for: the book waits for the user.
        entry.state = QueueState::Failed;
        entry.message = rangeError;
    }
    entry.otherFields = object;
    return entry;
}

} // namespace

QString QueueStateWord(QueueState state)
{
    for (const auto &pair : StateWords) {
        if (pair.state == state)
            return QString::fromLatin1(pair.word);
    }
    return {};
}

std::optional<QueueState> QueueStateFromWord(const QString &word)
{
    for (const auto &pair : StateWords) {
        if (word == QLatin1String(pair.word))
            return pair.state;
    }
    return std::nullopt;
}

BookQueue::BookQueue(QObject *parent) : QObject(parent) {}

QString BookQueue::DefaultFile()
{
    return AppFolders().dataFolder + QStringLiteral("queue.json");
}

QString BookQueue::load(const QString &file)
{
    // The file is remembered even when it cannot be read, so the next change overwrites it with
    // the queue held in memory.
    m_file = file;
    m_entries.clear();
    m_saveError.clear();
    QString problem;
    QFile input(file);
    if (!input.exists()) {
        // no queue yet
    } else if (!input.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The queue file %1 cannot be read (%2); the queue starts empty").arg(file, input.errorString());
    } else {
        QJsonParseError parseError;
        // books is read before the parse error is checked; a failed parse gives an empty object,
        // and the error reported is the parse error.
        const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
        const QJsonValue books = document.object().value(BooksKey);
        if (parseError.error != QJsonParseError::NoError) {
            problem = QStringLiteral("The queue file %1 is damaged (%2 at byte %3); the queue starts empty")
                          .arg(file, parseError.errorString())
                          .arg(parseError.offset);
        } else if (!books.isArray()) {
            problem = QStringLiteral("The queue file %1 is damaged (it holds no list of books); the queue starts empty").arg(file);
        } else {
            // Objects with no address are counted instead of failing the load: with 2 such among
            // 10, the other 8 are kept and the text says "2 of the books".
            int leftOut = 0;
            for (const QJsonValue &value : books.toArray()) {
                const std::optional<QueueEntry> entry = fromJson(value.toObject());
                if (entry)
                    m_entries << *entry;
                else
                    ++leftOut;
            }
            if (leftOut > 0)
                problem = QStringLiteral("%1 of the books in the queue file %2 had no address and were left out")
                              .arg(leftOut)
                              .arg(file);
        }
    }
    // changed is emitted in every case, but nothing is written, so a damaged file stays as it is
    // until the next change.
    emit changed();
    return problem;
}

QueueKey KeyOf(const QueueEntry &entry)
{
    return {entry.bookId.isEmpty() ? entry.url : entry.bookId, entry.range};
}

int BookQueue::indexOfPending(const QueueKey &key) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        // Done entries are skipped, so once a key's book is done, setState by that key does
        // nothing.
        if (m_entries[i].state != QueueState::Done && KeyOf(m_entries[i]) == key)
            return i;
    }
    return -1;
}

void BookQueue::setState(const QueueKey &key, QueueState state, const QString &message)
{
    // A key with no pending entry gives -1, which the index overload ignores.
    setState(indexOfPending(key), state, message);
}

int BookQueue::indexOfPending(const QueueEntry &book) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].state != QueueState::Done && sameBook(m_entries[i], book))
            return i;
    }
    return -1;
}

bool BookQueue::add(const QueueEntry &entry)
{
    // A duplicate is refused without writing the file or emitting changed.
    if (indexOfPending(entry) >= 0)
        return false;
    m_entries << entry;
    commit();
    return true;
}

void BookQueue::remove(int index)
{
    // An index out of range is ignored, with no signal and no write.
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries.removeAt(index);
    commit();
}

int BookQueue::nextWaiting() const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        // The first in list order, so the books run in the order they were added.
        if (m_entries[i].state == QueueState::Waiting)
            return i;
    }
    return -1;
}

void BookQueue::setState(int index, QueueState state, const QString &message)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries[index].state = state;
    m_entries[index].message = message;
    commit();
}

void BookQueue::commit()
{
    // Listeners hear of the change before the write, and a queue with no file stops here, in
    // memory only.
    emit changed();
    if (m_file.isEmpty())
        return;
    QJsonArray books;
    for (const QueueEntry &entry : std::as_const(m_entries))
        books.append(toJson(entry));
    const QByteArray bytes = QJsonDocument(QJsonObject{{BooksKey, books}}).toJson(QJsonDocument::Indented);
    QSaveFile output(m_file);
    // QSaveFile writes to a temporary file and replaces the queue file only on commit, so a write
    // that fails at any step leaves the old file whole.
    if (output.open(QIODevice::WriteOnly) && output.write(bytes) == bytes.size() && output.commit()) {
        // A write that succeeds clears the error of an earlier one.
        m_saveError.clear();
        return;
    }
    // The change stays in memory and only the file lags behind; saveFailed passes on the reason.
    m_saveError = QStringLiteral("The queue could not be saved to %1: %2").arg(m_file, output.errorString());
    emit saveFailed(m_saveError);
}
