/*
 * Turns the Books panel's action requests into work on a stored book, and keeps each action's
 * block reason and each row's activity text current. The constructor connects the panel, the shelf
 * watch, the window's download controller, both book sequences and the list's own builder to this
 * object. Each signal that changes what is busy ends in updateActions, which takes a ShelfBusy
 * snapshot from Busy and asks BookActionBlock for every action's reason. Act checks that reason
 * again before it dispatches, so a button shown before the state changed cannot start a blocked
 * action. The handlers share folder names (m_listBuildFolder, m_openingFolder, m_activityFolder)
 * and the m_removals count.
 */
#include "shelfactions.h"

#include "activitylog.h"
#include "apperror.h"
#include "bookidentity.h"
#include "booksmodel.h"
#include "bookspanel.h"
#include "buildchoices.h"
#include "desktopnotify.h"
#include "downloadcontroller.h"
#include "ibrowser.h"
#include "pageremoval.h"
#include "runtexts.h"
#include "shelfwatch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace {

// Wraps the book's display title in typographic double quotes for status and log lines.
QString quoted(const StoredBook &book)
{
    return QStringLiteral("\u201c%1\u201d").arg(book.displayTitle());
}

// Gives the folder name for a book id, or an empty string when BookFolderName throws AppError; an
// empty result leaves m_openingFolder empty, so Busy then sees no book being opened.
QString folderOf(const QString &bookId)
{
    try {
        return BookFolderName(bookId);
    } catch (const AppError &) {
        return {};
    }
}

} // namespace

// m_resume runs on the window's controller and browser but over m_resumeQueue, so a Resume never
// touches the window's queue; m_resumeQueue is declared before m_resume, so it already exists when
// m_resume gets it. m_listBuilds builds m_listBook.
TShelfActions::TShelfActions(const Window &window, TBooksPanel &panel, ShelfWatch &watch, QObject *parent)
    : QObject(parent), m_window(window), m_panel(panel), m_watch(watch),
      m_resume(window.controller, window.browser, m_resumeQueue), m_listBuilds(m_listBook), m_listBuildLog(window.log)
{
    connect(&m_panel, &TBooksPanel::actionRequested, this, &TShelfActions::Act);
    connect(&m_panel, &TBooksPanel::currentBookChanged, this, &TShelfActions::updateActions);
    // Each scan replaces the model's whole book list, and the blocks are worked out again because
    // the current book's state may have changed.
    connect(&m_watch, &ShelfWatch::Scanned, this, [this](const QList<StoredBook> &books) {
        m_panel.model()->setBooks(books);
        updateActions();
    });
    // Direct: a build of the window's starts only once one of the list's of that book is gone.
    connect(&m_window.controller, &TDownloadController::Event, this, &TShelfActions::windowEvent, Qt::DirectConnection);
    connect(&m_window.controller, &TDownloadController::WorkingChanged, this, &TShelfActions::updateActions);
    connect(&m_listBuilds, &TBookBuilds::Event, this, &TShelfActions::listBuildEvent);
    connect(&m_listBuildLog, &RunLogWriter::Notice, this, &NotifyDesktop);
    // A book the queue or Resume opens for a run is not to be touched meanwhile.
    for (BookSequence *sequence : {&m_window.queueRun, &m_resume}) {
        // From BookOpening on, Busy counts this folder as a run under way, even before the
        // controller reports Working.
        connect(sequence, &BookSequence::BookOpening, this, [this](const QueueEntry &entry) {
            m_openingFolder = folderOf(entry.bookId);
            updateActions();
        });
        // Started, not opened or ended all clear the opening folder; once a book has started,
        // controller.Working carries the run instead.
        auto opened = [this] {
            m_openingFolder.clear();
            updateActions();
        };
        connect(sequence, &BookSequence::BookStarted, this, opened);
        connect(sequence, &BookSequence::BookNotOpened, this, opened);
        connect(sequence, &BookSequence::BookEnded, this, opened);
    }
    // Only m_resume's failures are told here; the window's queue run is not.
    connect(&m_resume, &BookSequence::BookNotOpened, this, [this](const QueueEntry &entry, const QString &why) {
        tell(QStringLiteral("%1 could not be resumed: %2").arg(entry.title, why));
    });
    // Fills the list from the watch's current books, since a Scanned signal only comes with the
    // next scan.
    m_panel.model()->setBooks(m_watch.Books());
    updateActions();
}

TShelfActions::~TShelfActions()
{
    // The Rebuild completion callback captures this, so the list's build is abandoned before the
    // object goes.
    m_listBuilds.Abandon();
}

ShelfBusy TShelfActions::Busy() const
{
    ShelfBusy busy;
    // runFolder is the window's book while the controller works, otherwise the folder being
    // opened, and empty when neither is true.
    busy.runUnderWay = m_window.controller.Working() || !m_openingFolder.isEmpty();
    busy.runFolder = m_window.controller.Working() ? m_window.book.dirid : m_openingFolder;
    // buildFolder is set only while the window's builder or the controller is busy; otherwise it
    // keeps its default.
    if (m_window.book.Builder.Busy() || m_window.controller.Busy())
        busy.buildFolder = m_window.book.dirid;
    busy.listBuildFolder = m_listBuildFolder;
    return busy;
}

void TShelfActions::updateActions()
{
    // With no current book, blocks stays empty and the panel gets an empty map.
    const StoredBook *book = m_panel.currentBook();
    QMap<BookAction, QString> blocks;
    if (book) {
        const ShelfBusy busy = Busy();
        for (BookAction action : {BookAction::Resume, BookAction::Queue, BookAction::Rebuild, BookAction::OpenPdf,
                                  BookAction::ShowFolder, BookAction::RemovePages})
            blocks.insert(action, m_removals > 0 && action == BookAction::RemovePages
                                      ? QStringLiteral("Pages are being moved to the trash")
                                      : BookActionBlock(action, *book, busy));
    }
    m_panel.setBlocks(blocks);
}

void TShelfActions::tell(const QString &line)
{
    m_panel.setStatus(line);
    // The log's last line is a run's or a build's progress, which rewrites it: the line goes
    // to the log only while the window does neither.
    if (!windowBusy())
        m_window.log.addLine(line);
}

bool TShelfActions::windowBusy() const
{
    return m_window.controller.Working() || m_window.controller.Busy() || m_window.book.Builder.Busy();
}

void TShelfActions::Act(BookAction action, const QString &folderName)
{
    // A folder that is no longer in the model does nothing.
    const int row = m_panel.model()->rowOf(folderName);
    if (row < 0)
        return;
    // A copy, so later changes to the model leave the book being acted on unchanged.
    const StoredBook book = m_panel.model()->book(row);
    // The reason is shown with the action's caption in front of it, for example "Rebuild:
    // <reason>", and nothing runs.
    if (const QString why = BookActionBlock(action, book, Busy()); !why.isEmpty()) {
        m_panel.setStatus(QStringLiteral("%1: %2").arg(BookActionCaption(action), why));
        return;
    }
    switch (action) {
    case BookAction::Resume:
        resume(book);
        return;
    case BookAction::Queue:
        addToQueue(book);
        return;
    case BookAction::Rebuild:
        rebuild(book);
        return;
    case BookAction::OpenPdf:
        openPdf(book);
        return;
    case BookAction::ShowFolder:
        showFolder(book);
        return;
    case BookAction::RemovePages:
        removePages(book);
        return;
    }
}

void TShelfActions::resume(const StoredBook &book)
{
    // A book with every page stored has nothing to download, for example "(300 of 300)".
    if (book.complete()) {
        tell(QStringLiteral("Every page of %1 is stored (%2 of %2): nothing to download; Rebuild makes its PDF again")
                 .arg(quoted(book))
                 .arg(book.totalPages));
        return;
    }
    // The run starts at the first page not stored, through that page's URL built from the book's
    // address.
    const int page = book.firstPageNotStored();
    QueueEntry entry;
    entry.url = BookPageUrl(book.address, page);
    entry.bookId = book.id;
    entry.title = book.displayTitle();
    entry.pages = book.totalPages;
    // The resume queue is emptied first, so m_resume runs only this one book.
    while (!m_resumeQueue.isEmpty())
        m_resumeQueue.remove(0);
    m_resumeQueue.add(entry);
    tell(QStringLiteral("Resuming %1 at page %2").arg(quoted(book)).arg(page));
    m_resume.Start();
}

void TShelfActions::addToQueue(const StoredBook &book)
{
    QueueEntry entry;
    // A complete book is queued at its address; any other book is queued at its first page not
    // stored.
    entry.url = book.complete() ? book.address : BookPageUrl(book.address, book.firstPageNotStored());
    entry.bookId = book.id;
    entry.title = book.displayTitle();
    entry.pages = book.totalPages;
    // add returns false when the book is queued already, and that is told instead.
    if (m_window.queue.add(entry))
        tell(QStringLiteral("Queued: %1").arg(entry.title));
    else
        tell(QStringLiteral("The book is in the queue already: %1").arg(entry.title));
}

void TShelfActions::rebuild(const StoredBook &book)
{
    // m_listBook is reused for each list Rebuild: its id, its folder and the window's current
    // build choices are written over it every time.
    m_listBook.id = book.id;
    m_listBook.dirid = book.folderName;
    TakeBuildChoices(m_listBook, m_window.controller.Settings);
    // Names the row that shows the build's progress and the folder Busy reports as
    // listBuildFolder.
    m_listBuildFolder = book.folderName;
    m_panel.model()->setActivity(book.folderName, QStringLiteral("building the PDF"));
    tell(QStringLiteral("Rebuilding the PDF of %1 from its stored pages").arg(quoted(book)));
    updateActions();
    // A book whose count is not known is built up to its last page there is a file of.
    m_listBuilds.Rebuild(book.lastPage(), [this](const BookBuildOutcome &) {
        // When the build ends, the row's text and the folder are cleared and the watch is
        // refreshed, so the list shows the new PDF.
        m_panel.model()->setActivity(m_listBuildFolder, QString());
        m_listBuildFolder.clear();
        updateActions();
        m_watch.Refresh();
    });
}

void TShelfActions::listBuildEvent(const RunEvent &event)
{
    // Progress only rewrites the row's text, for example "building the PDF: page 12 / 300".
    if (const auto *progress = std::get_if<RunEvents::BuildProgress>(&event)) {
        m_panel.model()->setActivity(m_listBuildFolder,
                                     QStringLiteral("building the PDF: page %1 / %2").arg(progress->page).arg(progress->totalPages));
        return;
    }
    // Its end as the window's Rebuild tells it; its progress stays in its row, so the log's last
    // line stays the window's own.
    const auto *ended = std::get_if<RunEvents::BuildEnded>(&event);
    // Events other than progress and the build's end are ignored.
    if (!ended)
        return;
    const BookBuildOutcome &outcome = ended->outcome;
    // The log gets the end only while the window is idle, as in tell.
    if (!windowBusy())
        m_listBuildLog.Write(*ended);
    switch (outcome.kind) {
    case BookBuildOutcome::Written:
        m_panel.setStatus(outcome.result.missing.isEmpty()
                              ? QStringLiteral("PDF written: %1").arg(outcome.path)
                              : QStringLiteral("PDF written without pages%1: %2").arg(outcome.result.missing, outcome.path));
        return;
    case BookBuildOutcome::NoPages:
        m_panel.setStatus(BuildEndedText(*ended));
        return;
    // Only a failure goes through tell and so can reach the log; Written and NoPages change the
    // status line alone, and a cancelled build, such as one abandoned, says nothing.
    case BookBuildOutcome::Failed:
        tell(QStringLiteral("The PDF could not be built: %1").arg(outcome.error));
        return;
    case BookBuildOutcome::Cancelled:
        return;
    }
}

void TShelfActions::openPdf(const StoredBook &book)
{
    // Relies on book.pdf being set; Act reaches this only after BookActionBlock allowed OpenPdf.
    QDesktopServices::openUrl(QUrl::fromLocalFile(book.pdf->path));
}

void TShelfActions::showFolder(const StoredBook &book)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(book.folder));
}

void TShelfActions::removePages(const StoredBook &book)
{
    // The closing sentence depends on whether a PDF remains, whether files not of the book stay in
    // its folder, or whether nothing is left.
    QString after;
    if (book.pdf)
        after = QStringLiteral("Its PDF stays: %1").arg(book.pdf->path);
    else if (!book.listing.foreign.isEmpty())
        after = QStringLiteral("It has no PDF. Its record stays, and so do the files not of the book: %1")
                    .arg(book.listing.foreign.join(QStringLiteral(", ")));
    else
        after = QStringLiteral("It has no PDF: nothing of the book is left, and it leaves the list.");
    const QString question =
        QStringLiteral("Move the page files of %1 (%2) to the trash?\n\nThey take %3 on the disk, freed once the trash is emptied. %4")
            .arg(quoted(book), book.id, RoomText(book.listing.ownBytes), after);
    // A modal question over the panel's window; No is the default, so Enter keeps the pages.
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Remove pages"), question, QMessageBox::Yes | QMessageBox::No,
                    m_panel.window());
    ask.setObjectName(QStringLiteral("removepagesquestion"));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    // Renaming thousands of files takes a moment: on a thread of its own.
    ++m_removals;
    m_panel.model()->setActivity(book.folderName, QStringLiteral("moving its pages to the trash"));
    updateActions();
    // Lets the result handler find out whether this object was destroyed while the thread ran.
    QPointer<TShelfActions> self(this);
    // The book is captured by value, so the thread works on its own copy.
    QThread *thread = QThread::create([self, book] {
        const PageRemoval removal = RemoveBookPages(book);
        // Queued on qApp, the handler runs on the main thread even if this object is gone, which
        // is why it checks self first.
        QMetaObject::invokeMethod(qApp, [self, book, removal] {
            if (!self)
                return;
            --self->m_removals;
            self->m_panel.model()->setActivity(book.folderName, QString());
            if (removal.done)
                self->tell(QStringLiteral("Moved the page files of %1 to the trash (%2)").arg(quoted(book), RoomText(book.listing.ownBytes)));
            else
                self->tell(QStringLiteral("The page files of %1 were not removed: %2").arg(quoted(book), removal.error));
            self->updateActions();
            self->m_watch.Refresh();
        }, Qt::QueuedConnection);
    });
    // The thread object deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TShelfActions::setWindowActivity(const QString &activity)
{
    // If the window's book changed since the last text, the old row is cleared: with the window
    // moving from folder A to B, A's row goes blank and B's gets the text.
    if (!m_activityFolder.isEmpty() && m_activityFolder != m_window.book.dirid)
        m_panel.model()->setActivity(m_activityFolder, QString());
    // Remembers the row only while it shows a text, so an empty activity forgets it.
    m_activityFolder = activity.isEmpty() ? QString() : m_window.book.dirid;
    m_panel.model()->setActivity(m_window.book.dirid, activity);
}

void TShelfActions::windowEvent(const RunEvent &event)
{
    // Runs inside the controller's emit, because of the direct connection, before the window's
    // build goes on.
    if (std::holds_alternative<RunEvents::BuildStarted>(event) && m_window.book.dirid == m_listBuildFolder) {
        // The window builds the book the list builds: the list's build gives way, so the two
        // never write its PDF at once.
        m_listBuilds.Abandon();
        m_panel.model()->setActivity(m_listBuildFolder, QString());
        m_listBuildFolder.clear();
        m_panel.setStatus(QStringLiteral("The Books list's Rebuild of this book stopped: the window builds it"));
    }
    // Each stored page refreshes the watch, so the row's page count follows the download.
    if (const auto *stored = std::get_if<RunEvents::PageStored>(&event)) {
        setWindowActivity(QStringLiteral("downloading: %1").arg(RunProgressText(stored->progress)));
        m_watch.Refresh();
    } else if (const auto *progressed = std::get_if<RunEvents::Progressed>(&event)) {
        setWindowActivity(QStringLiteral("downloading: %1").arg(RunProgressText(progressed->progress)));
    } else if (const auto *build = std::get_if<RunEvents::BuildProgress>(&event)) {
        setWindowActivity(QStringLiteral("building the PDF: page %1 / %2").arg(build->page).arg(build->totalPages));
    } else if (std::holds_alternative<RunEvents::BuildEnded>(event) || std::holds_alternative<RunEvents::Ended>(event)) {
        setWindowActivity(QString());
        m_watch.Refresh();
    } else if (std::holds_alternative<RunEvents::Idle>(event)) {
        setWindowActivity(QString());
    } else {
        // Other events change nothing and skip updateActions.
        return;
    }
    updateActions();
}
