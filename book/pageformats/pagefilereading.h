#pragma once

#include "pagebitmap.h"
#include "pageimage.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// A page file read once: its bytes, what they are (its facts: kind, pixel size, orientation,
// resolution, or why the build cannot read it, as InspectPageImage tells them with
// PageReading::Headers) and, from that same reading, its form for the PDF engine, from which
// its pixels are had (pagepixels.h, recognitionimage.h). The facts are read when first asked
// for and kept; a JPEG's facts and its form for the PDF come from one reading of its markers.
// Used on one thread at a time.
class PageFileReading
{
public:
    // The bytes of a page file; path names it in the reasons.
    PageFileReading(QByteArray bytes, QString path);
    ~PageFileReading();
    PageFileReading(PageFileReading &&) noexcept;
    PageFileReading &operator=(PageFileReading &&) noexcept;

    const QByteArray &bytes() const { return m_bytes; }
    const QString &path() const { return m_path; }

    // What the file is; unusable (kind None) with the reason when the build cannot read it.
    const PageImageInfo &facts() const;

    // Its form for the PDF engine, as DecodePageBitmap gives it with PageReading::Headers: a
    // JPEG's from the reading of its facts, the other kinds decoded now (and not kept). Throws
    // PageFileUnreadable when the file cannot be read.
    std::shared_ptr<const PageBitmap> bitmap() const;

private:
    QByteArray m_bytes;
    QString m_path;
    mutable std::optional<PageImageInfo> m_facts;
    mutable std::shared_ptr<const PageBitmap> m_jpeg; // a JPEG's form for the PDF, read with its facts
};
