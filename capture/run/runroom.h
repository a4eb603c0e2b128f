#pragma once

#include <QObject>
#include <QString>
#include <optional>

class TDownloadController;
class TePubobj;

// The room the download run under way still needs, for what writes beside it (the files a
// site offers): followed from the run's events (the pages it has yet to store, the PDF it
// builds at its end) and reckoned by the program's own room check (spaceneed.h). No run, no
// need.
class RunRoom : public QObject
{
    Q_OBJECT
public:
    RunRoom(const TDownloadController &controller, const TePubobj &book, QObject *parent = nullptr);

    // Why bytes more written into folder would leave the run too little room (its line); none
    // when they would not, or no run is under way.
    std::optional<QString> Shortage(const QString &folder, qint64 bytes) const;

private:
    const TePubobj &m_book;
    bool m_working = false;
    int m_pagesToCapture = 0; // the pages the run's PDF holds
    int m_pagesStored = 0;    // of those, stored so far
};
