#pragma once

#include "bookactions.h"
#include "bookbuilds.h"
#include "bookqueue.h"
#include "booksequence.h"
#include "runlogwriter.h"
#include "vbooks.h"

#include <QObject>
#include <QString>

class ActivityLogSink;
class IBrowser;
class ShelfWatch;
class TBooksPanel;
class TDownloadController;

// What the Books list's actions do, with the window's parts: Resume opens the book's viewer at
// its first page not stored and downloads (one book sequence of its own, as the queue runs a
// book); Add to queue queues it; Rebuild builds its PDF from its pages with the window's build
// choices on a builder of the list's own; Open PDF and Show folder hand the file or folder to
// the desktop; Remove pages asks, then moves the book's page files to the desktop's trash. It
// follows what the window does (a download, a build, a queued book opening) to say which
// actions the current book allows and why not, and shows it in the book's row.
class TShelfActions : public QObject
{
    Q_OBJECT
public:
    struct Window
    {
        TDownloadController &controller;
        TePubobj &book;           // the window's book: the one a run downloads or Rebuild builds
        IBrowser &browser;
        BookQueue &queue;
        BookSequence &queueRun;
        ActivityLogSink &log;
    };
    TShelfActions(const Window &window, TBooksPanel &panel, ShelfWatch &watch, QObject *parent = nullptr);
    ~TShelfActions() override; // a build of the list's stops at its next page

    // What the window and the list are doing now.
    ShelfBusy Busy() const;
    // Carries out an action on the book in folderName, as its button does.
    void Act(BookAction action, const QString &folderName);

private:
    void resume(const StoredBook &book);
    void addToQueue(const StoredBook &book);
    void rebuild(const StoredBook &book);
    void openPdf(const StoredBook &book);
    void showFolder(const StoredBook &book);
    void removePages(const StoredBook &book);
    // Says what happened in the line under the list and, when the window is not at work, in
    // the activity log.
    void tell(const QString &line);
    bool windowBusy() const;
    void windowEvent(const RunEvent &event);
    void listBuildEvent(const RunEvent &event);
    void setWindowActivity(const QString &activity);
    void updateActions();

    Window m_window;
    TBooksPanel &m_panel;
    ShelfWatch &m_watch;
    BookQueue m_resumeQueue;     // the one book Resume runs, in memory
    BookSequence m_resume;
    TePubobj m_listBook;         // the book Rebuild from the list builds
    TBookBuilds m_listBuilds;
    RunLogWriter m_listBuildLog; // its end in the activity log
    QString m_listBuildFolder;
    QString m_openingFolder;     // a book the queue or Resume opens for a run
    QString m_activityFolder;    // the book whose row shows what the window does
    int m_removals = 0;          // removals under way on their threads
};
