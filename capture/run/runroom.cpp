/*
 * Follows the controller's events to keep the run's page counts and whether a run is working.
 * Shortage hands those counts to RunShortageAfter, which tells whether writing more bytes into a
 * folder would leave the run short of room.
 */
#include "runroom.h"

#include "downloadcontroller.h"
#include "spaceneed.h"
#include "vbooks.h"

#include <QFileInfo>

RunRoom::RunRoom(const TDownloadController &controller, const TePubobj &book, QObject *parent)
    : QObject(parent), m_book(book)
{
    connect(&controller, &TDownloadController::Event, this, [this](const RunEvent &event) {
        const RunProgress *progress = nullptr;
        if (const auto *e = std::get_if<RunEvents::Progressed>(&event))
            progress = &e->progress;
        else if (const auto *e = std::get_if<RunEvents::PageStored>(&event))
            progress = &e->progress;
        // Only these two events carry progress; any other event leaves the counts as they were.
        if (progress) {
            m_pagesToCapture = progress->PagesToCapture();
            m_pagesStored = progress->PagesStored();
        }
    });
    connect(&controller, &TDownloadController::WorkingChanged, this, [this](bool working) {
        m_working = working;
        // Zeroed on each start and stop, so until its first progress event a run is reckoned at
        // one page to come and one in the PDF.
        m_pagesToCapture = m_pagesStored = 0;
    });
}

std::optional<QString> RunRoom::Shortage(const QString &folder, qint64 bytes) const
{
    if (!m_working)
        return std::nullopt;
    // As at the run's start: at least a page to come and a page in the PDF.
    return RunShortageAfter(folder, bytes, m_book.PageFolder(), QFileInfo(m_book.PdfPath()).absolutePath(),
                            qMax(1, m_pagesToCapture - m_pagesStored), qMax(1, m_pagesToCapture));
}
