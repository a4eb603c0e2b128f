/*
 * Keeps page numbers as runs in ascending order, each separated from the next by at least one
 * missing page. Runs are built from loose numbers by FromPages or one at a time through append,
 * which merges a run that overlaps or touches the last one. count, contains, pages and text read
 * the runs back, and missingUpTo gives the gaps within 1..upTo.
 */
#include "pageruns.h"

#include <algorithm>

PageRuns PageRuns::FromPages(QList<int> pages)
{
    // Sorting comes first because append only looks at the last run.
    std::sort(pages.begin(), pages.end());
    PageRuns runs;
    for (int page : std::as_const(pages)) {
        // After sorting, a page not above the last run's end is a repeat: 3, 3, 4 gives the single
        // run 3-4.
        if (!runs.m_runs.isEmpty() && page <= runs.m_runs.constLast().last)
            continue; // the same page again
        runs.append(page, page);
    }
    return runs;
}

void PageRuns::append(int first, int last)
{
    if (last < first)
        return;
    // With 1-5 kept, append(6, 8) gives 1-8 and append(4, 9) gives 1-9, while append(8, 9) starts
    // a new run.
    if (!m_runs.isEmpty() && first <= m_runs.constLast().last + 1) {
        m_runs.last().last = std::max(m_runs.constLast().last, last);
        return;
    }
    m_runs.append({first, last});
}

int PageRuns::count() const
{
    int pages = 0;
    for (const Run &run : m_runs)
        pages += run.last - run.first + 1;
    return pages;
}

bool PageRuns::contains(int page) const
{
    // Binary search for the first run ending at or after page, which relies on the runs being in
    // order. With 1-3 and 7-9, page 5 finds 7-9, whose first is above 5, so the result is false.
    const auto run = std::lower_bound(m_runs.cbegin(), m_runs.cend(), page, [](const Run &r, int p) { return r.last < p; });
    return run != m_runs.cend() && run->first <= page;
}

QList<int> PageRuns::pages() const
{
    QList<int> list;
    list.reserve(count());
    for (const Run &run : m_runs) {
        for (int page = run.first; page <= run.last; ++page)
            list.append(page);
    }
    return list;
}

PageRuns PageRuns::missingUpTo(int upTo) const
{
    PageRuns missing;
    int next = 1;
    for (const Run &run : m_runs) {
        if (next > upTo)
            break;
        // The gap before this run, cut at upTo; append ignores it when the run starts at next.
        // Runs 2-3 and 6-6 with upTo 8 give 1, then 4-5, then 7-8 after the loop.
        missing.append(next, std::min(run.first - 1, upTo));
        next = std::max(next, run.last + 1);
    }
    missing.append(next, upTo);
    return missing;
}

QString PageRuns::text(int maxLength) const
{
    QString text;
    for (const Run &run : m_runs) {
        const QString piece = run.first == run.last ? QString::number(run.first)
                                                    : QStringLiteral("%1-%2").arg(run.first).arg(run.last);
        const QString separator = text.isEmpty() ? QString() : QStringLiteral(", ");
        // With maxLength 5 and runs 1-3 and 5, "1-3" fits, but adding ", 5" would make 6
        // characters, so the text becomes "1-3, …".
        if (maxLength > 0 && text.size() + separator.size() + piece.size() > maxLength) {
            text += text.isEmpty() ? QStringLiteral("…") : QStringLiteral(", …");
            break;
        }
        text += separator + piece;
    }
    return text;
}
