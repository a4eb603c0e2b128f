// The main window's hookup of the download run: the book and its controller, whose events go to
// the log, the progress bar and the desktop, and the run buttons and page boxes that drive it.
#include "MainUnit.h"

#include "apperror.h"
#include "chromium.h"
#include "desktopnotify.h"
#include "errorreport.h"
#include "folders.h"
#include "keepawake.h"
#include "logmemo.h"
#include "queuepanel.h"
#include "runlogwriter.h"
#include "sitedownloadlog.h"
#include "vbooks.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

void TMainfm::connectRunButtons()
{
    // Each handler ignores clicked's bool and runs through Guarded.
    connect(downloadbtn, &QPushButton::clicked, this, Guarded([this](bool) { downloadbtnClick(); }));
    connect(stopbtn, &QPushButton::clicked, this, Guarded([this](bool) { stopbtnClick(); }));
    connect(rebuildbtn, &QPushButton::clicked, this, Guarded([this](bool) { rebuildbtnClick(); }));
}

void TMainfm::setupRun()
{
    // Book and Controller are created here, before setupQueue and setupShelf take references to
    // them.
    Book = new TePubobj;
    Controller = new TDownloadController(*chm, *Book, PageScript);
    m_runLog = new RunLogWriter(*Memo1, this);
    connect(Controller, &TDownloadController::Event, m_runLog, &RunLogWriter::Write);
    connect(Controller, &TDownloadController::Failed, this, &ReportError);
    connect(m_runLog, &RunLogWriter::Notice, this, &NotifyDesktop);
    // true requests keep-awake and false releases it.
    connect(Controller, &TDownloadController::AwakeNeeded, this, [](bool needed) {
        needed ? KeepAwake::Request() : KeepAwake::Release();
    });
    connect(Controller, &TDownloadController::WorkingChanged, this, &TMainfm::showWorking);
    connect(Controller, &TDownloadController::TickCountChanged, this, [this](int ticks) { ticklabel->setText(QString::number(ticks)); });
    // Download and Add to queue are enabled only on a book page. Other pages also hide Rebuild,
    // which RebuildAvailable shows again.
    connect(&Controller->Display(), &TBookOnDisplay::BookPageLoaded, this, [this] {
        downloadbtn->setEnabled(true);
        QueuePanel->setAddEnabled(true);
    });
    connect(&Controller->Display(), &TBookOnDisplay::OtherPageLoaded, this, [this] {
        downloadbtn->setEnabled(false);
        QueuePanel->setAddEnabled(false);
        rebuildbtn->hide();
    });
    connect(Controller, &TDownloadController::RebuildAvailable, rebuildbtn, &QWidget::setVisible);
    connect(Controller, &TDownloadController::OpenOutputFolder, this, &TMainfm::OpenOutputFolder);
    GuardSiteDownloads(m_profile, *Controller, *Book, {addressed, gobtn});
    connect(m_runLog, &RunLogWriter::Progress, this, [this](int value, int maximum, const QString &text) {
        // qMax(1, maximum) keeps the range from being 0..0, and the value is clamped into it.
        // Example: value 12 with maximum 0 gives range 0..1 and value 1.
        progressbar->setRange(0, qMax(1, maximum));
        progressbar->setValue(qBound(0, value, qMax(1, maximum)));
        progressbar->setFormat(text);
        progressbar->show();
    });
    connect(m_runLog, &RunLogWriter::ProgressEnded, progressbar, &QWidget::hide);
}

PageRange TMainfm::RequestedRange() const
{
    // With both boxes empty, the default PageRange is returned without parsing.
    const QString from = started->text().trimmed(), to = ended->text().trimmed();
    if (from.isEmpty() && to.isEmpty())
        return PageRange();
    QString error;
    // The boxes are joined as "from-to". Example: "5" and "" give "5-". A parse failure throws,
    // with the parser's message after the box names.
    const std::optional<PageRange> range = ParsePageRange(from + QLatin1Char('-') + to, &error);
    if (!range)
        throw AppError(QStringLiteral("Download From / To: %1").arg(error));
    return *range;
}

void TMainfm::downloadbtnClick()
{
    // RequestedRange runs first, so a bad range throws before Start.
    Controller->SetPageRange(RequestedRange());
    Controller->Start();
    // Returns focus to the browser.
    chm->SetFocus();
}

void TMainfm::stopbtnClick()
{
    Controller->Stop();
}

void TMainfm::rebuildbtnClick()
{
    Controller->Rebuild();
}

void TMainfm::setWorking(bool Value)
{
    // true starts the controller and false stops it.
    Value ? Controller->Start() : Controller->Stop();
}

void TMainfm::Timer1Timer()
{
    Controller->Tick();
}

void TMainfm::WMBookPage()
{
    Controller->IdentifyBook();
}

void TMainfm::OpenOutputFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(AppFolders().dataFolder));
}
