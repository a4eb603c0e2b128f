/*
 * Reads the command line of a run without a window. DownloadCommandLine declares the options,
 * addTo hands them to the program's one parser, and read checks the parsed result and builds
 * DownloadOptions. read first rejects run options given without their mode, unknown options and
 * parser errors. It then reads the page range, output folder, text layer and pace. Finally it
 * collects either stored book ids for --rebuild or viewer addresses from the arguments and queue
 * files. Each failure fills *error through fail and yields no options.
 */
#include "downloadoptions.h"

#include "apperror.h"
#include "bookpage.h"
#include "makefolder.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Always returns false, so a bool function can write "return fail(...)"; a null error pointer
// simply drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The address as the browser would load it ("host/cgi/pt?id=x" becomes "http://host/..."),
// when it is a book's viewer address; empty otherwise.
QString viewerAddress(const QString &text)
{
    // fromUserInput adds a scheme to a bare host. Anything other than http or https, such as ftp
    // or a file path, is refused before the viewer check.
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    // The fully encoded form is both the text checked by IsBookViewerUrl and the one returned.
    const QString address = url.toString(QUrl::FullyEncoded);
    return IsBookViewerUrl(address) ? address : QString();
}

QString notAViewer(const QString &text)
{
    return QStringLiteral("\"%1\" is not the address of a book in the library's viewer "
                          "(such an address contains \"/cgi/pt?id=\")")
        .arg(text);
}

// The option's one value; false (with the reason) when it was given more than once.
bool singleValue(const QCommandLineParser &parser, const QCommandLineOption &option, QString *value, QString *error)
{
    // values holds every occurrence, so "--pages 1-5 --pages 7" is caught here; when the option is
    // absent, value(0) gives an empty string.
    const QStringList values = parser.values(option);
    if (values.size() > 1)
        return fail(error, QStringLiteral("--%1 is given more than once").arg(option.names().constLast()));
    *value = values.value(0);
    return true;
}

// Recognition language codes as the text recognition names its models, one or several joined
// by "+".
bool isLanguageCode(const QString &text)
{
    // The pattern is static, so it is compiled once. "deu+eng" and "chi_sim" match; "deu+" and
    // "eng-us" do not.
    static const QRegularExpression codes(QStringLiteral("^[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*$"));
    return codes.match(text).hasMatch();
}

// Tests run the real program faster: QUILLMOOR_TICK_MS sets the tick, QUILLMOOR_CAPTURE_MS the
// time a capture is given, QUILLMOOR_SITE_WAITS the waits for a failing page and the time it is
// given up after, in milliseconds ("200,400;2000").
void readTestPacing(RunSettings &run)
{
    bool ok = false;
    // ok reports whether the variable parsed; zero or negative values keep the existing setting.
    const int tick = qEnvironmentVariableIntValue("QUILLMOOR_TICK_MS", &ok);
    if (ok && tick > 0)
        run.tickMs = tick;
    const int capture = qEnvironmentVariableIntValue("QUILLMOOR_CAPTURE_MS", &ok);
    if (ok && capture > 0)
        run.captureTimeoutMs = capture;
    const QString waits = qEnvironmentVariable("QUILLMOOR_SITE_WAITS");
    if (waits.isEmpty())
        return;
    // "200,400;2000" means waits of 200 and 400 ms, given up after 2000 ms. The waits are cleared
    // even when the first part is empty, so ";5000" leaves no waits, and a piece that is not a
    // number becomes 0 ms.
    const QStringList parts = waits.split(QLatin1Char(';'));
    run.patience.waits.clear();
    for (const QString &wait : parts.value(0).split(QLatin1Char(','), Qt::SkipEmptyParts))
        run.patience.waits << std::chrono::milliseconds(wait.toLongLong());
    if (parts.size() > 1)
        run.patience.giveUpAfter = std::chrono::milliseconds(parts.at(1).toLongLong());
}

} // namespace

// Each option has a single long name, which read's messages quote after "--".
DownloadCommandLine::DownloadCommandLine()
    : m_download(QStringLiteral("download"),
                 QStringLiteral("Download the books at the addresses given, one after another, without a window, "
                                "then exit.")),
      m_rebuild(QStringLiteral("rebuild"),
                QStringLiteral("Build the PDFs of the stored books whose ids are given from their stored pages, without a "
                               "window and without the site, then exit (--list shows the ids).")),
      m_queue(QStringLiteral("queue"),
              QStringLiteral("Download the books whose addresses FILE lists too, one address a line."),
              QStringLiteral("FILE")),
      m_pages(QStringLiteral("pages"),
              QStringLiteral("Download only pages FROM to TO of each book. Without FROM a book starts at the page "
                             "it opens at, without TO it goes to its end; one number is that page alone."),
              QStringLiteral("FROM-TO")),
      m_output(QStringLiteral("output"),
               QStringLiteral("Write the PDFs to DIR, made with the folders above it when missing (default: where the "
                              "window saves them)."),
               QStringLiteral("DIR")),
      m_text(QStringLiteral("text"),
             QStringLiteral("Lay a searchable text layer in language LANG over the pages (for example eng or "
                            "deu+eng), or none (default: as set in the window)."),
             QStringLiteral("LANG|none")),
      m_compact(QStringLiteral("compact"),
                QStringLiteral("Build compact PDFs: the text of each page kept sharp over a small background, a tenth "
                               "of the size or less (default: the site's page images as they are)."))
{
}

void DownloadCommandLine::addTo(QCommandLineParser &parser) const
{
    // All seven options join the program's own parser, so one parse serves the window and the run
    // alike.
    parser.addOptions({m_download, m_rebuild, m_queue, m_pages, m_output, m_text, m_compact});
}

bool DownloadCommandLine::isRequested(const QCommandLineParser &parser) const
{
    // Only the two mode flags count: --output alone requests no run, though read still reports it
    // as misused.
    return parser.isSet(m_download) || parser.isSet(m_rebuild);
}

std::optional<DownloadOptions> DownloadCommandLine::read(const QCommandLineParser &parser, QString *error) const
{
    if (error)
        error->clear();
    const bool rebuild = parser.isSet(m_rebuild);
    // This check runs before isRequested, so a run option given without a mode is reported rather
    // than ignored. "--pages 3-9" alone fails; "--rebuild --output d" passes; "--rebuild --pages
    // 3" fails with "--pages works only with --download".
    for (const QCommandLineOption *option : {&m_queue, &m_pages, &m_output, &m_text, &m_compact}) {
        const bool buildChoice = option == &m_output || option == &m_text || option == &m_compact;
        if (parser.isSet(*option) && !parser.isSet(m_download) && !(rebuild && buildChoice)) {
            fail(error, QStringLiteral("--%1 works only with --download%2")
                            .arg(option->names().constLast(), buildChoice ? QStringLiteral(" or --rebuild") : QString()));
            return std::nullopt;
        }
    }
    // With no mode and no run option, the result is none with *error cleared above, which the
    // caller can tell apart from a usage error.
    if (!isRequested(parser))
        return std::nullopt;
    if (rebuild && parser.isSet(m_download)) {
        fail(error, QStringLiteral("--download and --rebuild cannot go together"));
        return std::nullopt;
    }
    // The window passes over options it does not know (they may be the browser's); a run
    // does not, so that a mistyped option never goes unnoticed.
    if (!parser.unknownOptionNames().isEmpty()) {
        // Only the first unknown name is reported; a single letter gets one dash ("-x"), a longer
        // name gets two.
        const QString name = parser.unknownOptionNames().constFirst();
        fail(error, QStringLiteral("Unknown option \"%1%2\"").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        return std::nullopt;
    }
    // errorText carries what the parser itself rejected, such as an option that is missing its
    // value.
    if (!parser.errorText().isEmpty()) {
        fail(error, parser.errorText());
        return std::nullopt;
    }

    DownloadOptions options;
    QString text;
    if (!singleValue(parser, m_pages, &text, error))
        return std::nullopt;
    QString rangeError;
    // Parsed even when --pages is absent, so options.run.range always comes from ParsePageRange.
    const std::optional<PageRange> range = ParsePageRange(text, &rangeError);
    if (!range) {
        fail(error, QStringLiteral("--pages %1: %2").arg(text, rangeError));
        return std::nullopt;
    }
    options.run.range = *range;

    if (!singleValue(parser, m_output, &text, error))
        return std::nullopt;
    if (parser.isSet(m_output)) {
        if (text.trimmed().isEmpty()) {
            fail(error, QStringLiteral("--output needs a folder"));
            return std::nullopt;
        }
        const QFileInfo folder(text);
        // An existing file of that name is refused before any folder is made.
        if (folder.exists() && !folder.isDir()) {
            fail(error, QStringLiteral("--output %1 is a file, not a folder").arg(text));
            return std::nullopt;
        }
        // Made now, with the folders above it, and tried: a book is never captured only to
        // find that its PDF has nowhere to go.
        try {
            MakeFolders(folder.absoluteFilePath());
        } catch (const AppError &e) {
            fail(error, QStringLiteral("--output %1: %2").arg(text, e.message()));
            return std::nullopt;
        }
        // A folder that exists may still take no files; a non-empty answer is the reason, which is
        // passed on to the user.
        if (const QString problem = FolderWriteProblem(folder.absoluteFilePath()); !problem.isEmpty()) {
            fail(error, QStringLiteral("--output %1: nothing can be written there (%2)").arg(text, problem));
            return std::nullopt;
        }
        // Stored absolute and with a trailing "/", as DownloadOptions describes outputFolder.
        options.run.outputFolder = folder.absoluteFilePath() + QLatin1Char('/');
    }

    if (!singleValue(parser, m_text, &text, error))
        return std::nullopt;
    if (parser.isSet(m_text)) {
        // "none" is checked first because it would also match isLanguageCode.
        if (text == QLatin1String("none")) {
            options.text = DownloadOptions::TextLayer::None;
        } else if (isLanguageCode(text)) {
            options.text = DownloadOptions::TextLayer::Language;
            options.run.ocrLanguage = text;
        } else {
            fail(error, QStringLiteral("--text takes a language code such as eng or deu+eng, or none, not \"%1\"").arg(text));
            return std::nullopt;
        }
    }

    // --compact takes no value, so only its presence counts.
    options.run.compact = parser.isSet(m_compact);

    // The environment's pace settings are applied after the command line, in both modes.
    readTestPacing(options.run);

    // Here the positional arguments are book ids, never addresses; --queue with --rebuild was
    // already refused above.
    if (rebuild) {
        for (const QString &argument : parser.positionalArguments()) {
            // Blank arguments are skipped, and each id is kept trimmed, in the order given.
            if (!argument.trimmed().isEmpty() && !options.bookIds.contains(argument.trimmed()))
                options.bookIds << argument.trimmed(); // a book named twice is built once
        }
        if (options.bookIds.isEmpty()) {
            fail(error, QStringLiteral("No book to rebuild: name the ids of stored books (--list shows them)"));
            return std::nullopt;
        }
        return options;
    }
    // The first argument that is not a viewer address ends the read; unlike ids, addresses are not
    // deduplicated.
    for (const QString &argument : parser.positionalArguments()) {
        const QString address = viewerAddress(argument);
        if (address.isEmpty()) {
            fail(error, notAViewer(argument));
            return std::nullopt;
        }
        options.urls << address;
    }
    // Each --queue value is read in turn. A bad line's error names its file, as in "q.txt: "x" is
    // not the address...".
    for (const QString &file : parser.values(m_queue)) {
        // ReadQueueFile writes its own reason into *error.
        const std::optional<QStringList> lines = ReadQueueFile(file, error);
        if (!lines)
            return std::nullopt;
        for (const QString &line : *lines) {
            const QString address = viewerAddress(line);
            if (address.isEmpty()) {
                fail(error, QStringLiteral("%1: %2").arg(file, notAViewer(line)));
                return std::nullopt;
            }
            options.urls << address;
        }
    }
    // Also reached when the queue files hold only blank lines or lines starting with "#".
    if (options.urls.isEmpty()) {
        fail(error, QStringLiteral("No book to download: name one or more viewer addresses, or --queue FILE"));
        return std::nullopt;
    }
    return options;
}

QString DownloadCommandLine::HelpText(const QString &program)
{
    // Every %1 becomes the program name, so each usage line shows the name the program was run by.
    return QStringLiteral(
               "Downloading without a window:\n"
               "  %1 --download [options] URL...\n"
               "captures each book whose viewer address is given (an address containing \"/cgi/pt?id=\") and\n"
               "builds its PDF, one book after another, with no window and no display needed. It uses the\n"
               "window's profile, so a sign-in made in the window applies. Each page and each book is\n"
               "reported on standard error; the path of each PDF written goes to standard output, one a\n"
               "line. A queue file lists one address a line; blank lines and lines starting with # are\n"
               "skipped. SIGINT (Ctrl+C) and SIGTERM stop the run like Stop: the pages stored so far are\n"
               "kept and an earlier PDF of the book is left as it was.\n"
               "\n"
               "Exit status:\n"
               "  0    every page of every book is in its PDF\n"
               "  1    some pages are missing (listed on standard error)\n"
               "  2    a usage error, or an address that is not a book's viewer\n"
               "  3    the site or a book could not be opened, or another process uses the profile\n"
               "  4    a page file or the PDF could not be written (a full disk, a folder that takes no\n"
               "       files), or a book would not fit where it goes\n"
               "  130  stopped by SIGINT\n"
               "  143  stopped by SIGTERM\n"
               "\n"
               "Listing and rebuilding the stored books:\n"
               "  %1 --list [--json]\n"
               "prints the books stored in the data folder: id, title, pages stored of the book's page\n"
               "count, the pages missing and the PDF (as JSON with --json), and exits.\n"
               "  %1 --rebuild [--output DIR] [--text LANG|none] ID...\n"
               "builds the PDF of each stored book named from its stored pages, without a window and\n"
               "without the site, with the exit statuses above (3: no book of that id is stored).\n"
               "On a terminal the progress of a run or a build is one line, rewritten in place.\n")
        .arg(program);
}

std::optional<QStringList> ReadQueueFile(const QString &path, QString *error)
{
    QFile file(path);
    // A folder is refused before opening, so the message says "it is a folder" rather than giving
    // the open error.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(error, QStringLiteral("The queue file %1 cannot be read: %2")
                        .arg(path, QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString()));
        return std::nullopt;
    }
    QStringList addresses;
    // The whole file is read at once as UTF-8. Trimming removes stray spaces and any "\r", so "  #
    // note" counts as a comment line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
            addresses << text;
    }
    return addresses;
}
