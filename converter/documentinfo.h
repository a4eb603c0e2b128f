#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdfe {

// A point in time as PDF dates write it. Fields a date leaves out are the earliest they can
// be (month 1, day 1, 00:00:00); a date without an offset from UTC is in an unknown zone.
struct PdfDate
{
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool zoned = false;
    int offsetMinutes = 0; // east of UTC

    // "D:YYYY[MM[DD[HH[mm[SS[Z|+HH'mm'|-HH'mm']]]]]]" (the apostrophes optional); nothing for
    // a text that is no such date or names a day or time that does not exist.
    static std::optional<PdfDate> parse(const std::u16string &text);
    // Now, in the machine's time zone.
    static PdfDate now();

    std::string pdf() const; // "D:20240501093000+02'00'"
    std::string xmp() const; // "2024-05-01T09:30:00+02:00"

private:
    // The date by a printf format of its six fields, then "Z" or the offset by a format of its
    // sign, hours and minutes.
    std::string written(const char *dateFormat, const char *offsetFormat) const;
};

// What a document says about itself, once in its information dictionary and again in its
// XMP metadata, the two saying the same. Texts are kept as PDF text strings can carry them
// and XML can: unpaired surrogates become U+FFFD, control characters but tab and line ends
// are dropped, and each text is cut to what a PDF string may hold.
class DocumentInfo
{
public:
    enum Text { Title, Author, Subject, Keywords, Creator, Producer, Source, Count };

    void setText(Text which, const std::u16string &text);
    void setCreated(const PdfDate &date) { m_created = date; }
    void setModified(const PdfDate &date) { m_modified = date; }
    void setCaptured(const PdfDate &date) { m_captured = date; }
    // Language tags ("en", "de-AT") separated by commas or blanks, the main one first; tags
    // that are not made of letters, digits and hyphens are left out.
    void setLanguages(const std::u16string &tags);

    // The information dictionary, "<</Title(...)...>>".
    std::string infoDictionary() const;
    // The catalog's language entry, "/Lang(en)", or nothing when no language is known.
    std::string catalogLanguage() const;
    // The XMP packet (UTF-8) of the same, with the PDF/A-2b identification and the document
    // identifier (the file identifier of the trailer) as its document and instance ID.
    std::string xmpPacket(const std::array<std::uint8_t, 16> &documentId) const;

private:
    std::u16string m_texts[Count];
    std::optional<PdfDate> m_created, m_modified, m_captured;
    std::vector<std::string> m_languages;
};

// A file identifier no other document shares: a digest of where and when the document is
// written, the process and the system's random source.
std::array<std::uint8_t, 16> NewDocumentId(const std::string &path);

// "<hex>" of bytes, as the trailer's /ID takes them.
std::string HexString(const std::uint8_t *bytes, std::size_t size);

} // namespace pdfe
