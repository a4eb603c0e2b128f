/*
 * Wraps command-line PDF tools (qpdf, poppler's pdfinfo, pdfimages and pdftocairo, and a pikepdf
 * script run by Python) so tests can check a PDF with readers independent of the code that wrote
 * it. Each helper starts a process, waits up to two minutes, and treats a timeout, a crash or a
 * nonzero exit as failure, returning an empty value. Most helpers then parse the tool's text
 * output with fixed patterns. images and renderWithPoppler write files into a folder the caller
 * gives and return their paths or the loaded image.
 */
#include "pdfcheck.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

namespace PdfCheck {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // 120000 ms is two minutes; a tool still running then counts as failed, and output is read
    // only after it finishes.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool qpdfCheck(const QString &pdf)
{
    // Output from a failed run is empty and never contains the success sentence, so the result is
    // false.
    return run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).contains(QLatin1String("No syntax or stream encoding errors"));
}

QList<QSizeF> pageSizes(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // Without a "Pages:" line the capture is empty, toInt gives 0, and an empty list is returned.
    const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    QList<QSizeF> sizes;
    if (pages == 0)
        return sizes;
    // With -f 1 -l N, pdfinfo prints one "Page N size:" line per page; "595.276 x 841.89 pts"
    // becomes QSizeF(595.276, 841.89).
    const QString detail = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                            QString::number(pages), pdf});
    const QRegularExpression size(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = size.globalMatch(detail); it.hasNext();) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

QList<Image> images(const QString &pdf, const QString &folder)
{
    QList<Image> result;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    // mid(2) skips the header line and rule of the -list output; a shorter line, such as the
    // trailing empty one, is dropped by the nine-field check. Fields are read by position: 0 page,
    // 2 type, 5 colour, 7 bits per component, 8 encoding.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 9)
            continue;
        Image image;
        image.page = f[0].toInt();
        image.type = f[2];
        image.color = f[5];
        image.bpc = f[7].toInt();
        image.encoding = f[8];
        result << image;
    }
    QDir().mkpath(folder);
    // Images in their own coding where an image reader takes it (JPEG); fax-coded ones, which
    // pdfimages would write as bare fax data beside a parameter file, decoded to PNG.
    run(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf, folder + QStringLiteral("/img")});
    // Sorting by name puts the files in pdfimages' numbering order, and removing the .params files
    // keeps that order in step with the listing.
    QStringList files = QDir(folder).entryList({QStringLiteral("img-*")}, QDir::Files, QDir::Name);
    files.removeIf([](const QString &name) { return name.endsWith(QLatin1String(".params")); });
    bool fax = false;
    for (const Image &image : std::as_const(result))
        fax = fax || image.encoding == QLatin1String("ccitt");
    // The PNG pass runs only when some image is fax-coded.
    if (fax)
        run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, folder + QStringLiteral("/png")});
    // The i-th listed image takes the i-th file. The loop stops at the shorter list, so an image
    // without a file keeps an empty path.
    for (int i = 0; i < result.size() && i < files.size(); ++i) {
        result[i].file = folder + QLatin1Char('/') + files[i];
        if (result[i].encoding == QLatin1String("ccitt"))
            result[i].file = folder + QStringLiteral("/png-%1.png").arg(i, 3, 10, QLatin1Char('0'));
    }
    return result;
}

QImage renderWithPoppler(const QString &pdf, int page, QSize size, const QString &folder)
{
    QDir().mkpath(folder);
    // With -singlefile, pdftocairo writes out + ".png" with no page suffix. The old file is
    // removed first so a failed run cannot leave a stale image to load.
    const QString out = folder + QStringLiteral("/page%1").arg(page);
    const QString n = QString::number(page);
    QFile::remove(out + QStringLiteral(".png"));
    QProcess process;
    // Both the width and the height in pixels are given to the renderer.
    process.start(QStringLiteral("pdftocairo"), {QStringLiteral("-png"), QStringLiteral("-transp"), QStringLiteral("-singlefile"),
                                                 QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-scale-to-x"),
                                                 QString::number(size.width()), QStringLiteral("-scale-to-y"),
                                                 QString::number(size.height()), pdf, out});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QImage(out + QStringLiteral(".png"));
}

QByteArray rawStream(const QString &pdf, int object)
{
    QProcess process;
    // --raw-stream-data prints the stream bytes as stored, with no filters applied.
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(object), QStringLiteral("--raw-stream-data"), pdf});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

PdfA pdfaCheck(const QString &pdf)
{
    // Debian's Python, which has pikepdf, whatever else is first on the PATH.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PDFA_CHECK_SCRIPT), pdf});
    PdfA result;
    // Exit codes 0 and 1 both count as the checker having read the file; only a higher code, a
    // crash or a timeout counts as failure, and stderr is kept as a fault.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        result.faults << QStringLiteral("the checker failed: ") + QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.read = true;
    // "fault: X" lines become faults, and "fact: key=value" lines are split at the first '=', so
    // "fact: Info/Title=a=b" gives key Info/Title and value "a=b"; other lines are ignored.
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("fault: ")))
            result.faults << line.mid(7);
        else if (line.startsWith(QLatin1String("fact: ")))
            result.facts.insert(line.mid(6).section(QLatin1Char('='), 0, 0), line.mid(6).section(QLatin1Char('='), 1));
    }
    return result;
}

} // namespace PdfCheck
