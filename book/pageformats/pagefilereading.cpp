/*
 * Reads a page file's facts once, when first asked for, and keeps them, failures included. For a
 * JPEG the same reading also keeps its form for the PDF. bitmap() first consults facts(). It then
 * hands back the kept JPEG form, or decodes any other kind again on each call.
 */
#include "pagefilereading.h"

#include "pagedecoders.h"

PageFileReading::PageFileReading(QByteArray bytes, QString path) : m_bytes(std::move(bytes)), m_path(std::move(path))
{
}

PageFileReading::~PageFileReading() = default;
PageFileReading::PageFileReading(PageFileReading &&) noexcept = default;
PageFileReading &PageFileReading::operator=(PageFileReading &&) noexcept = default;

const PageImageInfo &PageFileReading::facts() const
{
    // The facts are kept after the first call, including a failed reading, so later calls neither
    // reread the bytes nor change the answer.
    if (m_facts)
        return *m_facts;
    PageImageInfo info;
    QString reason;
    const PageImageInfo::Kind kind = PageFileKind(m_bytes, &reason);
    if (kind == PageImageInfo::Kind::Jpeg) {
        // A JPEG's markers and headers, read for its facts, are its form for the PDF too.
        std::unique_ptr<PageBitmap> jpeg;
        // One pass over the JPEG gives both its facts and its PDF form, so a JPEG is never read
        // twice.
        reason = ReadJpegPageOnce(m_bytes, info, jpeg);
        m_jpeg = std::move(jpeg);
    } else if (kind != PageImageInfo::Kind::None) {
        reason = CheckPageOfKind(kind, m_bytes, PageReading::Headers, info);
    }
    if (reason.isEmpty()) {
        info.kind = kind;
    } else {
        // Any failure leaves a default info, with kind None so usable() is false, plus only the
        // reason. The JPEG form is dropped so bitmap() cannot hand it out.
        info = PageImageInfo();
        info.reason = reason;
        m_jpeg.reset();
    }
    m_facts = std::move(info);
    return *m_facts;
}

std::shared_ptr<const PageBitmap> PageFileReading::bitmap() const
{
    const PageImageInfo &info = facts();
    if (!info.usable())
        throw PageFileUnreadable(m_path, info.reason);
    // The kept JPEG form is shared with the caller, not copied.
    if (m_jpeg)
        return m_jpeg;
    // Other kinds are decoded on every call and nothing is kept, so callers that need the bitmap
    // twice should hold on to it.
    return DecodePageOfKind(info.kind, m_bytes, m_path, {}, PageReading::Headers);
}
