#pragma once

#include "bookbuilder.h"
#include "vbookobj.h"

#include <QString>

// The book as the program works on it: its record (TvBookobj: identity, page folder, stored
// pages) and the builder of its PDF.
class TePubobj : public TvBookobj
{
public:
    // Starts building the PDF of pages firstPage..totalPages on Builder, off the GUI thread;
    // done follows on the GUI thread. False when a build is running already. A part of the
    // book (range) gets a PDF of its own, named with its pages. outputfile is emptied now and
    // set when the PDF is written. Throws when the book's id gives no file name.
    bool BuildBook(int totalPages, TBookBuilder::Done done, int firstPage = 1, bool range = false);
    // Where the book's PDF goes: OutputFolder (the data folder when empty), the safe id cut to
    // 100 characters and to what a file system takes beside the build's part-file suffix,
    // " (pages <first>-<last>)" for a part of the book, ".pdf".
    QString PdfPath(int firstPage = 1, int lastPage = 0) const;
    // Where PDFs are written; ends with "/". Empty: the data folder.
    QString OutputFolder;

    TBookBuilder Builder;
    // Text is recognised in this language and laid over the pages; empty for none.
    QString OcrLanguage;
    // Each page in its compact form where that pays (PdfBuildRequest::compact).
    bool Compact = false;
};
