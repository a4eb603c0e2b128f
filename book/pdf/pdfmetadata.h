#pragma once

#include "bookinfo.h"

#include <QDateTime>
#include <QString>
#include <map>

// What a book's PDF says about itself, as the PDF engine library's text properties with their
// texts: the book's title, the address it came from (as subject and source), when its pages
// were captured, the language of its text and this program as the creator tool. Empty texts
// and an invalid capture time are left out.
std::map<int, QString> PdfDocumentInfo(const BookInfo &info, const QString &textLanguage = QString(),
                                       const QDateTime &captured = QDateTime());

// The language tags of a text recognition language ("eng" -> "en", "deu+eng" -> "de,en",
// "chi_sim" -> "zh-Hans"), separated by commas, in its order; models that are no language
// (orientation and script detection, equations, scripts) are left out. Empty for none.
QString LanguageTags(const QString &textLanguage);

// A moment as a PDF date with its offset from UTC: "D:20240501093000+02'00'".
QString PdfDateText(const QDateTime &moment);
