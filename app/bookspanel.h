#pragma once

#include "bookactions.h"
#include "storedbook.h"

#include <QMap>
#include <QWidget>

class BooksModel;
class QAction;
class QLabel;
class QSortFilterProxyModel;
class QTreeView;

// The Books list: one row per book stored in the data folder (title, id, pages stored of its
// count, the pages missing, its PDF, the room its page files take, what is wrong or under way),
// sortable by any column, and under it the actions on the book of the current row, also in the
// row's context menu. Each action is enabled or not as the window says, with why not as its
// tooltip and in the line under the buttons; what an action does is the window's to decide,
// through actionRequested().
class TBooksPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TBooksPanel(QWidget *parent = nullptr);

    BooksModel *model() const { return m_model; }
    QTreeView *view() const { return m_view; }
    QAction *action(BookAction action) const { return m_actions.value(action); }

    // The book of the current row; none when no row is current.
    const StoredBook *currentBook() const;
    // Makes the book in folderName the current row; false when it is not listed.
    bool selectBook(const QString &folderName);

    // Why each action cannot be done on the current book (empty: it can).
    void setBlocks(const QMap<BookAction, QString> &blocks);
    // The line under the buttons: what happened last, or why an action cannot be done.
    void setStatus(const QString &text);
    QString status() const;

signals:
    void actionRequested(BookAction action, const QString &folderName);
    // The current row changed, or its book did.
    void currentBookChanged();

private:
    void showSummary();
    void showMenu(const QPoint &at);

    BooksModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTreeView *m_view = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_status = nullptr;
    QMap<BookAction, QAction *> m_actions;
};
