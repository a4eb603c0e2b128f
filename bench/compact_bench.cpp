// compact_bench [--pages N] [--ocr] [--work DIR] [SCAN...]
// compact_bench --hostile
// The compact PDF against the normal build on A4 scans at 300 dpi: N pages made from a
// public-domain text (colour and gray, some with a photograph or an engraving and its
// caption; 12 by default) and the real scans named (JPEG or PNG). For each page: the site's
// file, its compact form and the time it took on one core, whether it was split, tesseract's
// word recall on both PDFs drawn at 300 dpi (against the words drawn; for a real scan, against
// what it reads on the site's file), whether every heading and caption word is still read,
// and how far the picture is from the site's file at 150 dpi (mean and largest difference of
// gray levels over the picture). Then the two closing builds' times and sizes, the masks
// decoded by jbig2dec against those written, and poppler, MuPDF and (with PDFJS_DIR set, see
// pdfjs_render.mjs) pdf.js drawing every page. With --ocr both PDFs carry the text layer
// (recognised once, kept in the page folder's ocr/). Needs poppler-utils, mupdf-tools,
// jbig2dec and tesseract-ocr (the command) for the whole measure.
// --hostile: the time and peak heap of making the compact form of page files under 1 MB that
// claim a lot (40 megapixels of text-like dashes, of fine checks, of white, of a colour
// gradient; 100 megapixels of white), each on one core.
#include "apperror.h"
#include "compactform.h"
#include "compactmaker.h"
#include "folders.h"
#include "heapmeter.h"
#include "ocrrecognizer.h"
#include "pagefile.h"
#include "pdfassembly.h"
#include "pdfenginelibrary.h"
#include "pdfexport.h"
#include "scanpages.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

QTextStream out(stdout);

struct PageCase
{
    QString kind;
    QStringList words;    // the words on the page; empty for a real scan
    QStringList marked;   // heading and caption words
    QRect picture;        // in the scan's pixels
    qint64 fileBytes = 0;
    qint64 formBytes = 0;
    bool split = false;
    QString keptWhy;
    double makeMs = 0;
    double cpuMs = 0;     // the processor time of this thread: the time on one core, whatever else runs
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool have(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Runs a program; its standard output, or nothing with *ok false when it fails.
QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr, QByteArray *errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(600000);
    const bool fine = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = fine;
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

QImage render(const QString &pdf, int page, int dpi, const QString &stem)
{
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                                     QStringLiteral("-gray"), pdf, stem});
    return QImage(stem + QStringLiteral(".pgm"));
}

QStringList readWords(const QString &image)
{
    const QByteArray text = run(QStringLiteral("tesseract"), {image, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("3")});
    return QString::fromUtf8(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Mean and largest difference of gray levels between two renderings over a box (its edge left
// out: the scan's skew and blur soften it in both), and the mean a pixel.
struct Difference
{
    double mean = 0;
    int largest = 0;
    double pixelMean = 0;
};

Difference pictureDifference(const QImage &a, const QImage &b, const QRect &box)
{
    const QRect inner = box.adjusted(4, 4, -4, -4).intersected(a.rect()).intersected(b.rect());
    double sum = 0;
    int largest = 0;
    qint64 count = 0;
    // Over squares of 8 x 8 pixels (a nineteenth of an inch), as the eye sees a picture's tones
    // rather than how a reader resamples its hatching: the site's own file drawn at 150 dpi
    // by poppler is some 17 levels a pixel from its exact half-size mean on an engraving.
    for (int y = inner.top(); y + 8 <= inner.bottom(); y += 8)
        for (int x = inner.left(); x + 8 <= inner.right(); x += 8) {
            int sa = 0, sb = 0;
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx) {
                    sa += a.constScanLine(y + dy)[x + dx];
                    sb += b.constScanLine(y + dy)[x + dx];
                }
            const int d = std::abs(sa - sb) / 64;
            sum += std::abs(sa - sb) / 64.0;
            largest = std::max(largest, d);
            ++count;
        }
    double pixels = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            pixels += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]);
    return {count ? sum / double(count) : 0, largest, pixels / std::max<qint64>(1, qint64(inner.width()) * inner.height())};
}

// A PBM file's rows (P4), as PDFE masks hold them.
bool readPbm(const QString &path, int *width, int *height, QByteArray *rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const QRegularExpression header(QStringLiteral("^P4\\s+(?:#[^\\n]*\\n\\s*)*(\\d+)\\s+(\\d+)\\s"));
    const auto match = header.match(QString::fromLatin1(data.left(200)));
    if (!match.hasMatch())
        return false;
    *width = match.captured(1).toInt();
    *height = match.captured(2).toInt();
    *rows = data.mid(match.capturedLength());
    return rows->size() == qsizetype((*width + 7) / 8) * *height;
}

// Page files under 1 MB that ask much of the split, each timed with its peak heap.
int hostilePages(const MaskCoder &coder, const QString &work)
{
    struct Case
    {
        QString name;
        QImage image;
    };
    std::vector<Case> cases;
    const int side = 6300; // 39.7 megapixels, just within what is split
    QImage dashes(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar *row = dashes.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = (y % 40 < 24 && (x % 37) < 5 + (y / 40 + x / 37) % 19 % 9) ? 30 : 230;
    }
    cases.push_back({QStringLiteral("40 MP text-like dashes"), dashes});
    QImage checks(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar *row = checks.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = ((x / 2 + y / 2) % 2) ? 20 : 235;
    }
    cases.push_back({QStringLiteral("40 MP fine checks"), checks});
    QImage white(side, side, QImage::Format_Grayscale8);
    white.fill(255);
    cases.push_back({QStringLiteral("40 MP white"), white});
    QImage gradient(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(gradient.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = qRgb(x * 255 / side, y * 255 / side, 128);
    }
    cases.push_back({QStringLiteral("40 MP colour gradient"), gradient});
    QImage huge(10000, 10000, QImage::Format_Mono);
    huge.fill(1);
    cases.push_back({QStringLiteral("100 MP white, 1 bit"), huge});

    out << "hostile page files: size, time to make the compact form (one core), peak heap, what was made\n";
    for (const Case &c : cases) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(0); // the highest compression
        writer.write(c.image);
        const QString path = work + QStringLiteral("/hostile.png");
        ResetHeapPeak();
        const std::size_t before = HeapInUse();
        QElapsedTimer timer;
        timer.start();
        QString made;
        try {
            const CompactForm form = MakeCompactForm(bytes, path, coder);
            made = form.split ? QStringLiteral("split, %1 KB").arg(form.bytes() / 1024.0, 0, 'f', 1) : QStringLiteral("kept: ") + form.keptWhy;
        } catch (const AppError &e) {
            made = QStringLiteral("refused: ") + e.message();
        }
        out << QStringLiteral("  %1: %2 KB, %3 s, peak heap %4 MB, %5\n")
                   .arg(c.name, -24)
                   .arg(bytes.size() / 1024.0, 0, 'f', 0)
                   .arg(timer.nsecsElapsed() / 1e9, 0, 'f', 2)
                   .arg((HeapPeak() - before) / 1e6, 0, 'f', 0)
                   .arg(made);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    LimitOcrThreads();
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int syntheticPages = 12;
    bool ocr = false, hostile = false;
    QString work;
    QStringList scans;
    while (!arguments.isEmpty()) {
        const QString a = arguments.takeFirst();
        if (a == QLatin1String("--pages") && !arguments.isEmpty())
            syntheticPages = arguments.takeFirst().toInt();
        else if (a == QLatin1String("--ocr"))
            ocr = true;
        else if (a == QLatin1String("--hostile"))
            hostile = true;
        else if (a == QLatin1String("--work") && !arguments.isEmpty())
            work = arguments.takeFirst();
        else
            scans << a;
    }
    SetupProgramFolder();
    QTemporaryDir temporary;
    if (work.isEmpty())
        work = temporary.path();
    QDir().mkpath(work + QStringLiteral("/pages"));
    if (hostile) {
        TPDFEngineLibrary library(TCustomPDFExport::LibraryPath());
        return hostilePages(LibraryMaskCoder(library), work);
    }
    const QString folder = work + QStringLiteral("/pages/");

    // The pages: made ones, then the real scans.
    const QString textFile = QStringLiteral(QM_SOURCE_DIR "/tests/data/booktext/austen_pride_ch1.txt");
    const QStringList text = TextWords(textFile);
    std::vector<PageCase> cases;
    int nextWord = 0;
    for (int i = 0; i < syntheticPages; ++i) {
        ScanPageSpec spec;
        spec.seed = i + 1;
        spec.colour = i % 2 == 0;
        spec.picture = i % 4 == 1 ? ScanPageSpec::Engraving : i % 4 == 2 ? ScanPageSpec::Photograph : ScanPageSpec::None;
        spec.skewDegrees = (i % 3 - 1) * 0.35;
        spec.firstWord = nextWord;
        const ScanPage page = MakeScanPage(text, spec);
        nextWord = page.nextWord;
        QFile file(folder + PageFileName(int(cases.size()) + 1));
        file.open(QIODevice::WriteOnly);
        file.write(ScanPageJpeg(page, 85, 300));
        PageCase c;
        c.kind = QStringLiteral("%1%2").arg(spec.colour ? QStringLiteral("colour") : QStringLiteral("gray"),
                                            spec.picture == ScanPageSpec::Engraving    ? QStringLiteral("+engraving")
                                            : spec.picture == ScanPageSpec::Photograph ? QStringLiteral("+photo")
                                                                                       : QString());
        c.words = page.words;
        c.marked = page.headingWords + page.captionWords;
        c.picture = page.picture;
        cases.push_back(c);
    }
    for (const QString &scan : scans) {
        QFile::copy(scan, folder + PageFileName(int(cases.size()) + 1));
        PageCase c;
        c.kind = QStringLiteral("scan ") + QFileInfo(scan).fileName();
        cases.push_back(c);
    }
    const int total = int(cases.size());

    // Each page's compact form on one core, with the masks it codes kept for jbig2dec.
    TPDFEngineLibrary library(TCustomPDFExport::LibraryPath());
    const MaskCoder coder = LibraryMaskCoder(library);
    struct Written
    {
        TextMask mask;
        QByteArray data;
    };
    std::vector<Written> masks;
    const MaskCoder recording = [&](const TextMask &mask, int *coding) {
        QByteArray data = coder(mask, coding);
        masks.push_back({mask, data});
        return data;
    };
    qint64 siteBytes = 0;
    double makeMax = 0, makeSum = 0, cpuMax = 0, cpuSum = 0;
    for (int i = 0; i < total; ++i) {
        const QString path = folder + PageFileName(i + 1);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        const CompactForm form = MakeCompactForm(bytes, path, recording);
        cases[std::size_t(i)].makeMs = timer.nsecsElapsed() / 1e6;
        cases[std::size_t(i)].cpuMs = threadCpuMs() - cpuBefore;
        cpuMax = std::max(cpuMax, cases[std::size_t(i)].cpuMs);
        cpuSum += cases[std::size_t(i)].cpuMs;
        SaveCompactForm(path, form);
        cases[std::size_t(i)].fileBytes = bytes.size();
        cases[std::size_t(i)].formBytes = form.split ? form.bytes() : bytes.size();
        cases[std::size_t(i)].split = form.split;
        cases[std::size_t(i)].keptWhy = form.keptWhy;
        siteBytes += bytes.size();
        makeMax = std::max(makeMax, cases[std::size_t(i)].makeMs);
        makeSum += cases[std::size_t(i)].makeMs;
    }

    // The masks as jbig2dec decodes them, against those written.
    int masksExact = 0, masksChecked = 0;
    if (have(QStringLiteral("jbig2dec"))) {
        for (const Written &w : masks) {
            const QString stream = work + QStringLiteral("/mask.jb2"), decoded = work + QStringLiteral("/mask.pbm");
            QFile f(stream);
            f.open(QIODevice::WriteOnly);
            f.write(w.data);
            f.close();
            QFile::remove(decoded);
            run(QStringLiteral("jbig2dec"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-t"), QStringLiteral("pbm"),
                                             QStringLiteral("-o"), decoded, stream});
            int width = 0, height = 0;
            QByteArray rows;
            ++masksChecked;
            if (readPbm(decoded, &width, &height, &rows) && width == w.mask.width && height == w.mask.height
                && std::memcmp(rows.constData(), w.mask.bits.data(), std::size_t(rows.size())) == 0)
                ++masksExact;
        }
    }

    // The closing builds: normal, then compact from the kept forms.
    const QString language = ocr ? QStringLiteral("eng") : QString();
    auto build = [&](bool compact, const QString &output) {
        PdfBuildRequest request;
        request.pageFolder = folder;
        request.totalPages = total;
        request.outputPath = output;
        request.ppi = 96;
        request.ocrLanguage = language;
        request.compact = compact;
        QElapsedTimer timer;
        timer.start();
        const PdfBuildResult result = AssemblePdf(request);
        if (result.pagesWritten != total)
            out << "build wrote " << result.pagesWritten << " pages of " << total << ": missing" << result.missing << "\n";
        return timer.nsecsElapsed() / 1e9;
    };
    const QString normalPdf = work + QStringLiteral("/normal.pdf"), compactPdf = work + QStringLiteral("/compact.pdf");
    try {
        if (ocr)
            build(false, normalPdf); // recognises the pages once; the timed builds take the kept text
    } catch (const AppError &e) {
        out << "build failed: " << e.message() << "\n";
        return 1;
    }
    const double normalSeconds = build(false, normalPdf);
    const double compactSeconds = build(true, compactPdf);
    const qint64 normalBytes = QFileInfo(normalPdf).size(), compactBytes = QFileInfo(compactPdf).size();

    // Legibility and pictures.
    const bool measure = have(QStringLiteral("pdftoppm")) && have(QStringLiteral("tesseract"));
    double recallNormal = 0, recallCompact = 0;
    int recallPages = 0, markedLost = 0;
    double pictureMeanMax = 0;
    int pictureLargest = 0;
    out << "page  kind                 site KB  compact KB  split  make ms (cpu)  recall site  recall compact  marked  picture (mean/max)\n";
    for (int i = 0; i < total; ++i) {
        PageCase &c = cases[std::size_t(i)];
        QString recallText = QStringLiteral("-"), compactText = QStringLiteral("-"), markedText = QStringLiteral("-"),
                pictureText = QStringLiteral("-");
        if (measure) {
            const QString n = work + QStringLiteral("/n%1").arg(i + 1), k = work + QStringLiteral("/k%1").arg(i + 1);
            render(normalPdf, i + 1, 300, n);
            render(compactPdf, i + 1, 300, k);
            const QStringList normalWords = readWords(n + QStringLiteral(".pgm"));
            const QStringList compactWords = readWords(k + QStringLiteral(".pgm"));
            const QStringList truth = c.words.isEmpty() ? normalWords : c.words;
            const double rn = WordRecall(truth, normalWords), rk = WordRecall(truth, compactWords);
            recallNormal += rn;
            recallCompact += rk;
            ++recallPages;
            recallText = QString::number(rn, 'f', 4);
            compactText = QString::number(rk, 'f', 4);
            if (!c.marked.isEmpty()) {
                const bool normalHas = WordRecall(c.marked, normalWords) == 1.0, compactHas = WordRecall(c.marked, compactWords) == 1.0;
                markedText = compactHas ? QStringLiteral("all") : normalHas ? QStringLiteral("LOST") : QStringLiteral("(site too)");
                markedLost += compactHas || !normalHas ? 0 : 1;
            }
            if (!c.picture.isEmpty()) {
                const QImage a = render(normalPdf, i + 1, 150, n + QStringLiteral("p"));
                const QImage b = render(compactPdf, i + 1, 150, k + QStringLiteral("p"));
                const QRect box(c.picture.x() / 2, c.picture.y() / 2, c.picture.width() / 2, c.picture.height() / 2);
                const Difference d = pictureDifference(a, b, box);
                pictureMeanMax = std::max(pictureMeanMax, d.mean);
                pictureLargest = std::max(pictureLargest, d.largest);
                pictureText = QStringLiteral("%1 / %2 (pixels %3)").arg(d.mean, 0, 'f', 2).arg(d.largest).arg(d.pixelMean, 0, 'f', 1);
            }
        }
        out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9  %10\n")
                   .arg(i + 1, 4)
                   .arg(c.kind, -19)
                   .arg(c.fileBytes / 1024.0, 7, 'f', 0)
                   .arg(c.formBytes / 1024.0, 10, 'f', 1)
                   .arg(c.split ? QStringLiteral("yes") : QStringLiteral("no"), 5)
                   .arg(QStringLiteral("%1 (%2)").arg(c.makeMs, 0, 'f', 0).arg(c.cpuMs, 0, 'f', 0), 13)
                   .arg(recallText, 11)
                   .arg(compactText, 14)
                   .arg(markedText, 6)
                   .arg(pictureText + (c.split ? QString() : QStringLiteral("  kept: ") + c.keptWhy));
    }

    // The readers: every page drawn, nothing complained of.
    auto readerFine = [&](const QString &program, const QStringList &arguments, const QString &complaint) {
        if (!have(program))
            return QStringLiteral("absent");
        bool ok = false;
        QByteArray errors;
        run(program, arguments, &ok, &errors);
        return ok && !QString::fromUtf8(errors).contains(complaint, Qt::CaseInsensitive) ? QStringLiteral("ok")
                                                                                          : QStringLiteral("FAILED: ") + QString::fromUtf8(errors.left(300));
    };
    const QString poppler = readerFine(QStringLiteral("pdftoppm"),
                                       {QStringLiteral("-r"), QStringLiteral("20"), compactPdf, work + QStringLiteral("/poppler")},
                                       QStringLiteral("error"));
    const QString mupdf = readerFine(QStringLiteral("mutool"),
                                     {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("20"),
                                      QStringLiteral("-o"), work + QStringLiteral("/mupdf%d.png"), compactPdf},
                                     QStringLiteral("error"));
    QString pdfjs = QStringLiteral("absent (set PDFJS_DIR)");
    if (!qEnvironmentVariableIsEmpty("PDFJS_DIR") && have(QStringLiteral("qpdf")) && have(QStringLiteral("node"))) {
        run(QStringLiteral("qpdf"), {QStringLiteral("--split-pages"), compactPdf, work + QStringLiteral("/single-%d.pdf")});
        int drawn = 0;
        for (int i = 1; i <= total; ++i) {
            QString single = work + QStringLiteral("/single-%1.pdf").arg(i, QString::number(total).size(), 10, QLatin1Char('0'));
            bool ok = false;
            run(QStringLiteral("node"), {QStringLiteral(QM_SOURCE_DIR "/bench/pdfjs_render.mjs"), single,
                                         work + QStringLiteral("/pdfjs.png"), QStringLiteral("248"), QStringLiteral("351")},
                &ok);
            // A page drawn is not white all over: its text is there.
            const QImage drawnPage(work + QStringLiteral("/pdfjs.png"));
            bool inked = false;
            for (int y = 0; y < drawnPage.height() && !inked; ++y)
                for (int x = 0; x < drawnPage.width() && !inked; ++x)
                    inked = qGray(drawnPage.pixel(x, y)) < 100;
            drawn += ok && inked;
        }
        pdfjs = QStringLiteral("%1 of %2 pages drawn with their text").arg(drawn).arg(total);
    }

    const double sitePerPage = siteBytes / 1024.0 / total, compactPerPage = compactBytes / 1024.0 / total;
    out << "\nsite files " << sitePerPage << " KB a page; normal PDF " << normalBytes / 1024.0 / total << " KB a page; compact PDF "
        << compactPerPage << " KB a page (" << double(siteBytes) / double(compactBytes) << " times smaller than the site's files)"
        << (ocr ? " with the text layer\n" : " without a text layer\n");
    if (recallPages > 0)
        out << "word recall: site " << recallNormal / recallPages << ", compact " << recallCompact / recallPages << " (difference "
            << (recallNormal - recallCompact) / recallPages << "); heading and caption words lost: " << markedLost
            << "; pictures at 150 dpi: mean difference at most " << pictureMeanMax << " levels, largest " << pictureLargest << "\n";
    out << "compact form: " << makeSum / total << " ms a page on average, " << makeMax << " ms at most; processor time "
        << cpuSum / total << " ms a page on average, " << cpuMax << " ms at most (one core)\n";
    out << "closing build: normal " << normalSeconds << " s, compact " << compactSeconds << " s (" << compactSeconds / normalSeconds
        << " times)\n";
    out << "masks decoded by jbig2dec as written: " << masksExact << " of " << masksChecked << "\n";
    out << "readers: poppler " << poppler << "; MuPDF " << mupdf << "; pdf.js " << pdfjs << "\n";
    out << "compact_bench: pages=" << total << " site_kb=" << sitePerPage << " compact_kb=" << compactPerPage
        << " ratio=" << double(siteBytes) / double(compactBytes) << " recall_site=" << (recallPages ? recallNormal / recallPages : 0)
        << " recall_compact=" << (recallPages ? recallCompact / recallPages : 0) << " make_ms_max=" << makeMax
        << " make_cpu_ms_max=" << cpuMax
        << " build_ratio=" << compactSeconds / normalSeconds << "\n";
    return 0;
}
