/*
 * Keeps one status line on the cursor's row by writing a carriage return, the text and an
 * erase-to-end-of-line sequence through the write callback. Lines of note are printed over it, and
 * then it is drawn again under them. m_text is the only state: when it is empty, no status line is
 * shown.
 */
#include "terminalstatusline.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Back to the start of the line, and the rest of it cleared.
const QByteArray StartOfLine = QByteArrayLiteral("\r");
const QByteArray ClearToEnd = QByteArrayLiteral("\x1b[K");
} // namespace

// Widths under 10 are raised to 10, so the cut in draw always leaves room for some text and the
// ellipsis.
TerminalStatusLine::TerminalStatusLine(Write write, int columns) : m_write(std::move(write)), m_columns(qMax(10, columns))
{
}

void TerminalStatusLine::draw()
{
    // One column is left free: a line that fills the last one moves some terminals' cursor on.
    QString text = m_text;
    // With 80 columns, a text of 100 characters becomes 78 characters and an ellipsis, 79 in all.
    if (text.size() > m_columns - 1)
        text = text.left(m_columns - 2) + QChar(0x2026);
    m_write(StartOfLine + text.toLocal8Bit() + ClearToEnd);
}

void TerminalStatusLine::show(const QString &text)
{
    QString line = text;
    // A newline would move the cursor off the row that is rewritten, so each one becomes a blank;
    // a text equal to the one shown is not written again.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (line == m_text)
        return;
    m_text = line;
    if (m_text.isEmpty())
        m_write(StartOfLine + ClearToEnd);
    else
        draw();
}

void TerminalStatusLine::clear()
{
    show(QString());
}

void TerminalStatusLine::printLine(const QString &line)
{
    if (m_text.isEmpty()) {
        m_write(line.toLocal8Bit() + '\n');
        return;
    }
    m_write(StartOfLine + ClearToEnd + line.toLocal8Bit() + '\n');
    draw();
}

int TerminalColumns(int fd)
{
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::unique_ptr<TerminalStatusLine> StatusLineOnStandardError()
{
    if (!::isatty(STDERR_FILENO))
        return nullptr;
    return std::make_unique<TerminalStatusLine>(
        [](const QByteArray &bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        },
        TerminalColumns(STDERR_FILENO));
}
