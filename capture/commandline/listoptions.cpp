/*
 * Defines the `--list` and `--json` options and checks the command line when a listing is asked
 * for. addTo must put the options on the parser before it parses, because isRequested, isMentioned
 * and read only query that parsed parser. read returns options only for a listing with no run
 * option, unknown option or positional argument.
 */
#include "listoptions.h"

#include <QCommandLineParser>

ListCommandLine::ListCommandLine()
    : m_list(QStringLiteral("list"),
             QStringLiteral("Print the books stored in the data folder (id, title, pages stored of the book's page count, "
                            "pages missing, PDF), then exit.")),
      m_json(QStringLiteral("json"), QStringLiteral("With --list: print the stored books as JSON."))
{
}

void ListCommandLine::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({m_list, m_json});
}

bool ListCommandLine::isRequested(const QCommandLineParser &parser) const
{
    return parser.isSet(m_list);
}

bool ListCommandLine::isMentioned(const QCommandLineParser &parser) const
{
    return parser.isSet(m_list) || parser.isSet(m_json);
}

std::optional<ListOptions> ListCommandLine::read(const QCommandLineParser &parser, QString *error) const
{
    // Stores the message when the caller gave somewhere to put it, and yields the empty optional
    // that every failure returns.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (error)
        error->clear();
    // Without `--list`, the only error is a lone `--json`. An empty optional with an empty *error
    // means no listing was asked for.
    if (!isRequested(parser)) {
        if (parser.isSet(m_json))
            return fail(QStringLiteral("--json works only with --list"));
        return std::nullopt;
    }
    // Matches these names as they appear among the options found on the command line.
    for (const QString &run : {QStringLiteral("download"), QStringLiteral("rebuild")}) {
        if (parser.optionNames().contains(run))
            return fail(QStringLiteral("--list and --%1 cannot go together").arg(run));
    }
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        // A one-letter name gets one dash and a longer one gets two: "x" gives "-x" and "foo"
        // gives "--foo".
        return fail(QStringLiteral("Unknown option \"%1%2\"").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("--list takes no address or id: \"%1\"").arg(parser.positionalArguments().constFirst()));
    ListOptions options;
    options.json = parser.isSet(m_json);
    return options;
}
