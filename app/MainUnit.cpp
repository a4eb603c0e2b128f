// The program's window put together from its parts (the toolbar and address bar,
// mainwindowtoolbar.cpp; the panels, mainwindowpanels.cpp; the run's hookup, mainwindowrun.cpp),
// the browser asked for and the window placed once it exists, and the close.
#include "MainUnit.h"

#include "activitylog.h"
#include "chromium.h"
#include "errorreport.h"
#include "keepawake.h"
#include "logmemo.h"
#include "mainwindowlayout.h"
#include "resourceimage.h"
#include "resourcetext.h"
#include "shelfactions.h"
#include "shelfwatch.h"
#include "starturl.h"
#include "siteurls.h"
#include "vbooks.h"
#include "windowfont.h"
#include "windowmessages.h"
#include "windowparent.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TMainfm::TMainfm(QWebEngineProfile *profile, QWidget *parent) : QWidget(parent), m_profile(profile)
{
    createControls();
    FormCreate();
}

TMainfm::~TMainfm()
{
    delete ShelfActions; // it follows the controller and the list
    delete Shelf;
    delete Controller; // before the book it captures into
    delete Book;
    KeepAwake::Release(); // a run may still hold the request
    SetActivityLogSink(nullptr);
}

void TMainfm::createControls()
{
    setFont(WindowFont(11));
    resize(DesignClientWidth, DesignClientHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move((screen->geometry().width() - DesignClientWidth) / 2, (screen->geometry().height() - DesignClientHeight) / 2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    createToolbar(layout);
    createPanels(layout);

    chm = new TChromium(m_profile, this);

    connectToolbar();
    connectRunButtons();
    connect(chm, &TChromium::AfterCreated, this, Guarded([this](int) { OnAfterCreated(); }));
    connect(chm, &TChromium::BeforeClose, this, Guarded([this](int) { OnBeforeClose(); }));
    connect(chm, &TChromium::AddressChange, this, Guarded([this](int id, bool isMain, const QString &url) {
                chmAddressChange(id, isMain, url);
            }));
    connect(chm, &TChromium::BeforePopup, this, [this](int id, const QString &url, bool *cancel) {
        RunGuarded([&] { *cancel = chmBeforePopup(id, url); });
    });
}

void TMainfm::FormCreate()
{
    FCanClose = false;
    FClosing = false;
    LoadPngResource(QStringLiteral("ICONBMP"), IconImage);
    setWindowTitle(QStringLiteral("Quillmoor Downloader"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmoor Downloader"));
    setWindowIcon(IconImage->pixmap());
    PageScript = ResourceText(QStringLiteral("jsQM"), QStringLiteral("HTML"));
    trimActivityPanel();
    show();
    Panel5->setFixedHeight(3);
    downloadbtn->setEnabled(false);
    stopbtn->setGeometry(downloadbtn->geometry());
    stopbtn->hide();
    rebuildbtn->hide();
    setupRun();
    setupTextRecognition();
    setupCompact();
    SetActivityLogSink(Memo1);
    AddLog(QStringLiteral("Copy book link from browser, paste in address bar and open ebook,  click \"download\" "
                          "button to download ebook when it is ready"));
    setupQueue();
    setupShelf();
}

void TMainfm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    RunGuarded([this] { FormShow(); });
}

void TMainfm::FormShow()
{
    if (m_browserRequested)
        return;
    m_browserRequested = true;
    chm->CreateBrowser(CEFWin); // without a browser the window still works, with no page
}

void TMainfm::OnAfterCreated()
{
    QCoreApplication::postEvent(this, new QEvent(WindowMessage::WM_BROWSERCREATED));
}

QRect TMainfm::BrowserWindowBounds(const QRect &workArea)
{
    const int height = workArea.height() - 80;
    const int width = 1500;
    // Integer division truncating toward zero, in screen coordinates: the work area's own
    // origin is not added, and a work area narrower than the window gives a negative left.
    return {(workArea.width() - width) / 2, (workArea.height() - height) / 2, width, height};
}

void TMainfm::WMBrowserCreated()
{
    if (FClosing || !CEFWin)
        return; // the browser host is gone already
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect bounds = BrowserWindowBounds(screen->availableGeometry());
    // The bounds are the outer frame's; the frame's borders come off the client size.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    resize(bounds.width() - frameExtra.width(), bounds.height() - frameExtra.height());
    move(bounds.topLeft());
    const QString startUrl = TakeStartUrl(); // an address from the command line goes first
    LoadOrReload(startUrl.isEmpty() ? HomeUrl() : startUrl);
}

bool TMainfm::event(QEvent *event)
{
    if (event->type() == WindowMessage::WM_BROWSERCREATED) {
        RunGuarded([this] { WMBrowserCreated(); });
        return true;
    }
    if (event->type() == WindowMessage::WM_CLOSE) {
        close();
        return true;
    }
    return QWidget::event(event);
}

void TMainfm::closeEvent(QCloseEvent *event)
{
    bool canClose = false;
    RunGuarded([&] { FormCloseQuery(canClose); });
    event->setAccepted(canClose);
    if (canClose)
        emit Closed();
}

void TMainfm::FormCloseQuery(bool &CanClose)
{
    CanClose = FCanClose;
    if (FClosing)
        return; // the browser is closing already; its report closes the window
    FClosing = true;
    hide(); // at once: ending a build or a recognition in hand takes a moment
    Controller->Close(); // no tick, capture or build goes on; the earlier PDF stays
    if (!chm->HasBrowser()) {
        // No browser to wait for (never created): nothing will report, close now.
        FCanClose = true;
        CanClose = true;
        return;
    }
    chm->CloseBrowser();
    CEFWin->deleteLater();
    CEFWin = nullptr;
}

void TMainfm::OnBeforeClose()
{
    if (chm->BrowserId() != 0)
        return;
    FCanClose = true;
    QCoreApplication::postEvent(this, new QEvent(WindowMessage::WM_CLOSE));
}
