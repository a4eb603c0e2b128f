/*
 * Stores and reads back a page's compact form as one file. The file is a QDataStream holding a
 * tag, the page file's proof, the split flag, the page's size and resolution and, only when split,
 * the background, a counted list of pictures and a counted list of stencils, followed by a
 * big-endian CRC-32 of everything before it. LoadCompactForm checks the CRC, the tag and the proof
 * before trusting any other field, and checks each box and count as it reads them. SaveCompactForm
 * writes the same fields in the same order, so a change to one must be matched in the other.
 */
#include "compactform.h"

#include "apperror.h"
#include "pagebitmap.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr char Magic[] = "QMCOMPACT1";
// A form larger than this is no form of a page (a page's file is at most a few hundred MB,
// its form a small part of it).
constexpr qint64 MaxFormBytes = 256 << 20;
// Images and masks a page can have.
constexpr qsizetype MaxParts = 64;

// Four 32-bit integers in x, y, w, h order; read takes them back in the same order.
void write(QDataStream &out, const PageBox &box)
{
    out << qint32(box.x) << qint32(box.y) << qint32(box.w) << qint32(box.h);
}

// The box is assigned even when the stream has failed, so callers must look at the returned status
// before using it.
bool read(QDataStream &in, PageBox &box)
{
    qint32 x, y, w, h;
    in >> x >> y >> w >> h;
    box = {x, y, w, h};
    return in.status() == QDataStream::Ok;
}

// A box inside the page, and pixels a page may have.
bool sound(const PageBox &box, int width, int height, int pixelsWide, int pixelsHigh)
{
    // Writing box.x <= width - box.w instead of box.x + box.w <= width keeps values read from a
    // damaged file from overflowing int. For example, on a page 2000 pixels wide a box with w 100
    // passes at x 1900 and fails at x 1901. The pixel product is taken in 64 bits for the same
    // reason.
    return box.x >= 0 && box.y >= 0 && box.w > 0 && box.h > 0 && box.x <= width - box.w && box.y <= height - box.h
           && pixelsWide > 0 && pixelsHigh > 0 && qint64(pixelsWide) * pixelsHigh <= MaxPagePixels;
}

// CRC-32 of bytes, in parts as zlib takes lengths.
quint32 crcOf(const QByteArray &bytes)
{
    // crc32(0, nullptr, 0) gives zlib's starting value, so the loop can go on to sum the bytes in
    // pieces.
    uLong crc = crc32(0, nullptr, 0);
    const auto *data = reinterpret_cast<const Bytef *>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size();) {
        const uInt part = uInt(std::min<qsizetype>(bytes.size() - at, 1 << 30));
        crc = crc32(crc, data + at, part);
        at += part;
    }
    return quint32(crc);
}

} // namespace

// Sums the file in pieces of at most 1 << 30 bytes, each fed to both zlib checksums in turn, so
// the result for a file does not depend on how it is split.
PageFileProof ProofOf(const QByteArray &pageFileBytes)
{
    const auto *data = reinterpret_cast<const Bytef *>(pageFileBytes.constData());
    // zlib takes lengths as unsigned int: longer files are summed in parts.
    uLong crc = crc32(0, nullptr, 0), adler = adler32(0, nullptr, 0);
    for (qsizetype at = 0; at < pageFileBytes.size();) {
        const uInt part = uInt(std::min<qsizetype>(pageFileBytes.size() - at, 1 << 30));
        crc = crc32(crc, data + at, part);
        adler = adler32(adler, data + at, part);
        at += part;
    }
    // The CRC-32 goes in the high 32 bits and the Adler-32 in the low 32 bits. Adler is masked
    // because uLong may be wider than 32 bits.
    return {pageFileBytes.size(), (quint64(crc) << 32) | quint64(adler & 0xFFFFFFFFu)};
}

qint64 CompactForm::bytes() const
{
    // Counts only the coded image and mask data, leaving out box fields and stream framing. A form
    // that keeps its file has empty parts and so counts 0.
    qint64 total = background.jpeg.size();
    for (const CompactImage &picture : pictures)
        total += picture.jpeg.size();
    for (const CompactStencil &stencil : stencils)
        total += stencil.data.size();
    return total;
}

QString CompactFormPath(const QString &pageFile)
{
    const QFileInfo info(pageFile);
    // For example, "/books/a/0001.jpg" gives "/books/a/compact/0001.cpt". completeBaseName drops
    // only the last suffix, so "0001.v2.jpg" gives "0001.v2.cpt".
    return info.path() + QStringLiteral("/compact/") + info.completeBaseName() + QStringLiteral(".cpt");
}

std::optional<CompactForm> LoadCompactForm(const QString &pageFile, const PageFileProof &proof)
{
    QFile file(CompactFormPath(pageFile));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFormBytes)
        return std::nullopt;
    const QByteArray whole = file.readAll();
    // The form ends with the CRC-32 of what comes before it: a form damaged on the disk (its
    // images' bytes would go into the PDF as they are) is made again.
    if (whole.size() < 4)
        return std::nullopt;
    // The last four bytes are the stored CRC, and they are compared with a fresh CRC of everything
    // before them.
    const QByteArray bytes = whole.left(whole.size() - 4);
    if (qFromBigEndian<quint32>(whole.constData() + bytes.size()) != crcOf(bytes))
        return std::nullopt;
    QDataStream in(bytes);
    // Both sides fix the stream version so that the encoding of doubles and byte arrays is the
    // same whichever Qt reads the file.
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    in >> magic;
    if (magic != QByteArray(Magic))
        return std::nullopt;
    CompactForm form;
    in >> form.source.size >> form.source.checksum;
    // A form made from an earlier state of the page file stops here, before the rest is parsed,
    // and the caller then makes a new form.
    if (in.status() != QDataStream::Ok || !(form.source == proof))
        return std::nullopt;
    qint32 width, height;
    in >> form.split >> form.keptWhy >> width >> height >> form.dotsPerInchX >> form.dotsPerInchY;
    form.width = width, form.height = height;
    // The page size is checked before the split flag, so even a form that keeps its file returns a
    // sound size.
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || qint64(width) * height > MaxPagePixels)
        return std::nullopt;
    if (!form.split)
        return form;
    // Reads a box, the pixel size, the component count and the JPEG bytes. It returns false if the
    // stream failed, the box lies off the page, the pixel size is out of range, the component
    // count is not 1 or 3, or the data is empty.
    auto readImage = [&](CompactImage &image) {
        qint32 w, h, components;
        const bool boxRead = read(in, image.box);
        in >> w >> h >> components >> image.jpeg;
        image.width = w, image.height = h, image.components = components;
        return boxRead && in.status() == QDataStream::Ok && sound(image.box, width, height, w, h)
               && (components == 1 || components == 3) && !image.jpeg.isEmpty();
    };
    if (!readImage(form.background))
        return std::nullopt;
    qint32 pictures, stencils;
    in >> pictures;
    // Capping counts at MaxParts stops a corrupted count from driving the loop billions of times.
    if (in.status() != QDataStream::Ok || pictures < 0 || pictures > MaxParts)
        return std::nullopt;
    for (int i = 0; i < pictures; ++i) {
        CompactImage picture;
        if (!readImage(picture))
            return std::nullopt;
        form.pictures << picture;
    }
    in >> stencils;
    if (in.status() != QDataStream::Ok || stencils < 0 || stencils > MaxParts)
        return std::nullopt;
    for (int i = 0; i < stencils; ++i) {
        CompactStencil stencil;
        qint32 w, h, coding;
        const bool boxRead = read(in, stencil.box);
        in >> w >> h >> coding >> stencil.data >> stencil.red >> stencil.green >> stencil.blue;
        stencil.width = w, stencil.height = h, stencil.coding = coding;
        // Only codings 1 and 2 are accepted. Any other value, a box off the page or empty data
        // rejects the whole form.
        if (!boxRead || in.status() != QDataStream::Ok || !sound(stencil.box, width, height, w, h) || (coding != 1 && coding != 2)
            || stencil.data.isEmpty())
            return std::nullopt;
        form.stencils << stencil;
    }
    return form;
}

void SaveCompactForm(const QString &pageFile, const CompactForm &form)
{
    const QString path = CompactFormPath(pageFile);
    // mkpath's result is not checked here; if the folder cannot be made, opening the file below
    // fails and throws.
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << QByteArray(Magic) << form.source.size << form.source.checksum;
        out << form.split << form.keptWhy << qint32(form.width) << qint32(form.height) << form.dotsPerInchX << form.dotsPerInchY;
        if (form.split) {
            auto writeImage = [&](const CompactImage &image) {
                write(out, image.box);
                out << qint32(image.width) << qint32(image.height) << qint32(image.components) << image.jpeg;
            };
            writeImage(form.background);
            out << qint32(form.pictures.size());
            for (const CompactImage &picture : form.pictures)
                writeImage(picture);
            out << qint32(form.stencils.size());
            for (const CompactStencil &stencil : form.stencils) {
                write(out, stencil.box);
                out << qint32(stencil.width) << qint32(stencil.height) << qint32(stencil.coding) << stencil.data << stencil.red
                    << stencil.green << stencil.blue;
            }
        }
    }
    const quint32 crc = crcOf(bytes);
    char tail[4];
    // Big-endian, to match qFromBigEndian in LoadCompactForm.
    qToBigEndian(crc, tail);
    bytes.append(tail, 4);
    // QSaveFile writes to a temporary file and only replaces the form on commit, so a failed write
    // leaves any earlier form in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw WriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}
