#pragma once

#include "storedbook.h"

#include <QString>

// Whether a PDF the program wrote has a text layer, from its last objects: the build writes the
// text layer's font after every page and before the page tree, so a reader going back from the
// cross-reference table meets that font before any page when the PDF is searchable, and a page
// first when it is not. Reads at most a few megabytes from the end, no page. Unknown for a file
// that cannot be read or does not look like the program's PDF. Safe on any thread.
ShelfPdf::Text PdfTextLayer(const QString &path);
