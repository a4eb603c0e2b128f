/*
 * Builds the Books panel: a caption with a summary, the sortable book list, and a row of tool
 * buttons that share their QActions with the context menu. The view shows a QSortFilterProxyModel
 * over BooksModel, sorted by SortRole, so every lookup of the current book maps the view index
 * back to a model row. Actions start disabled and are enabled only through setBlocks. Triggering
 * one emits actionRequested with the current book's folder name, leaving the work to the window.
 * Model signals keep the summary up to date and report when the current book's data or the set of
 * rows changes.
 */
#include "bookspanel.h"

#include "booksmodel.h"
#include "errorreport.h"
#include "windowfont.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The order of the buttons and of the context menu's entries.
const QList<BookAction> Actions{BookAction::Resume,  BookAction::Queue,      BookAction::Rebuild,
                                BookAction::OpenPdf, BookAction::ShowFolder, BookAction::RemovePages};

// Column widths as the list opens; the reader may change them.
const QMap<int, int> ColumnWidths{{BooksModel::TitleColumn, 260}, {BooksModel::IdColumn, 150},
                                  {BooksModel::PagesColumn, 90},  {BooksModel::MissingColumn, 150},
                                  {BooksModel::PdfColumn, 250},   {BooksModel::RoomColumn, 80}};

// The buttons' object names, for finding them.
const QMap<BookAction, QString> ButtonNames{{BookAction::Resume, QStringLiteral("resumebookbtn")},
                                            {BookAction::Queue, QStringLiteral("queuebookbtn")},
                                            {BookAction::Rebuild, QStringLiteral("rebuildbookbtn")},
                                            {BookAction::OpenPdf, QStringLiteral("openpdfbtn")},
                                            {BookAction::ShowFolder, QStringLiteral("showfolderbtn")},
                                            {BookAction::RemovePages, QStringLiteral("removepagesbtn")}};

} // namespace

TBooksPanel::TBooksPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bookspanel"));
    setFont(WindowFont(11));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Books"), this);
    caption->setFont(WindowFont(13, true));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("bookssummary"));
    top->addWidget(caption);
    top->addWidget(m_summary, 1);
    layout->addLayout(top);

    m_model = new BooksModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(BooksModel::SortRole);
    // Dynamic sorting re-sorts rows when setBooks changes their values, so updated books move to
    // their place without a manual sort.
    m_sorted->setDynamicSortFilter(true);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("bookslist"));
    m_view->setModel(m_sorted);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAlternatingRowColors(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSortingEnabled(true);
    // Opens sorted by title, ascending; title sort values are lowercased, so letter case does not
    // split the order.
    m_view->sortByColumn(BooksModel::TitleColumn, Qt::AscendingOrder);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setStretchLastSection(true);
    // Columns not in the map, here only Note, keep the default width; as the last section, Note
    // stretches to fill the rest.
    for (auto it = ColumnWidths.cbegin(); it != ColumnWidths.cend(); ++it)
        m_view->setColumnWidth(it.key(), it.value());
    layout->addWidget(m_view, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (BookAction kind : Actions) {
        auto *action = new QAction(BookActionCaption(kind), this);
        // Stays disabled until setBlocks allows it for a current book.
        action->setEnabled(false);
        m_actions.insert(kind, action);
        auto *button = new QToolButton(this);
        button->setObjectName(ButtonNames.value(kind));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(button);
        // The button and the context-menu entry trigger this same action; with no current row,
        // nothing is emitted.
        connect(action, &QAction::triggered, this, Guarded([this, kind](bool) {
            if (const StoredBook *book = currentBook())
                emit actionRequested(kind, book->folderName);
        }));
    }
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("booksstatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(m_status, 1);
    layout->addLayout(buttons);

    // A new current row lets the window work out the blocks again for the new book.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TBooksPanel::currentBookChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // The changed range is given in model rows, so the current index is mapped to the source
        // before the comparison.
        const QModelIndex current = m_sorted->mapToSource(m_view->currentIndex());
        if (current.isValid() && current.row() >= from.row() && current.row() <= to.row())
            emit currentBookChanged();
        showSummary();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TBooksPanel::showSummary);
    // A removal may take away the current row, so listeners are told to look at the current book
    // again; an insertion does not change it.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        showSummary();
        emit currentBookChanged();
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, &TBooksPanel::showMenu);
    showSummary();
}

const StoredBook *TBooksPanel::currentBook() const
{
    // The pointer points into the model's list, which setBooks changes, so it should be used
    // before the next scan is applied.
    const QModelIndex current = m_sorted->mapToSource(m_view->currentIndex());
    if (!current.isValid())
        return nullptr;
    return &m_model->book(current.row());
}

bool TBooksPanel::selectBook(const QString &folderName)
{
    const int row = m_model->rowOf(folderName);
    if (row < 0)
        return false;
    // The model row is mapped to its sorted position before it is made current and scrolled into
    // view.
    const QModelIndex index = m_sorted->mapFromSource(m_model->index(row, 0));
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    return true;
}

void TBooksPanel::setBlocks(const QMap<BookAction, QString> &blocks)
{
    // With no current book, every action is disabled and its tooltip asks for a book to be chosen,
    // whatever the blocks say.
    const bool anyBook = currentBook() != nullptr;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const QString why = anyBook ? blocks.value(it.key()) : QStringLiteral("Choose a book in the list");
        it.value()->setEnabled(anyBook && why.isEmpty());
        // An action absent from blocks counts as allowed and shows just its caption; a blocked
        // Open PDF shows "Open PDF: It has no PDF yet: Rebuild makes one from its pages".
        it.value()->setToolTip(why.isEmpty() ? it.value()->text() : QStringLiteral("%1: %2").arg(it.value()->text(), why));
    }
}

void TBooksPanel::setStatus(const QString &text)
{
    m_status->setText(text);
}

QString TBooksPanel::status() const
{
    return m_status->text();
}

void TBooksPanel::showSummary()
{
    const int books = m_model->rowCount();
    // Zero books gives a sentence of its own; exactly one takes the singular "book", and the size
    // is the total of the books' own files.
    m_summary->setText(books == 0 ? QStringLiteral("no book stored yet")
                                  : QStringLiteral("%1 %2, %3 of page files")
                                        .arg(books)
                                        .arg(books == 1 ? QStringLiteral("book") : QStringLiteral("books"), RoomText(m_model->totalRoom())));
}

void TBooksPanel::showMenu(const QPoint &at)
{
    // A right-click outside any row opens no menu.
    const QModelIndex index = m_view->indexAt(at);
    if (!index.isValid())
        return;
    m_view->setCurrentIndex(index); // the actions are of the row clicked
    QMenu menu(this);
    // The menu holds the same QAction objects as the buttons, so their enabled state and tooltips
    // carry over.
    for (BookAction kind : Actions)
        menu.addAction(m_actions.value(kind));
    menu.exec(m_view->viewport()->mapToGlobal(at));
}
