#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// One line at the bottom of a terminal that is rewritten in place (a run's progress), with the
// lines of note printed above it: a line of note clears it, is printed, and the status line is
// drawn again below. The line is cut to the terminal's width, so it never wraps onto a second
// line that could not be rewritten.
class TerminalStatusLine
{
public:
    using Write = std::function<void(const QByteArray &bytes)>; // to the terminal, as they are

    // columns: the terminal's width in characters.
    TerminalStatusLine(Write write, int columns);

    // Shows text as the status line, in place of the one shown.
    void show(const QString &text);
    // Takes the status line away: the cursor is at the start of an empty line.
    void clear();
    // Prints a whole line above the status line.
    void printLine(const QString &line);

    bool shown() const { return !m_text.isEmpty(); }
    QString text() const { return m_text; }

private:
    void draw();

    Write m_write;
    int m_columns;
    QString m_text;
};

// The width of the terminal on file descriptor fd; 80 when it does not say.
int TerminalColumns(int fd);

// A status line on standard error when that is a terminal; none when it is not (a file, a pipe).
std::unique_ptr<TerminalStatusLine> StatusLineOnStandardError();
