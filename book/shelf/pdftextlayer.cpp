#include "pdftextlayer.h"

#include <QByteArray>
#include <QFile>

namespace {

// Read going back from the end in pieces of this size, at most MaxTail bytes in all.
constexpr qint64 Piece = 256 * 1024;
constexpr qint64 MaxTail = 8 * 1024 * 1024;
// The text layer's font, and a page object (the page tree is "/Type/Pages").
const QByteArray TextFont = QByteArrayLiteral("/BaseFont/QuillmoorGlyphless");
const QByteArray PageObject = QByteArrayLiteral("/Type/Page/");

} // namespace

ShelfPdf::Text PdfTextLayer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ShelfPdf::Text::Unknown;
    const qint64 size = file.size();
    // Pieces overlap by the longer marker, so one cut in two is still found.
    const qint64 overlap = std::max(TextFont.size(), PageObject.size());
    qint64 end = size;
    QByteArray tail;
    while (end > 0 && size - end < MaxTail) {
        const qint64 begin = std::max<qint64>(0, end - Piece);
        if (!file.seek(begin))
            return ShelfPdf::Text::Unknown;
        QByteArray piece = file.read(end - begin);
        if (piece.size() != end - begin)
            return ShelfPdf::Text::Unknown;
        tail = piece + tail.left(overlap);
        const qsizetype font = tail.lastIndexOf(TextFont);
        const qsizetype page = tail.lastIndexOf(PageObject);
        if (font >= 0 && font > page)
            return ShelfPdf::Text::Searchable;
        if (page >= 0)
            return ShelfPdf::Text::ImageOnly;
        end = begin;
    }
    return ShelfPdf::Text::Unknown;
}
