#pragma once

#include <QList>
#include <QString>

// Page numbers as runs of consecutive pages: how the pages of a book that are stored, or
// missing from it, are kept and told ("1-120, 150, 152-300").
class PageRuns
{
public:
    struct Run
    {
        int first = 0;
        int last = 0;
        bool operator==(const Run &) const = default;
    };

    PageRuns() = default;
    // The runs of page numbers given in any order, each counted once.
    static PageRuns FromPages(QList<int> pages);

    // Appends a run after the last one (first beyond its last); a run that touches it joins it.
    void append(int first, int last);

    bool isEmpty() const { return m_runs.isEmpty(); }
    int count() const;
    bool contains(int page) const;
    int first() const { return m_runs.isEmpty() ? 0 : m_runs.constFirst().first; }
    int last() const { return m_runs.isEmpty() ? 0 : m_runs.constLast().last; }
    const QList<Run> &runs() const { return m_runs; }
    QList<int> pages() const;

    // The pages 1..upTo not among these.
    PageRuns missingUpTo(int upTo) const;

    // "1-120, 150, 152-300"; empty when there are none. Past maxLength characters the text ends
    // with ", …" after the last run that fits (0: no limit).
    QString text(int maxLength = 0) const;

    bool operator==(const PageRuns &) const = default;

private:
    QList<Run> m_runs; // in order, apart from each other
};
