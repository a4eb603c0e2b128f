/*
 * Builds the text properties a book's PDF carries from its record, its text recognition language
 * and its capture moment. LanguageTags turns each "+"-separated model name into a language tag
 * through QLocale, PdfDateText writes a moment as a PDF date, and PdfDocumentInfo gathers these
 * with the title and address into a map keyed by the PDF engine's property ids.
 */
#include "pdfmetadata.h"

#include "pdfe.h"

#include <QLocale>
#include <QStringList>

namespace {

// The script of a model named "<language>_<variant>", as a language tag's script subtag.
QString scriptOf(const QString &variant)
{
    static const std::pair<const char *, const char *> scripts[] = {
        {"sim", "Hans"}, {"tra", "Hant"}, {"latn", "Latn"}, {"cyrl", "Cyrl"}, {"frak", "Latf"}};
    for (const auto &[name, script] : scripts) {
        if (variant == QLatin1String(name))
            return QLatin1String(script);
    }
    return {};
}

} // namespace

QString LanguageTags(const QString &textLanguage)
{
    QStringList tags;
    for (const QString &model : textLanguage.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        // The part before the first underscore is the language code, and the part after it picks
        // the script: "chi_sim" gives "chi" and then "Hans".
        const QString base = model.section(QLatin1Char('_'), 0, 0);
        // Tesseract names its models by ISO 639-2 codes; "osd" and "equ" are none.
        const QLocale::Language language = QLocale::codeToLanguage(base, QLocale::ISO639Part2 | QLocale::ISO639Part3);
        // A model given as a path, or one whose code QLocale does not know, adds no tag.
        if (model.contains(QLatin1Char('/')) || language == QLocale::AnyLanguage)
            continue;
        // A language tag takes the two-letter code where there is one.
        QString tag = QLocale::languageToCode(language, QLocale::ISO639Part1);
        if (tag.isEmpty())
            tag = QLocale::languageToCode(language, QLocale::ISO639Part3);
        if (tag.isEmpty())
            continue;
        if (const QString script = scriptOf(model.section(QLatin1Char('_'), 1, 1)); !script.isEmpty())
            tag += QLatin1Char('-') + script;
        // Repeated tags are kept once, in the order first seen: "eng+eng" gives "en".
        if (!tags.contains(tag))
            tags << tag;
    }
    return tags.join(QLatin1Char(','));
}

QString PdfDateText(const QDateTime &moment)
{
    // The offset is in minutes, so 7200 seconds becomes 120 and is written "+02'00'", and -330
    // becomes "-05'30'".
    const int offset = moment.offsetFromUtc() / 60;
    const QString zone = offset == 0 ? QStringLiteral("Z")
                                     : QString::asprintf("%c%.2d'%.2d'", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
    return moment.toString(QStringLiteral("'D:'yyyyMMddHHmmss")) + zone;
}

std::map<int, QString> PdfDocumentInfo(const BookInfo &info, const QString &textLanguage, const QDateTime &captured)
{
    std::map<int, QString> texts{{PDFE_SP_TITLE, info.title},
                                 {PDFE_SP_SUBJECT, info.address},
                                 {PDFE_SP_SOURCE, info.address},
                                 {PDFE_SP_CREATOR, QStringLiteral("Quillmoor Downloader " QM_VERSION)},
                                 {PDFE_SP_LANGUAGE, LanguageTags(textLanguage)}};
    // An invalid moment leaves the capture date out rather than writing an empty one.
    if (captured.isValid())
        texts[PDFE_SP_CAPTUREDATE] = PdfDateText(captured);
    return texts;
}
