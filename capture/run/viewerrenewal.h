#pragma once

#include <QtGlobal>

// Whether the viewer is to be loaded afresh, in a page process of its own, at the next page.
// A viewer that shows a long book in one document makes its page process grow with each page
// (the images it decoded, what it printed), and only a new process gives all that back. The
// process's resident memory is looked at after each page stored; what it held after its first
// page stored is its own size, and once it has grown past that by a limit, the viewer is
// renewed. It decides only; the download controller loads the viewer.
class ViewerRenewal
{
public:
    explicit ViewerRenewal(qint64 growthLimit);
    ViewerRenewal() = default;

    // A page was stored with the page process processId (0: not known) holding residentBytes
    // (0: not known): whether the viewer is renewed before the next page.
    bool PageStored(qint64 processId, qint64 residentBytes);

private:
    qint64 m_growthLimit = 0; // 0: never renewed
    qint64 m_process = 0;     // the page process measured
    qint64 m_base = 0;        // what it held after its first page
};
