#pragma once

#include <QString>

class TvBookobj;
struct PageReport;

// What became of a page report the page script printed.
struct CapturedPage
{
    bool stored = false;
    int page = 0;    // the page it was stored as
    QString fault;   // why its image was not stored (a cut-off file, an error page, ...)
    // How the page came, for the log: "site JPEG", "site WebP lossy", "browser PNG", "drawing
    // SVG" or "canvas <why>"; empty for reports that do not say.
    QString way;
    QString wayLine; // the log line that says so
    // A moving picture (an animated GIF, WebP or AVIF), whose first frame is the page: the
    // line that says so ("page 4 is a moving GIF: its first frame is the page"), else empty.
    QString movingLine;
};

// Checks the page report before anything is written: a page number the book has (from 1 to
// lastPage, or to the largest book the program takes when lastPage is 0) and a whole image the
// build reads (JPEG, PNG, WebP, AVIF, GIF or BMP) of the size the viewer shows. Only then is it
// stored as the book's page file, byte for byte; the viewer's drawing of a vector page (SVG)
// with the resolution it was drawn at, so the page keeps its size. Throws AppError when the
// file cannot be written.
CapturedPage StoreCapturedPage(TvBookobj &book, const PageReport &report, int lastPage = 0);
