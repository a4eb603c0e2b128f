/*
 * Builds a document's metadata in two forms that must agree: the PDF information dictionary and an
 * XMP packet. Texts are cleaned once when set, and dates are parsed from and printed in PDF date
 * syntax. PdfDate reads and writes dates, while DocumentInfo keeps the cleaned texts, optional
 * dates and language tags and renders both forms on request. NewDocumentId and HexString make and
 * print the trailer's file identifier, which xmpPacket also turns into a uuid.
 */
#include "documentinfo.h"

#include "pdfwriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nettle/sha2.h>
#include <random>
#include <unistd.h>

namespace pdfe {

namespace {

// UTF-16 code units a text keeps: a PDF string holds 32767 bytes, two a unit and a mark.
constexpr std::size_t MaxTextUnits = 16000;

// High surrogates are 0xD800 to 0xDBFF and low ones 0xDC00 to 0xDFFF; a pair of one of each
// encodes one character above U+FFFF.
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The text as both a PDF text string and XML can carry it.
std::u16string cleaned(const std::u16string &text)
{
    // Each input unit is kept, replaced by one U+FFFD or dropped, so the output is never longer
    // than the input; the walk stops once MaxTextUnits are written.
    std::u16string out;
    for (std::size_t i = 0; i < text.size() && out.size() < MaxTextUnits; ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // A pair that would not fit whole is left out rather than split, so the cut never
            // leaves a lone high surrogate at the end.
            if (out.size() + 2 > MaxTextUnits)
                break;
            out += c;
            out += text[++i];
        } else if (isHighSurrogate(c) || isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            // Lone surrogates and the noncharacters U+FFFE and U+FFFF cannot appear in XML; each
            // becomes one U+FFFD.
            out += char16_t(0xFFFD);
        } else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
            // Other controls below U+0020 are dropped, since XML 1.0 does not allow them; tab,
            // line feed and carriage return stay.
            out += c;
        }
    }
    return out;
}

// Encodes one code point in one to four bytes: U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98 80.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A cleaned text as XML element content in UTF-8.
std::string xmlText(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // After cleaned, high surrogates occur only in whole pairs, so the next unit is a low one:
        // 0xD83D 0xDE00 joins to 0x1F600.
        char32_t c = text[i];
        if (isHighSurrogate(text[i]) && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break; // XML would read a carriage return as a line feed
        default: appendUtf8(out, c);
        }
    }
    return out;
}

// Reads `count` decimal digits at text[at]; false when they are not all there.
bool digits(const std::u16string &text, std::size_t &at, int count, int &value)
{
    // at moves past each digit as it is read, even when a later one fails; a failure makes parse
    // give up on the whole text.
    if (at + std::size_t(count) > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        const char16_t c = text[at];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool leapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; parse checks that before calling here.
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

const char *const NamespaceDeclarations =
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
    " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
    " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";

} // namespace

// Reads the year, then up to five two-digit fields while digits follow, then an optional zone.
// "D:2024050109" gives 1 May 2024 at 09:00:00 with no zone; a lone digit where a field starts, as
// in "D:20245", fails.
std::optional<PdfDate> PdfDate::parse(const std::u16string &text)
{
    std::size_t at = 0;
    if (text.size() >= 2 && text[0] == 'D' && text[1] == ':')
        at = 2;
    PdfDate date;
    if (!digits(text, at, 4, date.year))
        return std::nullopt;
    // Each later field is there only when the one before it is.
    int *const fields[] = {&date.month, &date.day, &date.hour, &date.minute, &date.second};
    for (int *field : fields) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            break;
        if (!digits(text, at, 2, *field))
            return std::nullopt;
    }
    // Whatever follows the last field must be a zone designator that ends the text.
    if (at < text.size()) {
        const char16_t sign = text[at++];
        int hours = 0, minutes = 0;
        if (sign == 'Z') {
            date.zoned = true;
        } else if (sign == '+' || sign == '-') {
            if (!digits(text, at, 2, hours))
                return std::nullopt;
            if (at < text.size() && text[at] == '\'')
                ++at;
            // Minutes are optional: "+02" and "+02'" end here with minutes 0, while "+05'30'"
            // gives offsetMinutes 330.
            if (at < text.size() && !digits(text, at, 2, minutes))
                return std::nullopt;
            if (at < text.size() && text[at] == '\'')
                ++at;
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            date.zoned = true;
            date.offsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
        // Anything after a 'Z' or a complete offset means the text is no date.
        if (at != text.size())
            return std::nullopt;
    }
    // The month test runs first so that daysInMonth never indexes outside its table; "D:20230229"
    // fails and "D:20240229" passes.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > daysInMonth(date.year, date.month)
        || date.hour > 23 || date.minute > 59 || date.second > 59)
        return std::nullopt;
    return date;
}

PdfDate PdfDate::now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    PdfDate date;
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = std::min(local.tm_sec, 59); // a leap second
    date.zoned = true;
    // tm_gmtoff counts seconds east of UTC, the same direction as offsetMinutes: 7200 gives 120.
    date.offsetMinutes = int(local.tm_gmtoff / 60);
    return date;
}

std::string PdfDate::written(const char *dateFormat, const char *offsetFormat) const
{
    char text[40];
    std::snprintf(text, sizeof text, dateFormat, year, month, day, hour, minute, second);
    std::string out = text;
    // A zero offset in a known zone is written as "Z"; a date with no zone gets no suffix.
    if (zoned && offsetMinutes == 0) {
        out += 'Z';
    } else if (zoned) {
        const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        // The sign is printed apart from the magnitude, so -90 minutes gives "-01'30'" in PDF form
        // and "-01:30" in XMP.
        std::snprintf(text, sizeof text, offsetFormat, offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
        out += text;
    }
    return out;
}

std::string PdfDate::pdf() const
{
    return written("D:%04d%02d%02d%02d%02d%02d", "%c%02d'%02d'");
}

std::string PdfDate::xmp() const
{
    return written("%04d-%02d-%02dT%02d:%02d:%02d", "%c%02d:%02d");
}

void DocumentInfo::setText(Text which, const std::u16string &text)
{
    // Each text is cleaned once here, so the dictionary and the packet both render the same stored
    // units.
    m_texts[which] = cleaned(text);
}

// Splits on commas and blanks. A tag holding any character other than a letter, digit or hyphen is
// dropped whole, not trimmed: "en, de-AT x_y" keeps "en" and "de-AT".
void DocumentInfo::setLanguages(const std::u16string &tags)
{
    m_languages.clear();
    std::string tag;
    bool usable = true;
    auto close = [&] {
        // Empty pieces from doubled separators are skipped, as are tags longer than 35 characters
        // and tags that start or end with a hyphen.
        if (!tag.empty() && usable && tag.size() <= 35 && tag.front() != '-' && tag.back() != '-')
            m_languages.push_back(tag);
        tag.clear();
        usable = true;
    };
    for (char16_t c : tags) {
        if (c == ',' || c == ' ') {
            close();
        } else {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            usable = usable && allowed;
            if (allowed)
                tag += char(c);
        }
    }
    close();
}

// Writes only the texts that are set, in a fixed key order, each as a PDF text string; Source has
// no key here and appears only in the XMP packet.
std::string DocumentInfo::infoDictionary() const
{
    std::string info = "<<";
    const std::pair<Text, const char *> keys[] = {{Title, "Title"}, {Author, "Author"}, {Subject, "Subject"},
                                                  {Keywords, "Keywords"}, {Creator, "Creator"}, {Producer, "Producer"}};
    for (const auto &[text, key] : keys) {
        if (!m_texts[text].empty())
            info += std::string("/") + key + TextString(m_texts[text]);
    }
    if (m_created)
        info += "/CreationDate(" + m_created->pdf() + ")";
    if (m_modified)
        info += "/ModDate(" + m_modified->pdf() + ")";
    return info + ">>";
}

std::string DocumentInfo::catalogLanguage() const
{
    // A catalog takes one language, so only the first, main tag is used; the XMP packet lists them
    // all.
    return m_languages.empty() ? std::string() : "/Lang(" + m_languages.front() + ")";
}

std::string DocumentInfo::xmpPacket(const std::array<std::uint8_t, 16> &documentId) const
{
    static const char hex[] = "0123456789abcdef";
    // The 16 identifier bytes become lowercase hex grouped 8-4-4-4-12, with dashes before bytes 4,
    // 6, 8 and 10.
    std::string uuid = "uuid:";
    for (std::size_t i = 0; i < documentId.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        uuid += hex[documentId[i] >> 4];
        uuid += hex[documentId[i] & 0xF];
    }

    std::string body;
    auto element = [&body](const char *name, const std::string &content) {
        body += std::string("   <") + name + ">" + content + "</" + name + ">\n";
    };
    auto defaultAlternative = [](const std::string &content) {
        return "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + content + "</rdf:li></rdf:Alt>";
    };
    element("dc:format", "application/pdf");
    if (!m_texts[Title].empty())
        element("dc:title", defaultAlternative(xmlText(m_texts[Title])));
    if (!m_texts[Author].empty())
        element("dc:creator", "<rdf:Seq><rdf:li>" + xmlText(m_texts[Author]) + "</rdf:li></rdf:Seq>");
    if (!m_texts[Subject].empty())
        element("dc:description", defaultAlternative(xmlText(m_texts[Subject])));
    if (!m_texts[Source].empty())
        element("dc:source", xmlText(m_texts[Source]));
    if (!m_languages.empty()) {
        std::string bag = "<rdf:Bag>";
        for (const std::string &tag : m_languages)
            bag += "<rdf:li>" + tag + "</rdf:li>";
        element("dc:language", bag + "</rdf:Bag>");
    }
    // The capture date appears only here, not in the information dictionary.
    if (m_captured)
        element("dc:date", "<rdf:Seq><rdf:li>" + m_captured->xmp() + "</rdf:li></rdf:Seq>");
    if (!m_texts[Creator].empty())
        element("xmp:CreatorTool", xmlText(m_texts[Creator]));
    if (m_created) {
        // The metadata carries no date of its own, so MetadataDate repeats the creation date.
        element("xmp:CreateDate", m_created->xmp());
        element("xmp:MetadataDate", m_created->xmp());
    }
    if (m_modified)
        element("xmp:ModifyDate", m_modified->xmp());
    if (!m_texts[Producer].empty())
        element("pdf:Producer", xmlText(m_texts[Producer]));
    if (!m_texts[Keywords].empty())
        element("pdf:Keywords", xmlText(m_texts[Keywords]));
    element("xmpMM:DocumentID", uuid);
    element("xmpMM:InstanceID", uuid);
    // These two entries declare conformance to PDF/A part 2, level B.
    element("pdfaid:part", "2");
    element("pdfaid:conformance", "B");

    // The packet header's begin attribute is a byte order mark, as XMP wants it.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\""
           + std::string(NamespaceDeclarations) + ">\n" + body
           + "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n"
             "<?xpacket end=\"r\"?>";
}

// Hashes with SHA-256 the path, two clocks, the process ID and, when available, four random words,
// then keeps the first 16 bytes of the digest.
std::array<std::uint8_t, 16> NewDocumentId(const std::string &path)
{
    sha256_ctx hash;
    sha256_init(&hash);
    auto add = [&hash](const void *data, std::size_t size) { sha256_update(&hash, size, static_cast<const std::uint8_t *>(data)); };
    add(path.data(), path.size());
    const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    const pid_t pid = ::getpid();
    add(&clock, sizeof clock);
    add(&wall, sizeof wall);
    add(&pid, sizeof pid);
    // std::random_device may throw when no source is available; the catch keeps the digest of what
    // was added so far.
    try {
        std::random_device random;
        const unsigned values[4] = {random(), random(), random(), random()};
        add(values, sizeof values);
    } catch (const std::exception &) {
        // No random source: the time and process still set this document apart.
    }
    std::array<std::uint8_t, 16> id{};
    sha256_digest(&hash, id.size(), id.data());
    return id;
}

// Two uppercase hex digits per byte inside angle brackets: bytes 0x0A 0xFF give "<0AFF>".
std::string HexString(const std::uint8_t *bytes, std::size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<";
    for (std::size_t i = 0; i < size; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xF];
    }
    return out + ">";
}

} // namespace pdfe
