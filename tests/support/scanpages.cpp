/*
 * Generates synthetic scanned book pages and scores word recognition against them. MakeScanPage
 * lays out on an A4 canvas a heading, body lines taken in turn from a word list, an optional
 * picture with a caption after eight lines, and a page number, recording every word and box it
 * draws. It then turns, blurs and grains the image as a scanner would. All random choices come
 * from one QRandomGenerator seeded by spec.seed. TextWords supplies the word list, ScanPageJpeg
 * encodes the page with its resolution, and WordRecall, using ComparableWord, scores recognised
 * words against page.words.
 */
#include "scanpages.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

namespace {

// A [1 2 1] blur both ways, as a scanner's optics soften the print.
void blur(QImage &image)
{
    const int w = image.width(), h = image.height();
    QImage out(image.size(), image.format());
    // Pass 0 mixes horizontal neighbours and pass 1 vertical ones. The swap makes each pass's
    // output the next pass's input, so after two swaps image holds the final result.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            // At the edges the clamped index reuses the edge row or column as its own neighbour.
            const auto *up = reinterpret_cast<const QRgb *>(image.constScanLine(std::max(0, y - 1)));
            const auto *down = reinterpret_cast<const QRgb *>(image.constScanLine(std::min(h - 1, y + 1)));
            auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb a = pass == 0 ? row[std::max(0, x - 1)] : up[x], b = row[x];
                const QRgb c = pass == 0 ? row[std::min(w - 1, x + 1)] : down[x];
                // Weights 1, 2, 1 over 4, with +2 for rounding: 10, 20, 31 gives (10+40+31+2)/4 =
                // 20. The result is opaque.
                o[x] = qRgb((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4, (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                            (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4);
            }
        }
        std::swap(image, out);
    }
}

// Grain: each pixel a little lighter or darker, the same in its three channels.
void addGrain(QImage &image, QRandomGenerator &rng, int amount)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The sum of two uniform draws in 0..amount, minus amount, spans -amount..amount and
            // peaks at 0; amount 9 gives -9..9, and qBound keeps each channel within 0..255.
            const int n = int(rng.bounded(amount + 1)) + int(rng.bounded(amount + 1)) - amount;
            const QRgb c = row[x];
            row[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
}

void drawPhotograph(QPainter &p, const QRect &box, QRandomGenerator &rng, bool colour)
{
    // Soft light and shade with shapes in it, as a halftone-free plate shows a scene.
    p.save();
    QLinearGradient sky(box.topLeft(), box.bottomLeft());
    sky.setColorAt(0, colour ? QColor(120, 150, 190) : QColor(170, 170, 170));
    sky.setColorAt(1, colour ? QColor(90, 110, 70) : QColor(80, 80, 80));
    p.fillRect(box, sky);
    for (int i = 0; i < 14; ++i) {
        // bounded(low, high) excludes high, so a box 1020 px wide gives radii 102..254.
        const int r = int(rng.bounded(box.width() / 10, box.width() / 4));
        const QPoint c(box.left() + int(rng.bounded(box.width())), box.top() + int(rng.bounded(box.height())));
        QRadialGradient blot(c, r);
        const int g = int(rng.bounded(40, 200));
        blot.setColorAt(0, colour ? QColor(g, int(rng.bounded(40, 200)), int(rng.bounded(40, 200))) : QColor(g, g, g));
        blot.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(blot);
        // The clip is set around each blot so that radial blots near the edge do not spill outside
        // the box.
        p.setClipRect(box);
        p.drawEllipse(c, r, r);
        p.setClipping(false);
    }
    p.restore();
}

void drawEngraving(QPainter &p, const QRect &box, QRandomGenerator &rng, const QColor &ink)
{
    // Hatching whose density shades the scene, and outlines, in the ink of the text.
    p.save();
    p.setClipRect(box);
    QPen pen(ink, 2.2);
    p.setPen(pen);
    // The random phase shifts the shading pattern from page to page.
    const double phase = rng.bounded(6.28);
    for (int y = box.top(); y < box.bottom(); y += 7) {
        for (int x = box.left(); x < box.right(); x += 18) {
            // shade lies in 0..1, so strokes are at most 18 px long; strokes of 2 px or less are
            // skipped, which leaves the light areas blank.
            const double shade = 0.5 + 0.5 * std::sin(x * 0.004 + phase) * std::cos(y * 0.006);
            const int len = int(18 * shade);
            if (len > 2)
                p.drawLine(x, y, x + len, y + int(len * 0.3));
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 4));
    p.drawRect(box.adjusted(2, 2, -2, -2));
    p.drawEllipse(box.center(), box.width() / 5, box.height() / 4);
    p.restore();
}

} // namespace

QStringList TextWords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Any run of whitespace separates words; a file that cannot be opened gives an empty list.
    return QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString ComparableWord(const QString &word)
{
    QString w = word.toLower();
    // Punctuation is stripped only at the ends: "“Well,”" becomes "well", while "don't" keeps its
    // apostrophe.
    static const QRegularExpression edges(QStringLiteral("^[^\\w]+|[^\\w]+$"));
    w.remove(edges);
    return w;
}

double WordRecall(const QStringList &wanted, const QStringList &found)
{
    QHash<QString, int> available;
    for (const QString &word : found)
        ++available[ComparableWord(word)];
    int counted = 0, hits = 0;
    for (const QString &word : wanted) {
        const QString w = ComparableWord(word);
        // Words of punctuation alone, such as a dash, are not counted.
        if (w.isEmpty())
            continue;
        ++counted;
        // Each found word is used up once: wanted "the the" against found "the" gives 0.5.
        if (available.value(w) > 0) {
            --available[w];
            ++hits;
        }
    }
    // When nothing in wanted is countable, recall is 1.0.
    return counted ? double(hits) / counted : 1.0;
}

ScanPage MakeScanPage(const QStringList &text, const ScanPageSpec &spec)
{
    ScanPage page;
    QRandomGenerator rng(quint32(spec.seed));
    const int dpi = spec.dotsPerInch;
    // A4: 210 x 297 mm.
    const int width = int(std::lround(210 / 25.4 * dpi)), height = int(std::lround(297 / 25.4 * dpi));
    const QColor paper = spec.colour ? QColor(236, 226, 203) : QColor(226, 226, 226);
    const QColor ink(38, 33, 30);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(paper);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The margin is one inch on each side.
        const int margin = dpi;
        const int textWidth = width - 2 * margin;

        QFont headingFont(QStringLiteral("DejaVu Serif"));
        headingFont.setBold(true);
        // Points become pixels as pt * dpi / 72: 18 pt at 300 dpi is 75 px.
        headingFont.setPixelSize(18 * dpi / 72);
        const QString heading = QStringLiteral("CHAPTER %1.").arg(QString::number(spec.seed));
        p.setFont(headingFont);
        p.setPen(spec.colour ? QColor(168, 32, 26) : ink);
        const QFontMetrics hm(headingFont);
        // The baseline sits one ascent below the margin, so the box recorded below starts at the
        // margin itself.
        const int headingY = margin + hm.ascent();
        const int headingX = (width - hm.horizontalAdvance(heading)) / 2;
        p.drawText(headingX, headingY, heading);
        page.heading = QRect(headingX, margin, hm.horizontalAdvance(heading), hm.height());
        page.headingWords = heading.split(QLatin1Char(' '));
        page.words << page.headingWords;

        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(11 * dpi / 72);
        const QFontMetrics fm(font);
        const int lineHeight = fm.height() * 135 / 100;
        p.setFont(font);
        p.setPen(ink);
        int y = headingY + hm.height() + lineHeight;
        // Text stops two lines above the bottom margin, which leaves room for the page number.
        const int bottom = height - margin - 2 * lineHeight;
        // firstWord wraps around the text length. max(1, …) avoids a modulo by zero when the text
        // is empty, and the loop then draws nothing.
        int at = spec.firstWord % std::max<qsizetype>(1, text.size());
        int lines = 0;
        while (y < bottom && !text.isEmpty()) {
            // The picture goes in once, after eight body lines: a box 3.4 by 2.5 inches, centred.
            if (spec.picture != ScanPageSpec::None && lines == 8 && page.picture.isEmpty()) {
                const QRect box((width - int(3.4 * dpi)) / 2, y, int(3.4 * dpi), int(2.5 * dpi));
                if (spec.picture == ScanPageSpec::Photograph)
                    drawPhotograph(p, box, rng, spec.colour);
                else
                    drawEngraving(p, box, rng, ink);
                page.picture = box;
                QFont captionFont(font);
                captionFont.setPixelSize(9 * dpi / 72);
                captionFont.setItalic(true);
                const QString caption = QStringLiteral("Fig. %1. The house at Netherfield Park, seen from the lane.").arg(spec.seed);
                const QFontMetrics cm(captionFont);
                p.setFont(captionFont);
                const int cy = box.bottom() + cm.height() + dpi / 12;
                const int cx = (width - cm.horizontalAdvance(caption)) / 2;
                p.drawText(cx, cy, caption);
                page.caption = QRect(cx, cy - cm.ascent(), cm.horizontalAdvance(caption), cm.height());
                page.captionWords = caption.split(QLatin1Char(' '));
                page.words << page.captionWords;
                p.setFont(font);
                // After continue, lines is still 8, but page.picture is no longer empty, so the
                // picture is not drawn again.
                y = cy + lineHeight * 3 / 2;
                continue;
            }
            QString line;
            // Words are added until the next one would overflow textWidth; a single word wider
            // than that still gets a line of its own. The text is read cyclically, wrapping from
            // its last word to its first.
            while (true) {
                const QString word = text.at(at);
                const QString wider = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
                if (fm.horizontalAdvance(wider) > textWidth && !line.isEmpty())
                    break;
                line = wider;
                page.words << word;
                at = (at + 1) % int(text.size());
            }
            p.drawText(margin, y, line);
            y += lineHeight;
            ++lines;
        }
        // nextWord is the index after the last word drawn, meant as the next page's firstWord.
        page.nextWord = at;
        const QString number = QString::number(spec.seed + 10);
        // The page number, seed + 10, is centred with its baseline one ascent below the bottom
        // margin.
        p.drawText((width - fm.horizontalAdvance(number)) / 2, height - margin + fm.ascent(), number);
        page.words << number;
    }
    // The scanner: the page turned a little on the glass, its print softened, its grain.
    if (spec.skewDegrees != 0) {
        QImage turned(image.size(), QImage::Format_RGB32);
        turned.fill(paper);
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(width / 2.0, height / 2.0);
        p.rotate(spec.skewDegrees);
        p.translate(-width / 2.0, -height / 2.0);
        p.drawImage(0, 0, image);
        p.end();
        image = turned;
    }
    blur(image);
    // Grain is added after the blur so it stays sharp. The generator continues from the drawing,
    // so the grain depends on which picture was drawn.
    addGrain(image, rng, 9);
    page.image = spec.colour ? image : image.convertToFormat(QImage::Format_Grayscale8);
    return page;
}

QByteArray ScanPageJpeg(const ScanPage &page, int quality, int dotsPerInch)
{
    QImage image = page.image;
    // 300 dpi / 0.0254 = 11811.02, so 11811 dots per metre is stored in the image and so in the
    // JPEG.
    const int dotsPerMeter = int(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}
