/*
 * Finds one part of a multipart MIME archive by its Content-Location and returns its body decoded.
 * MhtmlResource reads the top header with readHead, takes the boundary from its Content-Type with
 * parameter, then steps from delimiter to delimiter, reading each part's header and finding where
 * its body ends. The first part whose location matches the wanted URL, with fragments removed on
 * both sides, goes to decode, which undoes base64 or quoted-printable. Any malformed step ends the
 * search with no result rather than skipping that part.
 */
#include "mhtmlarchive.h"

#include <QByteArrayView>
#include <QHash>

namespace {

// The header fields of a MIME entity (names lower-cased, folded lines joined), and where its
// body begins; none without the blank line that ends the header.
struct Head
{
    QHash<QByteArray, QByteArray> fields;
    qsizetype bodyAt = -1;
};

Head readHead(QByteArrayView text, qsizetype from)
{
    Head head;
    QByteArray name;
    qsizetype at = from;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        // A line without a terminating newline means the header never ends, so the whole head is
        // dropped.
        if (end < 0)
            return {};
        QByteArrayView line = text.sliced(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;
        if (line.isEmpty()) {
            head.bodyAt = at;
            return head;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !name.isEmpty()) {
            head.fields[name] += ' ' + line.trimmed().toByteArray(); // a folded line goes on the last field
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or with the colon first, are ignored.
        if (colon <= 0)
            continue;
        // A repeated field name overwrites the earlier value. For "Content-Type:
        // text/html;\r\n\tcharset=utf-8\r\n\r\n" the result is fields["content-type"] =
        // "text/html; charset=utf-8", with bodyAt just past the blank line.
        name = line.first(colon).trimmed().toByteArray().toLower();
        head.fields[name] = line.sliced(colon + 1).trimmed().toByteArray();
    }
    return {};
}

// A parameter of a field ("boundary" of a Content-Type), quoted or not.
QByteArray parameter(const QByteArray &field, const QByteArray &name)
{
    const QByteArray lower = field.toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf(name + '=', at)) >= 0) {
        // A match counts only at the start or after ';', space or tab, so "xboundary=" is not
        // taken for "boundary=". The search runs on a lower-cased copy, but the value is cut from
        // the original at the same offsets, which keeps its case.
        const bool starts = at == 0 || lower.at(at - 1) == ';' || lower.at(at - 1) == ' ' || lower.at(at - 1) == '\t';
        at += name.size() + 1;
        if (!starts)
            continue;
        if (at < field.size() && field.at(at) == '"') {
            const qsizetype end = field.indexOf('"', at + 1);
            // A quote that never closes yields an empty value; for 'multipart/related;
            // boundary="Ab"' the result is Ab.
            return end < 0 ? QByteArray() : field.mid(at + 1, end - at - 1);
        }
        qsizetype end = at;
        while (end < field.size() && field.at(end) != ';' && field.at(end) != ' ' && field.at(end) != '\t')
            ++end;
        return field.mid(at, end - at);
    }
    return {};
}

std::optional<QByteArray> decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == '\n') { // a soft line break
            ++i;
            continue;
        }
        if (i + 2 < text.size() && text.at(i + 1) == '\r' && text.at(i + 2) == '\n') {
            i += 2;
            continue;
        }
        // An '=' with fewer than two bytes after it cannot be an escape, so the whole text fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        bool ok = false;
        // The two bytes after '=' are read as hex, so "=3D" gives the byte 61, which is '='.
        const int byte = text.sliced(i + 1, 2).toByteArray().toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        out += char(byte);
        i += 2;
    }
    return out;
}

std::optional<QByteArray> decode(QByteArrayView body, const QByteArray &encoding)
{
    // The caller lower-cases the encoding before it is compared here.
    if (encoding == "base64") {
        QByteArray compact;
        compact.reserve(body.size());
        for (const char c : body) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                compact += c;
        }
        // Line breaks and blanks are stripped first because this mode would reject them as errors.
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    if (encoding == "quoted-printable")
        return decodeQuotedPrintable(body);
    // An absent encoding is taken as the body unchanged.
    if (encoding.isEmpty() || encoding == "binary" || encoding == "8bit" || encoding == "7bit")
        return body.toByteArray();
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> MhtmlResource(const QByteArray &archive, const QUrl &url)
{
    const QByteArrayView text(archive);
    const Head top = readHead(text, 0);
    const QByteArray type = top.fields.value("content-type");
    const QByteArray boundary = parameter(type, "boundary");
    // A result needs a header that ends, a multipart type and a non-empty boundary.
    if (top.bodyAt < 0 || !type.toLower().startsWith("multipart/") || boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // Fragments are dropped on both sides, so a part saved as "a.html" matches a request for
    // "a.html#top".
    const QByteArray wanted = url.adjusted(QUrl::RemoveFragment).toEncoded();
    qsizetype at = text.indexOf(delimiter, top.bodyAt);
    while (at >= 0) {
        at += delimiter.size();
        // A delimiter followed by "--" closes the archive, and no part comes after it.
        if (text.sliced(at).startsWith("--"))
            return std::nullopt; // the closing delimiter
        const qsizetype lineEnd = text.indexOf('\n', at);
        if (lineEnd < 0)
            return std::nullopt;
        // The part's header begins on the line after the delimiter, past anything trailing on the
        // delimiter line.
        const Head part = readHead(text, lineEnd + 1);
        if (part.bodyAt < 0)
            return std::nullopt;
        // The body ends at the line break before the next delimiter.
        qsizetype next = text.indexOf("\n" + delimiter, part.bodyAt);
        if (next < 0)
            return std::nullopt;
        // With CRLF line ends, the CR before the next delimiter belongs to the delimiter, not to
        // the body. In "data\r\n--b" the body stops after "data".
        qsizetype bodyEnd = next > part.bodyAt && text.at(next - 1) == '\r' ? next - 1 : next;
        if (bodyEnd < part.bodyAt)
            bodyEnd = part.bodyAt;
        const QByteArray location = part.fields.value("content-location");
        if (!location.isEmpty() && QUrl::fromEncoded(location).adjusted(QUrl::RemoveFragment).toEncoded() == wanted)
            return decode(text.sliced(part.bodyAt, bodyEnd - part.bodyAt), part.fields.value("content-transfer-encoding").toLower());
        // Resumes on the delimiter just found, one past its leading newline.
        at = next + 1;
    }
    return std::nullopt;
}
