// The main window's toolbar and address bar: Home, Back, Forward, the address with Go, the tick
// count, Help and About, and what the browser tells the window of its address and pop-ups.
#include "MainUnit.h"

#include "aboutbox.h"
#include "anchoredpanel.h"
#include "chromium.h"
#include "errorreport.h"
#include "mainwindowlayout.h"
#include "siteurls.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QToolButton *toolButton(QWidget *parent, const QString &image, const QString &hint, const QRect &bounds)
{
    // Auto-raise shows the button flat until the pointer is over it; the bounds are absolute
    // within the toolbar.
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(hint);
    button->setGeometry(bounds);
    return button;
}

QToolButton *captionButton(QWidget *parent, const QString &image, const QString &caption, const QRect &bounds)
{
    // The caption doubles as the tooltip. The icon shrinks to 20 px to leave room for the text
    // under it.
    QToolButton *button = toolButton(parent, image, caption, bounds);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(20, 20));
    return button;
}

} // namespace

void TMainfm::createToolbar(QVBoxLayout *layout)
{
    // Widgets are placed for a toolbar 1072 px wide. The address box is anchored left and right,
    // and Go, the tick count, Help and About are anchored right.
    Panel1 = new TAnchoredPanel(DesignClientWidth, this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(45);
    Panel1->resize(DesignClientWidth, 45);
    Panel1->setAutoFillBackground(true);
    // A white Window colour only shows because auto-fill is on.
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    layout->addWidget(Panel1);

    IconImage = new QLabel(Panel1);
    IconImage->setGeometry(0, 0, 49, 45);
    homebtn = toolButton(Panel1, QStringLiteral(":/images/home.png"), QStringLiteral("Home"), {77, 8, 33, 31});
    backbtn = toolButton(Panel1, QStringLiteral(":/images/back.png"), QStringLiteral("Go Back"), {108, 8, 33, 31});
    forwardbtn = toolButton(Panel1, QStringLiteral(":/images/forward.png"), QStringLiteral("Go Forward"), {139, 8, 33, 31});
    addressed = new QLineEdit(Panel1);
    // 176 + 593 = 769, where Go starts.
    addressed->setGeometry(176, 13, 593, 21);
    Panel1->anchorLeftRight(addressed);
    gobtn = toolButton(Panel1, QStringLiteral(":/images/go.png"), QStringLiteral("Go"), {769, 8, 33, 31});
    Panel1->anchorRight(gobtn);
    // Shows "--" until the controller reports its first tick count.
    ticklabel = new QLabel(QStringLiteral("--"), Panel1);
    ticklabel->setGeometry(808, 16, 60, 14);
    Panel1->anchorRight(ticklabel);
    SpeedButton1 = captionButton(Panel1, QStringLiteral(":/images/help.png"), QStringLiteral("Help"), {983, 0, 49, 45});
    Panel1->anchorRight(SpeedButton1);
    // About ends at 1072, the design width.
    Aboutbtn = captionButton(Panel1, QStringLiteral(":/images/about.png"), QStringLiteral("About"), {1023, 0, 49, 45});
    Panel1->anchorRight(Aboutbtn);
}

void TMainfm::connectToolbar()
{
    connect(homebtn, &QToolButton::clicked, this, Guarded([this](bool) { homebtnClick(); }));
    connect(backbtn, &QToolButton::clicked, this, Guarded([this](bool) { backbtnClick(); }));
    connect(forwardbtn, &QToolButton::clicked, this, Guarded([this](bool) { forwardbtnClick(); }));
    connect(gobtn, &QToolButton::clicked, this, Guarded([this](bool) { gobtnClick(); }));
    connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this](bool) { SpeedButton1Click(); }));
    connect(Aboutbtn, &QToolButton::clicked, this, Guarded([this](bool) { AboutbtnClick(); }));
    // The filter catches Enter in the address box; see eventFilter.
    addressed->installEventFilter(this);
}

bool TMainfm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == addressed && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return and keypad Enter are both passed as character 13. The event is not consumed, so
        // the address box still receives the key.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            RunGuarded([this] { addressedKeyPress(QChar(13)); });
    }
    return QWidget::eventFilter(watched, event); // the key goes on to the address bar
}

void TMainfm::LoadOrReload(const QString &url)
{
    // Nothing happens until the browser exists.
    if (!chm->HasBrowser())
        return;
    // The same URL is reloaded, because loading it again might not refresh the page.
    if (chm->MainFrameUrl() == url)
        chm->Reload();
    else
        chm->LoadURL(url);
}

void TMainfm::homebtnClick()
{
    LoadOrReload(HomeUrl());
}

void TMainfm::backbtnClick()
{
    chm->GoBack();
}

void TMainfm::forwardbtnClick()
{
    chm->GoForward();
}

void TMainfm::gobtnClick()
{
    // Loads the address text as typed.
    chm->LoadURL(addressed->text());
}

void TMainfm::addressedKeyPress(QChar key)
{
    // Only character 13 loads the address, and only once the browser exists.
    if (key == QChar(13) && chm->HasBrowser())
        chm->LoadURL(addressed->text());
}

void TMainfm::SpeedButton1Click()
{
    QDesktopServices::openUrl(QUrl(HelpUrl()));
}

void TMainfm::AboutbtnClick()
{
    TAboutfm about(this);
    about.exec();
}

void TMainfm::chmAddressChange(int browserId, bool isMainFrame, const QString &url)
{
    // Other browsers' or frames' addresses would otherwise overwrite the address bar.
    if (chm->IsOwnMainFrame(browserId, isMainFrame))
        addressed->setText(url);
}

bool TMainfm::chmBeforePopup(int browserId, const QString &targetUrl)
{
    // Returning false lets the pop-up open in a window of its own.
    if (targetUrl == QLatin1String("about:blank"))
        return false; // opens in a window of its own
    // Anything else replaces the page of the browser that asked, once the request is over.
    QTimer::singleShot(0, chm, [chm = chm, browserId, targetUrl] { chm->LoadURLIn(browserId, targetUrl); });
    // true tells the browser the pop-up is handled here.
    return true;
}
