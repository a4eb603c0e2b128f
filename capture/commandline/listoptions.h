#pragma once

#include <QCommandLineOption>
#include <QString>
#include <optional>

class QCommandLineParser;

// What `--list` asks for: the stored books as a table, or as JSON for scripts.
struct ListOptions
{
    bool json = false;
};

// The command line of the listing of stored books:
//   quillmoor-downloader --list [--json]
// Its options are added to the program's own parser, as the runs' are.
class ListCommandLine
{
public:
    ListCommandLine();

    void addTo(QCommandLineParser &parser) const;
    bool isRequested(const QCommandLineParser &parser) const;
    // Whether --list or --json is given: the command line is the listing's to read.
    bool isMentioned(const QCommandLineParser &parser) const;

    // The listing's options; none with *error empty when no listing is asked for, none with the
    // usage error in *error when the command line is wrong (--json without --list, a run asked
    // for as well, an option the program does not know, or an argument).
    std::optional<ListOptions> read(const QCommandLineParser &parser, QString *error) const;

private:
    QCommandLineOption m_list;
    QCommandLineOption m_json;
};
