#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The program's settings (the text layer's and the compact PDF's choices among them), shared by the window and the
// runs without a window.
QSettings ProgramSettings();

// The window's text layer setting: the language the pages' text is recognised in, or empty for
// image-only PDFs. installed: the languages whose models are installed; a saved language that
// is not among them gives "eng" when that is, else the first; none installed gives empty.
QString SavedTextLanguage(const QStringList &installed);

// The window's "Compact PDF" setting (off until chosen), and keeping a new choice.
bool SavedCompact();
void SaveCompact(bool on);
