#pragma once

#include "pagebitmap.h"

#include <QString>
#include <memory>

// A stored page as the build reads it: read as far as it is built when its check record
// (pagecheckrecord.h) proves it unchanged since it was read whole, else read whole as the
// check before storing reads it, and then recorded, so that the next build need not.
std::unique_ptr<PageBitmap> LoadStoredPage(const QString &path, const BeforeDecoding &beforeDecoding = {});
