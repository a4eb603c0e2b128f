/*
 * Asks the reader whether the files a site started to download by itself are saved, and builds the
 * question's text. The asker is held in a function-local static; SetSiteDownloadAsker replaces it,
 * and while it is empty AskSiteDownloads falls back to a message box. Either way the result
 * arrives through the answer callback, not as a return value.
 */
#include "sitedownloadquestion.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {
SiteDownloadAsker &asker()
{
    // Created on first use and empty until an asker is set.
    static SiteDownloadAsker instance;
    return instance;
}

// A box that blocks neither the window nor the caller: the answer comes when a button is
// pressed; a box closed or gone without one is Don't save.
void askInBox(const QString &site, const QStringList &files, SiteDownloadAnswer answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Save files?"), SiteDownloadQuestionText(site, files),
                                QMessageBox::NoButton, QApplication::activeWindow());
    box->setInformativeText(QStringLiteral("The page started these downloads by itself. Your answer holds for %1 "
                                           "until the program ends.").arg(site));
    QPushButton *save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton *dontSave = box->addButton(QStringLiteral("Don't save"), QMessageBox::RejectRole);
    box->setDefaultButton(dontSave);
    box->setEscapeButton(dontSave);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers: destroyed answers Don't save only when finished has not already
    // answered.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, save, answer, answered] {
        *answered = true;
        // Save only when that exact button was clicked; Escape, the default button and closing the
        // box all give false.
        answer(box->clickedButton() == save);
    });
    QObject::connect(box, &QObject::destroyed, [answer, answered] {
        if (!*answered)
            answer(false);
    });
    // open returns at once; the answer comes from the handlers above.
    box->open();
}
} // namespace

void SetSiteDownloadAsker(SiteDownloadAsker a)
{
    asker() = std::move(a);
}

void AskSiteDownloads(const QString &site, const QStringList &files, SiteDownloadAnswer answer)
{
    if (asker())
        asker()(site, files, std::move(answer));
    else
        askInBox(site, files, std::move(answer));
}

QString SiteDownloadQuestionText(const QString &site, const QStringList &files)
{
    // With 10 files, the first 8 names are joined and " and 2 more" is appended; a single file
    // reads "1 file".
    QString names = files.mid(0, ShownNames).join(QStringLiteral(", "));
    if (files.size() > ShownNames)
        names += QStringLiteral(" and %1 more").arg(files.size() - ShownNames);
    return QStringLiteral("%1 wants to save %2 %3: %4")
        .arg(site)
        .arg(files.size())
        .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"), names);
}
