/*
 * Reads and writes the program's OCR language choice and compact PDF choice in its QSettings
 * store.
 */
#include "textsetting.h"

QSettings ProgramSettings()
{
    return QSettings(QStringLiteral("Brindlewick"), QStringLiteral("Quillmoor Downloader"));
}

QString SavedTextLanguage(const QStringList &installed)
{
    // Gives an empty string when no language is installed or searchable text is turned off.
    // Otherwise it gives the saved language if it is installed, then eng, then the first
    // installed; for example, saved "deu" with {"fra", "eng"} installed gives "eng".
    if (installed.isEmpty())
        return {};
    const QSettings settings = ProgramSettings();
    if (!settings.value(QStringLiteral("ocr/searchable"), true).toBool())
        return {};
    const QString language = settings.value(QStringLiteral("ocr/language"), QStringLiteral("eng")).toString();
    if (installed.contains(language))
        return language;
    return installed.contains(QStringLiteral("eng")) ? QStringLiteral("eng") : installed.first();
}

bool SavedCompact()
{
    return ProgramSettings().value(QStringLiteral("pdf/compact"), false).toBool();
}

void SaveCompact(bool on)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QStringLiteral("pdf/compact"), on);
}
