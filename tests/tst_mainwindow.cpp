/*
 * Drives the downloader's main window end to end against a local test site, one fresh window per
 * test. initTestCase starts the site, registers the pages the tests load, then readies the
 * fixture. init opens a window that must start at the site's home address, and cleanup closes it
 * and fails the test if the fixture collected any error. The tests cover the start layout, the log
 * routines, navigation through the address bar and the toolbar buttons, popups, help and about,
 * the two-pass close, and the searchable and compact PDF options, which must persist across a
 * close and reopen.
 */
#include "MainUnit.h"
#include "resourcetext.h"
#include "aboutbox.h"
#include "activitylog.h"
#include "anchoredpanel.h"
#include "chromium.h"
#include "engineprofile.h"
#include "folders.h"
#include "logmemo.h"
#include "pagesync.h"
#include "testenv.h"
#include "viewersite.h"
#include "windowfixture.h"
#include "vbooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineView>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

// Records the addresses the program hands to the user's own browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every address passed to open, in the order the calls arrive.
    QList<QUrl> opened;
public slots:
    // Found by name: QDesktopServices::setUrlHandler is given the method name "open", so the
    // slot's name and signature must stay as they are.
    void open(const QUrl &url) { opened << url; }
};

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startState();
    void browserWindowBounds_data();
    void browserWindowBounds();
    void logRoutines();
    void addressBarEnterAndGo();
    void homeLoadsThenReloads();
    void loadOrReloadComparesExactly();
    void backAndForward();
    void addressBarFollowsOwnMainFrameOnly();
    void popupToBlankOpensWindow();
    void popupToAddressLoadsInMainFrame();
    void helpOpensHelpPage();
    void aboutBox();
    void closeInTwoPasses();
    void closeWithoutBrowser();
    void searchablePdfOption();
    void searchablePdfWithoutModel();
    void compactPdfOption();

private:
    // Valid only while a window is open and still has its browser view; after the browser has
    // closed this cannot be relied on.
    QWebEnginePage *page() const { return window->chm->View()->page(); }

    // The fixture owns the site and the window; site and window below are copies of its pointers,
    // and window must be refreshed after every reopen.
    WindowFixture fixture;
    ViewerSite *site = nullptr;
    TMainfm *window = nullptr;
    // A reference into the fixture, so errors gathered during a test are seen here and checked in
    // cleanup.
    QStringList &errors = fixture.errors;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(fixture.startSite());
    site = fixture.site;
    site->addPage(QStringLiteral("/page"), "<html><body>page</body></html>");
    // /page and /PAGE differ only in letter case, which loadOrReloadComparesExactly needs to tell
    // a load from a reload.
    site->addPage(QStringLiteral("/PAGE"), "<html><body>PAGE</body></html>");
    site->addPage(QStringLiteral("/a"), "<html><body>a</body></html>");
    site->addPage(QStringLiteral("/b"), "<html><body>b</body></html>");
    // The iframe with id f starts on /a; addressBarFollowsOwnMainFrameOnly later points it at /b.
    site->addPage(QStringLiteral("/framed"), "<html><body><iframe id=\"f\" src=\"/a\"></iframe></body></html>");
    // Runs after the pages are registered, so the site is complete before any window opens.
    fixture.setUp();
}

void TestMainWindow::init()
{
    QVERIFY(fixture.openWindow());
    window = fixture.window;
    // Every test starts with the home address shown, which the navigation tests depend on.
    QCOMPARE(window->addressed->text(), site->homeUrl());
}

void TestMainWindow::cleanup()
{
    QVERIFY(fixture.closeWindow());
    // Any error the fixture recorded during the test, even one that did not fail a check, fails it
    // here.
    QCOMPARE(errors, QStringList());
}

void TestMainWindow::cleanupTestCase()
{
    fixture.tearDown();
}

void TestMainWindow::startState()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmoor Downloader"));
    QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Quillmoor Downloader"));
    QCOMPARE(window->Memo1->lines(),
             QStringList{"Copy book link from browser, paste in address bar and open ebook,  click \"download\" "
                         "button to download ebook when it is ready"});
    QCOMPARE(window->PageScript, ResourceText(QStringLiteral("jsQM"), QStringLiteral("HTML")));

    QVERIFY(!window->downloadbtn->isEnabled());
    QVERIFY(window->downloadbtn->isVisibleTo(window));
    QVERIFY(!window->stopbtn->isVisibleTo(window));
    // The stop button sits exactly over the download button, so only one of the two can be seen at
    // a time.
    QCOMPARE(window->stopbtn->geometry(), window->downloadbtn->geometry());
    QCOMPARE(window->downloadbtn->geometry(), QRect(32, 6, 121, 43));
    QVERIFY(!window->rebuildbtn->isVisibleTo(window));
    QVERIFY(!window->timelabel->isVisibleTo(window));
    QCOMPARE(window->ticklabel->text(), QStringLiteral("--"));
    QCOMPARE(window->panel6->height(), 163); // trimmed to the button row, the range, the progress bar, the text and compact options
    QVERIFY(window->started->isVisibleTo(window));
    QVERIFY(window->ended->isVisibleTo(window));
    QCOMPARE(window->started->text(), QString());
    QCOMPARE(window->ended->text(), QString());
    QVERIFY(!window->progressbar->isVisibleTo(window));
    QCOMPARE(window->Panel5->height(), 3);
    QCOMPARE(window->Panel1->height(), 45);
    QCOMPARE(window->Panel2->width(), 248);
    QCOMPARE(window->IconImage->pixmap().size(), QSize(49, 45));

    const QList<QPair<QWidget *, QString>> hints = {
        {window->homebtn, "Home"}, {window->backbtn, "Go Back"}, {window->forwardbtn, "Go Forward"},
        {window->gobtn, "Go"}, {window->SpeedButton1, "Help"}, {window->Aboutbtn, "About"}};
    // Each pair is a widget and its expected tooltip, unpacked with a structured binding.
    for (const auto &[widget, hint] : hints)
        QCOMPARE(widget->toolTip(), hint);
    QCOMPARE(window->SpeedButton1->text(), QStringLiteral("Help"));
    QCOMPARE(window->Aboutbtn->text(), QStringLiteral("About"));
    QCOMPARE(window->downloadbtn->text(), QStringLiteral("Download"));
    QCOMPARE(window->rebuildbtn->text(), QStringLiteral("Rebuild"));

    // Once the browser exists the window takes its working size; the toolbar's right-hand
    // controls keep their distance to the right edge, the address bar stretches.
    const QRect expected = TMainfm::BrowserWindowBounds(window->screen()->availableGeometry());
    QCOMPARE(window->frameGeometry().size(), expected.size());
    QCOMPARE(window->Aboutbtn->geometry().right(), window->Panel1->width() - 1);
    // The Go button starts 270 + 33 pixels from the toolbar panel's right edge, and the check
    // below requires the address bar to end exactly where Go begins.
    QCOMPARE(window->gobtn->x(), window->Panel1->width() - 270 - 33);
    QCOMPARE(window->addressed->geometry().right() + 1, window->gobtn->x());
}

void TestMainWindow::browserWindowBounds_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("expected");
    // Every row fits width 1500, top 40, height = work height − 80, and x = (work width − 1500) /
    // 2 with the work origin ignored: 1920 gives 210, 1366 gives −67, 1499 gives −0.5 truncated to
    // 0, and origin 100 with width 1600 gives 50, not 150.
    QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << QRect(210, 40, 1500, 960);
    QTest::newRow("narrower than the window") << QRect(0, 0, 1366, 728) << QRect(-67, 40, 1500, 648);
    QTest::newRow("truncates toward zero") << QRect(0, 0, 1499, 601) << QRect(0, 40, 1500, 521);
    QTest::newRow("origin not added") << QRect(100, 30, 1600, 900) << QRect(50, 40, 1500, 820);
}

void TestMainWindow::browserWindowBounds()
{
    QFETCH(QRect, workArea);
    QFETCH(QRect, expected);
    QCOMPARE(TMainfm::BrowserWindowBounds(workArea), expected);
}

void TestMainWindow::logRoutines()
{
    AddLog(QStringLiteral("a"));
    AddLog(QStringLiteral("b"));
    SetLastLog(QStringLiteral("c"));
    // mid(1) skips the start message; SetLastLog replaced the last line, so "b" became "c".
    QCOMPARE(window->Memo1->lines().mid(1), (QStringList{"a", "c"}));
    ClearLog(QString());
    // Clearing with an empty string leaves one empty line, not an empty list.
    QCOMPARE(window->Memo1->lines(), QStringList{QString()});
    AddLog(QStringLiteral("Ready to download"));
    QCOMPARE(window->Memo1->lines(), (QStringList{QString(), "Ready to download"}));
    ClearLog(QStringLiteral("downloading ...."));
    SetLastLog(QStringLiteral("Save page 1 / 3 ..."));
    // ClearLog sets the single line to its argument and SetLastLog overwrites that same line, so
    // only the last text remains.
    QCOMPARE(window->Memo1->lines(), QStringList{"Save page 1 / 3 ..."});
}

void TestMainWindow::addressBarEnterAndGo()
{
    // Enter loads the text exactly as typed.
    const QString viewer = site->viewerUrl(QStringLiteral("book.1"));
    window->addressed->setText(viewer);
    QTest::keyClick(window->addressed, Qt::Key_Return);
    // All navigation waits allow up to 20000 ms, since loading goes through the real browser
    // engine.
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), viewer, 20000);
    QCOMPARE(window->addressed->text(), viewer);

    window->addressed->setText(site->url(QStringLiteral("/page")));
    window->gobtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->url(QStringLiteral("/page")), 20000);

    // Other keys only edit: no load starts, by the time the page has answered a script.
    QSignalSpy loads(page(), &QWebEnginePage::loadStarted);
    QTest::keyClicks(window->addressed, QStringLiteral("x"));
    // A script result travels through the renderer, so a load started by the typed key would have
    // been signalled before this returns.
    QCOMPARE(evaluateJavaScript(page(), QStringLiteral("location.pathname")).toString(), QStringLiteral("/page"));
    QCOMPARE(loads.count(), 0);
    QCOMPARE(window->chm->MainFrameUrl(), site->url(QStringLiteral("/page")));
    // The typed character was appended to the text; only Enter or Go loads it.
    QCOMPARE(window->addressed->text(), site->url(QStringLiteral("/pagex")));
}

void TestMainWindow::homeLoadsThenReloads()
{
    // The Navigation Timing entry's type is "navigate" for a fresh load and "reload" for a reload,
    // which is how the tests tell the two apart.
    const QString kind = QStringLiteral("performance.getEntriesByType('navigation')[0].type");
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/page"))));
    // Taken as a baseline because the home path may already have been hit by earlier tests or by
    // the fixture's own fetches.
    const int homeHits = site->hits(QStringLiteral("/"));

    window->homebtn->click(); // another page shown: load
    QTRY_COMPARE_WITH_TIMEOUT(site->hits(QStringLiteral("/")), homeHits + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->homeUrl(), 20000);
    QTRY_COMPARE(evaluateJavaScript(page(), kind).toString(), QStringLiteral("navigate"));

    window->homebtn->click(); // the home page shown: reload
    QTRY_COMPARE_WITH_TIMEOUT(site->hits(QStringLiteral("/")), homeHits + 2, 20000);
    // A second press with home already shown must reload: another hit on the server, and type
    // "reload".
    QTRY_COMPARE(evaluateJavaScript(page(), kind).toString(), QStringLiteral("reload"));
}

void TestMainWindow::loadOrReloadComparesExactly()
{
    const QString kind = QStringLiteral("performance.getEntriesByType('navigation')[0].type");
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/page"))));
    // Another letter case is another address: loaded, not reloaded.
    window->LoadOrReload(site->url(QStringLiteral("/PAGE")));
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->url(QStringLiteral("/PAGE")), 20000);
    QTRY_COMPARE(evaluateJavaScript(page(), kind).toString(), QStringLiteral("navigate"));
    const int hits = site->hits(QStringLiteral("/PAGE"));
    // The same address, with the same case, as the one shown now, so this call must reload.
    window->LoadOrReload(site->url(QStringLiteral("/PAGE")));
    QTRY_COMPARE_WITH_TIMEOUT(site->hits(QStringLiteral("/PAGE")), hits + 1, 20000);
    QTRY_COMPARE(evaluateJavaScript(page(), kind).toString(), QStringLiteral("reload"));
}

void TestMainWindow::backAndForward()
{
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/a"))));
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/b"))));
    window->backbtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->url(QStringLiteral("/a")), 20000);
    // QTRY_COMPARE because the address bar is updated by an asynchronous report from the browser,
    // after the main frame has changed.
    QTRY_COMPARE(window->addressed->text(), site->url(QStringLiteral("/a")));
    window->forwardbtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->url(QStringLiteral("/b")), 20000);
    QTRY_COMPARE(window->addressed->text(), site->url(QStringLiteral("/b")));
}

void TestMainWindow::addressBarFollowsOwnMainFrameOnly()
{
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/framed"))));
    QTRY_COMPARE(window->addressed->text(), site->url(QStringLiteral("/framed")));

    // A sub-frame navigation leaves the address bar alone.
    const int hits = site->hits(QStringLiteral("/b"));
    // Only the iframe navigates; the main frame's address stays /framed.
    page()->runJavaScript(QStringLiteral("document.getElementById('f').src = '/b';"));
    QTRY_COMPARE_WITH_TIMEOUT(site->hits(QStringLiteral("/b")), hits + 1, 20000);
    // Waiting for the iframe to finish loading makes the next check meaningful: the bar had every
    // chance to change and did not.
    QTRY_COMPARE_WITH_TIMEOUT(evaluateJavaScript(page(), QStringLiteral("document.getElementById('f').contentDocument.readyState")).toString(),
                              QStringLiteral("complete"), 20000); // the sub-frame has loaded /b
    QCOMPARE(window->addressed->text(), site->url(QStringLiteral("/framed")));

    // Typed text stays until the main frame's address changes.
    window->addressed->setText(QStringLiteral("typed"));
    // pushState changes the main frame's address without a load, and that change alone must
    // overwrite the typed text.
    page()->runJavaScript(QStringLiteral("history.pushState({}, '', '/framed?seq=2');"));
    QTRY_COMPARE(window->addressed->text(), site->url(QStringLiteral("/framed?seq=2")));

    // Another browser's address changes change nothing.
    window->chmAddressChange(window->chm->BrowserId() + 1000, true, QStringLiteral("http://elsewhere/"));
    QCOMPARE(window->addressed->text(), site->url(QStringLiteral("/framed?seq=2")));
}

void TestMainWindow::popupToBlankOpensWindow()
{
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/a"))));
    QSignalSpy loads(page(), &QWebEnginePage::loadStarted);
    // A popup to about:blank must open a separate window, counted by PopupCount, and leave the
    // main frame untouched.
    page()->runJavaScript(QStringLiteral("window.open('about:blank');"));
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->PopupCount(), 1, 20000);
    // The main frame has answered a script since, and loaded nothing.
    QCOMPARE(evaluateJavaScript(page(), QStringLiteral("location.pathname")).toString(), QStringLiteral("/a"));
    QCOMPARE(loads.count(), 0);
    QCOMPARE(window->chm->MainFrameUrl(), site->url(QStringLiteral("/a")));
}

void TestMainWindow::popupToAddressLoadsInMainFrame()
{
    QVERIFY(fixture.loadAndWait(site->url(QStringLiteral("/a"))));
    // A popup with a real address is loaded in the main frame instead, so no popup window is kept.
    page()->runJavaScript(QStringLiteral("window.open('/b', '_blank');"));
    QTRY_COMPARE_WITH_TIMEOUT(window->chm->MainFrameUrl(), site->url(QStringLiteral("/b")), 20000);
    QCOMPARE(window->chm->PopupCount(), 0);
}

void TestMainWindow::helpOpensHelpPage()
{
    UrlRecorder recorder;
    // Sends https addresses to the recorder instead of a real browser; the handler is removed at
    // once so later tests are unaffected.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    window->SpeedButton1->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.brindlewick.com/download/help.php?id=55"))});
}

void TestMainWindow::aboutBox()
{
    bool seen = false;
    // The about button blocks in a modal loop, so a zero-delay timer runs this check from inside
    // that loop while the dialog is active.
    QTimer::singleShot(0, this, [&] {
        auto *about = qobject_cast<TAboutfm *>(QApplication::activeModalWidget());
        // A failed QVERIFY here only returns from the lambda; seen then stays false and the check
        // after the click fails the test.
        QVERIFY(about);
        seen = true;
        QCOMPARE(about->size(), QSize(445, 260));
        QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(about->windowTitle(), QStringLiteral("Quillmoor Downloader"));
        // Requires exactly four dot-separated numbers after "Version:" and nothing else.
        const QRegularExpression fourPart(QStringLiteral("^Version:\\d+\\.\\d+\\.\\d+\\.\\d+$"));
        QVERIFY(about->findChild<QLabel *>(QStringLiteral("version"))->text().contains(fourPart));
        const auto buttons = about->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        // Clicking the only button closes the dialog, which lets the click on the about button
        // return.
        buttons.first()->click();
    });
    window->Aboutbtn->click(); // modal: returns once OK closed it
    QVERIFY(seen);
}

void TestMainWindow::closeInTwoPasses()
{
    // The spy is attached before close so that the later, asynchronous Closed signal is counted.
    QSignalSpy closed(window, &TMainfm::Closed);
    // The first close is refused and hides the window while the browser shuts down; Closed must
    // not fire yet.
    QVERIFY(!window->close()); // first pass: refused, the browser closes
    QVERIFY(window->closing());
    QVERIFY(!window->isVisible());
    QVERIFY(!window->close()); // while closing: no effect
    QCOMPARE(closed.count(), 0);
    // Closed arrives only once the browser reports it has gone, after which the window can close
    // and holds no browser.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000); // the browser's report closes the window
    QVERIFY(window->canClose());
    QVERIFY(!window->chm->HasBrowser());
    QVERIFY(!window->CEFWin);

    // Nothing reaches a browser that is gone.
    window->backbtnClick();
    window->homebtnClick();
    window->addressed->setText(site->url(QStringLiteral("/a")));
    // QChar(13) is a carriage return, the same key as Enter.
    window->addressedKeyPress(QChar(13));
    window->gobtnClick();
    // No handler reached a browser: the main frame address stays empty.
    QCOMPARE(window->chm->MainFrameUrl(), QString());
}

void TestMainWindow::closeWithoutBrowser()
{
    // Built directly with no parent and outside the fixture, so it never gets a browser.
    TMainfm noBrowser(nullptr);
    QVERIFY(!noBrowser.chm->HasBrowser());
    // The fixture's window may still fetch things of its own (a favicon): count what these
    // buttons would load.
    const int pageHits = site->hits(QStringLiteral("/a"));
    const int homeHits = site->hits(QStringLiteral("/"));
    noBrowser.addressed->setText(site->url(QStringLiteral("/a")));
    QTest::keyClick(noBrowser.addressed, Qt::Key_Return);
    noBrowser.gobtn->click();
    noBrowser.backbtn->click();
    noBrowser.forwardbtn->click();
    noBrowser.homebtn->click();
    // Flushes pending events so any request the clicks had queued would have reached the site
    // before the hit counts are compared.
    QCoreApplication::processEvents(); // nothing is left to ask for a page: there is no browser
    QCOMPARE(site->hits(QStringLiteral("/a")), pageHits);
    QCOMPARE(site->hits(QStringLiteral("/")), homeHits);

    QSignalSpy closed(&noBrowser, &TMainfm::Closed);
    // With no browser to wait for, close succeeds on the first pass and emits Closed right away.
    QVERIFY(noBrowser.close()); // nothing to wait for
    QCOMPARE(closed.count(), 1);
}

void TestMainWindow::searchablePdfOption()
{
    // English is installed: ticked, English, and what the user chooses is kept.
    QVERIFY(window->searchablebox->isEnabled());
    QVERIFY(window->searchablebox->isChecked());
    QCOMPARE(window->languagebox->currentText(), QStringLiteral("eng"));
    QCOMPARE(window->Controller->Settings.ocrLanguage, QStringLiteral("eng"));
    // Unticking clears the chosen language in the settings and disables the language choice.
    window->searchablebox->click();
    QCOMPARE(window->Controller->Settings.ocrLanguage, QString());
    QVERIFY(!window->languagebox->isEnabled());
    QVERIFY(fixture.closeWindow());
    // Reopening reads the saved settings; window is reassigned because the old window is gone.
    QVERIFY(fixture.openWindow());
    window = fixture.window;
    QVERIFY(!window->searchablebox->isChecked()); // kept between sessions
    QCOMPARE(window->Controller->Settings.ocrLanguage, QString());
    // Ticking again restores English, the installed default.
    window->searchablebox->click();
    QCOMPARE(window->Controller->Settings.ocrLanguage, QStringLiteral("eng"));
}

void TestMainWindow::searchablePdfWithoutModel()
{
    QVERIFY(fixture.closeWindow());
    // An empty temporary directory used as TESSDATA_PREFIX means no OCR language model can be
    // found.
    QTemporaryDir noModels;
    qputenv("TESSDATA_PREFIX", QFile::encodeName(noModels.path()));
    const bool opened = fixture.openWindow();
    // Unset before the QVERIFY, so a failed open cannot leave the variable set for later tests.
    qunsetenv("TESSDATA_PREFIX");
    QVERIFY(opened);
    window = fixture.window;
    QVERIFY(!window->searchablebox->isEnabled());
    QVERIFY(!window->searchablebox->isChecked());
    // On failure the actual tooltip is printed; it must name the English OCR package.
    QVERIFY2(window->searchablebox->toolTip().contains(QStringLiteral("tesseract-ocr-eng")), qPrintable(window->searchablebox->toolTip()));
    QCOMPARE(window->Controller->Settings.ocrLanguage, QString());
}

void TestMainWindow::compactPdfOption()
{
    // Off until chosen; the choice is the run's and is kept between sessions.
    QVERIFY(window->compactbox->isEnabled());
    QVERIFY(!window->compactbox->isChecked());
    QVERIFY(!window->Controller->Settings.compact);
    // The click updates the controller's settings at once, not only at close.
    window->compactbox->click();
    QVERIFY(window->Controller->Settings.compact);
    QVERIFY(fixture.closeWindow());
    QVERIFY(fixture.openWindow());
    window = fixture.window;
    // The compact choice survived the close and reopen.
    QVERIFY(window->compactbox->isChecked());
    QVERIFY(window->Controller->Settings.compact);
    QVERIFY(window->compactbox->geometry().bottom() < window->panel6->height()); // the panel is tall enough for it
    window->compactbox->click();
    QVERIFY(!window->Controller->Settings.compact);
}

QM_TEST_MAIN_WITH(TestMainWindow, PrepareEngineProcess())
#include "tst_mainwindow.moc"
