#pragma once

#include <QByteArray>
#include <QString>

// The book being captured: its identity from the viewer's address, the folder its pages go
// to, the page number of the last stored page and the last PDF written.
class TvBookobj
{
public:
    virtual ~TvBookobj() = default;

    // Sets id and dirid from a viewer URL: the first piece of its query part, after "=".
    // Throws, changing nothing, when the query has no piece or when the id leaves no usable
    // file name: id and dirid stay those of the last usable book.
    virtual void getID(const QString &url);
    // On: makes sure the page folder exists (throws with the reason when it cannot be made).
    // Nothing in it is removed.
    virtual void setWorking(bool on);

    // The book id of a viewer URL, as getID takes it; throws as getID does.
    static QString BookIdFromUrl(const QString &url);
    // The page folder's name for a book id: the id made safe as a file name and cut to what
    // a file system takes. Throws when nothing usable is left.
    static QString FolderName(const QString &id);
    // Why a viewer URL gives no book the program can store (no id, or one that leaves no
    // file name), as a line for the user; empty when it gives one.
    static QString UnusableIdReason(const QString &url);
    // Whether two book ids name the same book: the same apart from a "#" fragment, which a
    // viewer's address keeps on the first page and may drop when it turns the page.
    static bool SameBook(const QString &id, const QString &other);

    // Stores one page report (JSON with "currpage" and an image data URL "img") as the page
    // file of its page number. curpage and imgpageno are set before the file is written.
    // False when the image is no page image the build can read (an image not loaded yet
    // gives "data:,"): then nothing is written, the page file there stays as it is, curpage
    // and imgpageno keep their values and refusal (when given) says why. Throws when the
    // report is no JSON object or the file cannot be written.
    bool SvePDFPage(const QString &report, QString *refusal = nullptr);
    // Writes the image of a data URL as the page file of curpage; false, writing nothing,
    // when it is no page image.
    bool Saveblobimg(const QString &dataUrl, const QString &unused = QString());

    // Stores bytes, which passed the check before storing (InspectPageImage, read whole), as
    // the page file of page pageno (the viewer's page number as text), with the check record
    // that lets the build take it as checked; curpage and imgpageno are set before the file is
    // written, as by SvePDFPage.
    void StorePage(const QString &pageno, const QByteArray &bytes);

    QString PageFolder() const;

    QString id;
    QString dirid;
    QString outputfile;
    int curpage = 0;
    QString imgpageno;

private:
    // Writes the page file of curpage, replacing it whole, and then its check record.
    void writePageFile(const QByteArray &bytes) const;
};
