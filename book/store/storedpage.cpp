/*
 * Loads a stored page file for the build. It reads only the headers or the whole file, depending
 * on whether the check record matches the mapped bytes, and records each whole read.
 */
#include "storedpage.h"

#include "pagecheckrecord.h"

#include <QFileInfo>

std::unique_ptr<PageBitmap> LoadStoredPage(const QString &path, const BeforeDecoding &beforeDecoding)
{
    if (!QFileInfo::exists(path))
        return nullptr;
    QByteArray data;
    std::shared_ptr<const void> mapping;
    if (const QString reason = MapPageFile(path, &data, &mapping); !reason.isEmpty())
        throw PageFileUnreadable(path, reason);
    std::unique_ptr<PageBitmap> bitmap;
    if (PageCheckRecordMatches(path, data)) {
        bitmap = DecodePageBitmap(data, path, beforeDecoding, PageReading::Headers);
    } else {
        bitmap = DecodePageBitmap(data, path, beforeDecoding, PageReading::Whole);
        // Read whole now: the next build need not.
        WritePageCheckRecord(path, data);
    }
    // Only a bitmap holding JPEG bytes keeps the file mapping, which ties the mapping's lifetime
    // to the bitmap.
    if (!bitmap->jpeg.isEmpty())
        bitmap->jpegSource = std::move(mapping);
    return bitmap;
}
