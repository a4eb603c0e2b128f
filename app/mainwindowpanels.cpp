// The main window's panels: the run panel on the right (Download, Stop and Rebuild, the pages
// to download, the progress bar, Searchable PDF and its language, Compact PDF), the queue panel
// and the activity log below it, and the Books list under the viewer.
#include "MainUnit.h"

#include "activitylog.h"
#include "bookidentity.h"
#include "bookqueue.h"
#include "booksequence.h"
#include "bookspanel.h"
#include "booktitle.h"
#include "chromium.h"
#include "errorreport.h"
#include "folders.h"
#include "logmemo.h"
#include "mainwindowlayout.h"
#include "ocrmodels.h"
#include "queuepanel.h"
#include "shelfactions.h"
#include "shelfwatch.h"
#include "textsetting.h"
#include "vbooks.h"
#include "windowfont.h"
#include "windowparent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// With an empty image the button shows only its caption, as Rebuild does.
QPushButton *runButton(QWidget *parent, const QString &caption, const QString &image)
{
    auto *button = new QPushButton(caption, parent);
    button->setFont(WindowFont(16, true));
    if (!image.isEmpty()) {
        button->setIcon(QIcon(image));
        button->setIconSize(QSize(24, 24));
    }
    return button;
}

} // namespace

// Builds the widget tree. A vertical BooksSplitter holds Panel3 above BooksPanel, and Panel3 holds
// the horizontal Splitter1 with the browser host and Panel2. Panel2 stacks the run controls
// (panel6), the queue panel and the log, and Panel5 is a fixed strip at the bottom. The stretch
// factors give extra height to Panel3 and extra width to the browser, so the Books list and the
// right panel keep their sizes.
void TMainfm::createPanels(QVBoxLayout *layout)
{
    // Browser on the left, run buttons and the log on the right; the Books list below them.
    BooksSplitter = new QSplitter(Qt::Vertical, this);
    BooksSplitter->setChildrenCollapsible(false);
    Panel3 = new QWidget(BooksSplitter);
    auto *panel3Layout = new QHBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, Panel3);
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    panel3Layout->addWidget(Splitter1);
    BooksPanel = new TBooksPanel(BooksSplitter);
    BooksSplitter->addWidget(Panel3);
    BooksSplitter->addWidget(BooksPanel);
    BooksSplitter->setStretchFactor(0, 1);
    BooksSplitter->setStretchFactor(1, 0);
    // Example: 688 - 45 - 190 = 453 px for Panel3 and 190 for the Books list. The 45 matches the
    // toolbar's fixed height.
    BooksSplitter->setSizes({DesignClientHeight - 45 - BooksPanelHeight, BooksPanelHeight});
    layout->addWidget(BooksSplitter, 1);

    CEFWin = new TCEFWindowParent(Splitter1);
    Panel2 = new QWidget(Splitter1);
    Splitter1->addWidget(CEFWin);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Example: 1072 - 248 - 4 = 820 px for the browser and 248 for the right panel.
    Splitter1->setSizes({DesignClientWidth - RightPanelWidth - SplitterWidth, RightPanelWidth});

    auto *panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(0);
    panel6 = new QFrame(Panel2);
    panel6->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel6->setFont(WindowFont(13));
    // panel6 has no layout, and its children are placed with absolute geometry, so this height
    // decides how much of them shows. trimActivityPanel later changes it.
    panel6->setFixedHeight(169);
    panel2Layout->addWidget(panel6);

    downloadbtn = runButton(panel6, QStringLiteral("Download"), QStringLiteral(":/images/download.png"));
    // Stop gets no geometry of its own; showWorking makes it visible only while Download is
    // hidden.
    downloadbtn->setGeometry(32, 6, 121, 43);
    stopbtn = runButton(panel6, QStringLiteral("Stop"), QStringLiteral(":/images/stop.png"));
    rebuildbtn = runButton(panel6, QStringLiteral("Rebuild"), QString());
    rebuildbtn->setGeometry(159, 6, 75, 43);
    // Shown during a run, before the progress bar that tells the time left.
    timelabel = new QLabel(QStringLiteral("time"), panel6);
    timelabel->setGeometry(8, 84, 36, 16);
    // The pages to download: empty boxes mean from the page on display to the book's end.
    auto *fromLabel = new QLabel(QStringLiteral("Download From"), panel6);
    fromLabel->setGeometry(8, 58, 100, 16);
    started = new QLineEdit(panel6);
    started->setObjectName(QStringLiteral("started"));
    started->setGeometry(110, 55, 48, 21);
    started->setPlaceholderText(QStringLiteral("here"));
    started->setToolTip(QStringLiteral("The first page to download; empty: the page on display"));
    auto *toLabel = new QLabel(QStringLiteral("To"), panel6);
    toLabel->setGeometry(164, 58, 20, 16);
    ended = new QLineEdit(panel6);
    ended->setObjectName(QStringLiteral("ended"));
    ended->setGeometry(186, 55, 48, 21);
    ended->setPlaceholderText(QStringLiteral("end"));
    ended->setToolTip(QStringLiteral("The last page to download; empty: the book's last page"));
    progressbar = new QProgressBar(panel6);
    // Starts at x 46, after the time label, and is 248 - 54 = 194 px wide, so it ends at 240, 8 px
    // from the panel's right edge.
    progressbar->setGeometry(46, 81, RightPanelWidth - 54, 22);
    progressbar->setTextVisible(true);
    progressbar->setFont(WindowFont(11));
    // Hidden until the run log reports progress, and hidden again when progress ends.
    progressbar->hide();
    searchablebox = new QCheckBox(QStringLiteral("Searchable PDF"), panel6);
    searchablebox->setGeometry(8, 109, 130, 20);
    languagebox = new QComboBox(panel6);
    // 248 - 148 = 100 px wide from x 140, so it ends at 240, in line with the progress bar.
    languagebox->setGeometry(140, 107, RightPanelWidth - 148, 24);
    compactbox = new QCheckBox(QStringLiteral("Compact PDF"), panel6);
    compactbox->setObjectName(QStringLiteral("compact"));
    compactbox->setGeometry(8, 135, 130, 20);

    // Created here because setupQueue and setupShelf dereference Queue.
    Queue = new BookQueue(this);
    QueuePanel = new TQueuePanel(Queue, Panel2);
    panel2Layout->addWidget(QueuePanel);

    Memo1 = new TLogMemo(Panel2);
    Memo1->setFont(WindowFont(13));
    panel2Layout->addWidget(Memo1, 1);

    Panel5 = new QWidget(this);
    Panel5->setFixedHeight(41);
    layout->addWidget(Panel5);
}

// Dereferences Controller, Book, chm, Queue, QueueRun and Memo1, so it must run after setupRun,
// setupQueue and createPanels have created them.
void TMainfm::setupShelf()
{
    Shelf = new ShelfWatch(AppShelfFolders(), ShelfCache::DefaultFile(), this);
    ShelfActions = new TShelfActions({*Controller, *Book, *chm, *Queue, *QueueRun, *Memo1}, *BooksPanel, *Shelf, this);
}

void TMainfm::setupTextRecognition()
{
    // With no model installed, the controls are disabled and the controller gets an empty
    // language. The early return leaves them unconnected, so nothing is saved.
    const QStringList languages = InstalledOcrLanguages();
    if (languages.isEmpty()) {
        searchablebox->setChecked(false);
        searchablebox->setEnabled(false);
        languagebox->setEnabled(false);
        searchablebox->setToolTip(QStringLiteral("No text recognition model is installed: install the package %1 "
                                                 "(or tesseract-ocr-<language>) for searchable PDFs")
                                      .arg(DefaultOcrPackage()));
        Controller->SetOcrLanguage(QString());
        return;
    }
    const QSettings settings = ProgramSettings();
    languagebox->addItems(languages);
    // Falls back when the saved language is not installed. Example: saved "deu" with {"fra",
    // "spa"} installed gives "fra", the first one; with "eng" installed it gives "eng".
    QString language = settings.value(QStringLiteral("ocr/language"), QStringLiteral("eng")).toString();
    if (!languages.contains(language))
        language = languages.contains(QStringLiteral("eng")) ? QStringLiteral("eng") : languages.first();
    languagebox->setCurrentText(language);
    // Searchable is on by default when nothing is saved.
    searchablebox->setChecked(settings.value(QStringLiteral("ocr/searchable"), true).toBool());
    searchablebox->setToolTip(QStringLiteral("Recognise the text of the pages, so that the PDF can be searched and its text copied"));
    languagebox->setToolTip(QStringLiteral("The language of the book's text"));
    languagebox->setEnabled(searchablebox->isChecked());
    // Connected only after addItems and the initial values are set, so filling and presetting the
    // controls does not call textRecognitionChanged and rewrite the saved settings.
    connect(searchablebox, &QCheckBox::toggled, this, &TMainfm::textRecognitionChanged);
    connect(languagebox, &QComboBox::currentTextChanged, this, &TMainfm::textRecognitionChanged);
    Controller->SetOcrLanguage(searchablebox->isChecked() ? language : QString());
}

void TMainfm::textRecognitionChanged()
{
    // Both keys are saved every time, including the language while unchecked, so checking the box
    // again brings back the same language.
    QSettings settings = ProgramSettings();
    settings.setValue(QStringLiteral("ocr/searchable"), searchablebox->isChecked());
    settings.setValue(QStringLiteral("ocr/language"), languagebox->currentText());
    languagebox->setEnabled(searchablebox->isChecked());
    Controller->SetOcrLanguage(searchablebox->isChecked() ? languagebox->currentText() : QString());
}

void TMainfm::setupCompact()
{
    // Set before the connection below, so loading the saved value does not write it back.
    compactbox->setChecked(SavedCompact());
    compactbox->setToolTip(QStringLiteral("A PDF a tenth of the size or less: the text of each page kept sharp at the scan's "
                                          "resolution over a small background, pictures at 150 dpi; pages of pictures stay "
                                          "as they are. Rebuild with or without it gives either PDF from the same pages."));
    Controller->Settings.compact = compactbox->isChecked();
    connect(compactbox, &QCheckBox::toggled, this, [this](bool on) {
        SaveCompact(on);
        // The controller's setting follows the box immediately, so the next build uses the new
        // choice.
        Controller->Settings.compact = on;
    });
}

void TMainfm::trimActivityPanel()
{
    // Only the button row stays in view; the fields below it are cut off.
    panel6->setFixedHeight(downloadbtn->y() + downloadbtn->height() + 30);
    // Hidden only until showWorking shows it again during a run.
    timelabel->hide();
    // Example: the compact box at y 135 with height 20 gives 135 + 20 + 8 = 163 px.
    panel6->setFixedHeight(compactbox->y() + compactbox->height() + 8);
}

void TMainfm::setupQueue()
{
    // The queue runner drives the same controller and browser as the Download button.
    QueueRun = new BookSequence(*Controller, *chm, *Queue, this);
    connect(QueueRun, &BookSequence::BookNotOpened, this, [](const QueueEntry &, const QString &why) { AddLog(why); });
    connect(QueueRun, &BookSequence::BookEnded, this, [](const QueueEntry &, const RunOutcome &outcome) {
        // Only Failed outcomes are logged here.
        if (outcome.kind == RunOutcome::Failed)
            AddLog(outcome.reason); // marked failed in the queue, which goes on
    });
    connect(QueueRun, &BookSequence::Done, this, [] { AddLog(QStringLiteral("The queue is done")); });
    connect(QueuePanel, &TQueuePanel::addRequested, this, Guarded([this] { addToQueueClick(); }));
    connect(QueuePanel, &TQueuePanel::runRequested, this, Guarded([this] { runQueueClick(); }));
    connect(Queue, &BookQueue::saveFailed, this, [](const QString &reason) { AddLog(reason); });
    // An empty string means the queue loaded without problems.
    const QString problem = Queue->load(BookQueue::DefaultFile());
    if (!problem.isEmpty())
        AddLog(problem);
    int kept = 0;
    // Counts the entries left Waiting or Stopped. Example: one gives "A book is queued from the
    // last session: press "Run queue" to download it", and three give "3 books are queued …
    // download them".
    for (const QueueEntry &entry : Queue->entries())
        kept += entry.state == QueueState::Waiting || entry.state == QueueState::Stopped ? 1 : 0;
    // Offered again: the reader decides when the books are downloaded.
    if (kept > 0)
        AddLog(QStringLiteral("%1 queued from the last session: press \"Run queue\" to download %2")
                   .arg(kept == 1 ? QStringLiteral("A book is") : QStringLiteral("%1 books are").arg(kept),
                        kept == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void TMainfm::addToQueueClick()
{
    // Throws AppError on bad page boxes, before anything is queued.
    const PageRange range = RequestedRange();
    QueueEntry entry;
    entry.url = chm->MainFrameUrl();
    entry.bookId = BookIdFromUrl(entry.url);
    entry.title = BookTitleFromPageTitle(chm->Title(), entry.bookId);
    // The page count is known only when the book identified from the URL is the one on display;
    // otherwise it is 0.
    entry.pages = SameBook(Book->id, entry.bookId) ? Controller->TotalPages() : 0;
    entry.range = range;
    // add returns false for a book already in the queue.
    if (Queue->add(entry))
        AddLog(QStringLiteral("Queued: %1").arg(entry.title));
    else
        AddLog(QStringLiteral("The book is in the queue already: %1").arg(entry.title));
}

void TMainfm::runQueueClick()
{
    QueueRun->Start(); // after the download under way, when there is one
}

void TMainfm::showWorking(bool working)
{
    // While working, Run queue is disabled, Stop and the time label are shown, and Download is
    // hidden; the reverse holds when idle.
    QueuePanel->setRunEnabled(!working);
    stopbtn->setVisible(working);
    downloadbtn->setVisible(!working);
    timelabel->setVisible(working);
}
