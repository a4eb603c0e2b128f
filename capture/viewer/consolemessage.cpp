/*
 * Classifies one viewer console message by the first tag that matches, in a fixed order. It then
 * takes the script number after the tag and, for reports, faults, titles and book records, the
 * text after the first "=".
 */
#include "consolemessage.h"

#include "protocoltext.h"

namespace {

// The digits after a tag such as "###end@", up to the end or the "=" that starts the payload.
quint64 scriptNumber(const QString &text, qsizetype at)
{
    // At most 24 characters are looked at, room for a quint64's 20 digits; no digits gives 0, that
    // is, no script named.
    const QStringView rest = QStringView(text).mid(at, 24);
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
        ++digits;
    return rest.left(digits).toULongLong();
}

ConsoleTag tagOf(const QString &text)
{
    if (text == QLatin1String("###end") || text.startsWith(QLatin1String("###end@")))
        return ConsoleTag::End;
    if (text.startsWith(QLatin1String("###pending=")))
        return ConsoleTag::Pending;
    if (text.startsWith(QLatin1String("###fault")))
        return ConsoleTag::Fault;
    // A page report starts with its tag, so this finds it at once however large it is.
    if (text.contains(QLatin1String("###page")))
        return ConsoleTag::Page;
    if (text.contains(QLatin1String("###title")))
        return ConsoleTag::Title;
    // These come before "###book=", so a message carrying one of them and a book record as well is
    // ignored.
    for (const char *tag : {"###Totaldiv", "###more=", "###pre=", "###bkimage"}) {
        if (text.contains(QLatin1String(tag)))
            return ConsoleTag::Ignored;
    }
    if (text.contains(QLatin1String("###book=")))
        return ConsoleTag::Book;
    if (text.startsWith(QLatin1String("###scriptdone=")))
        return ConsoleTag::ScriptDone;
    return ConsoleTag::None;
}

} // namespace

ConsoleMessage ReadConsoleMessage(const QString &text)
{
    ConsoleMessage message;
    message.tag = tagOf(text);
    switch (message.tag) {
    case ConsoleTag::End:
        // A bare "###end" has six characters; anything longer began "###end@", so its digits start
        // at 7: "###end@12" gives script 12.
        if (text.size() > 6)
            message.script = scriptNumber(text, 7);
        break;
    case ConsoleTag::Pending:
        message.script = scriptNumber(text, 11);
        break;
    case ConsoleTag::ScriptDone:
        message.script = scriptNumber(text, 14);
        break;
    case ConsoleTag::Fault:
    case ConsoleTag::Page:
        // Only a report or fault that starts with its @-tag names a script; "x###page=..." keeps
        // script 0 and goes to the script running.
        for (const QLatin1String tag : {QLatin1String("###page@"), QLatin1String("###fault@")}) {
            if (text.startsWith(tag))
                message.script = scriptNumber(text, tag.size());
        }
        message.payload = TextAfterEquals(text);
        break;
    case ConsoleTag::Title:
    case ConsoleTag::Book:
        message.payload = TextAfterEquals(text);
        break;
    case ConsoleTag::Ignored:
    case ConsoleTag::None:
        break;
    }
    return message;
}
