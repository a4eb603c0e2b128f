/*
 * Writes a PDF file through a buffered C stream and counts every byte written, so each object's
 * offset is recorded as it begins and the cross-reference table can be built at the end; it also
 * formats numbers and text strings for the content its callers put together.
 */
#include "pdfwriter.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace pdfe {

std::string Num(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    // The number is written with four decimals, then trailing zeros and a bare point are dropped:
    // 1.5 becomes "1.5000" then "1.5", and 2 becomes "2"; -0.00001 gives "-0.0000", which is
    // trimmed to "-0" and then set to "0".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

std::string TextString(const std::u16string &text)
{
    bool plain = true;
    // Only 0x20 to 0x7E count as plain, and empty text stays plain and gives ().
    for (char16_t c : text)
        plain = plain && c >= 0x20 && c < 0x7f;
    if (plain) {
        std::string out = "(";
        for (char16_t c : text) {
            if (c == '(' || c == ')' || c == '\\')
                out += '\\';
            out += char(c);
        }
        return out + ")";
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t c : text) {
        // Each UTF-16 unit becomes four hex digits, highest first: é (U+00E9) gives <FEFF00E9>.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(c >> shift) & 0xF];
    }
    return out + ">";
}

PdfWriter::~PdfWriter()
{
    if (m_file)
        std::fclose(m_file);
}

void PdfWriter::fail()
{
    // Only the first failure's errno is kept; later failures leave the message as it is.
    if (!m_failed)
        m_error = std::error_code(errno, std::generic_category()).message();
    m_failed = true;
}

bool PdfWriter::open(const std::string &path)
{
    if (m_file)
        close();
    m_failed = false;
    m_error.clear();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        fail();
        return false;
    }
    // A buffer of its own: given none, the C library takes the file system's block size.
    m_buffer = std::make_unique<char[]>(BufferSize);
    // The buffer is set before any write, as setvbuf requires.
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, BufferSize);
    // Index 0 stands for the free entry at the head of the table.
    m_offsets.assign(1, 0);
    m_offset = m_writebackFrom = 0;
    write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    return ok();
}

int PdfWriter::reserveObject()
{
    m_offsets.push_back(0);
    return int(m_offsets.size() - 1);
}

void PdfWriter::beginObject(int number)
{
    // at() throws std::out_of_range for a number reserveObject never gave.
    m_offsets.at(std::size_t(number)) = m_offset;
    write(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::endObject()
{
    write("\nendobj\n");
}

void PdfWriter::streamObject(int number, std::string_view dictionaryEntries, const std::uint8_t *data, std::size_t size)
{
    beginObject(number);
    write("<<");
    write(dictionaryEntries);
    write("/Length " + std::to_string(size) + ">>\nstream\n");
    write(data, size);
    write("\nendstream");
    endObject();
}

void PdfWriter::write(std::string_view bytes)
{
    write(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

void PdfWriter::write(const std::uint8_t *data, std::size_t size)
{
    if (!m_file || m_failed || size == 0)
        return;
    if (std::fwrite(data, 1, size, m_file) != size)
        fail();
    m_offset += size;
}

void PdfWriter::finish(int rootObject, int infoObject, const std::string &id)
{
    const std::uint64_t xref = m_offset;
    write("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (std::size_t i = 1; i < m_offsets.size(); ++i) {
        // Each entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit generation, a
        // space, n, a space and a newline, as the fixed-width table needs.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(m_offsets[i]));
        write(std::string_view(entry, 20));
    }
    write("trailer\n<</Size " + std::to_string(m_offsets.size()) + "/Root " + std::to_string(rootObject) + " 0 R/Info "
          + std::to_string(infoObject) + " 0 R/ID[" + id + id + "]>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

void PdfWriter::startWriteback()
{
    constexpr std::uint64_t Batch = 4 << 20;
    // Batch is 4 MiB; with fewer bytes than that since the last hand-over, nothing happens.
    if (!ok() || m_offset - m_writebackFrom < Batch)
        return;
    // The stream's buffer goes to the file first, so the range covers bytes the system already
    // holds.
    if (std::fflush(m_file) != 0) {
        fail();
        return;
    }
    // Only a hint: where the system cannot take it, close() waits for everything.
    ::sync_file_range(fileno(m_file), off64_t(m_writebackFrom), off64_t(m_offset - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = m_offset;
}

bool PdfWriter::close()
{
    if (!m_file)
        return false;
    // After a failure the file is only closed, not flushed or synced; fclose runs either way, so
    // the stream is always released.
    if (!m_failed && (std::fflush(m_file) != 0 || ::fsync(fileno(m_file)) != 0))
        fail();
    if (std::fclose(m_file) != 0)
        fail();
    m_file = nullptr;
    return !m_failed;
}

} // namespace pdfe
