/*
 * Counts stored pages against the total and estimates the remaining time from recent pace.
 * PageStored updates the count and keeps a sliding window of time points. Pace takes the median
 * gap in that window, and TimeLeft and PagesPerMinute build on Pace. The free functions turn
 * counts and an estimate into display text.
 */
#include "runprogress.h"

#include <algorithm>

using std::chrono::milliseconds;

// Both counts are clamped: (100, 150) gives 100 of 100 stored, and a negative total becomes 0.
RunProgress::RunProgress(int pagesToCapture, int alreadyStored)
    : m_total(qMax(0, pagesToCapture)), m_stored(qBound(0, alreadyStored, m_total))
{
}

void RunProgress::PageStored(Clock::time_point at)
{
    // Extra reports past the total still add times but never push the count above the total.
    m_stored = qMin(m_stored + 1, m_total);
    m_times.append(at);
    // Keeping PaceWindow + 1 times gives exactly PaceWindow gaps.
    if (m_times.size() > PaceWindow + 1)
        m_times.removeFirst();
}

double RunProgress::Fraction() const
{
    return m_total == 0 ? 1.0 : double(m_stored) / m_total;
}

std::optional<milliseconds> RunProgress::Pace() const
{
    if (m_times.size() < 2)
        return std::nullopt;
    QList<milliseconds> gaps;
    for (qsizetype i = 1; i < m_times.size(); ++i)
        gaps.append(std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(m_times[i] - m_times[i - 1])));
    std::sort(gaps.begin(), gaps.end());
    const qsizetype mid = gaps.size() / 2;
    // Gaps of 1000, 2000, 3000 and 10000 ms give (2000 + 3000) / 2 = 2500 ms, and the 10000 ms
    // outlier has no effect.
    return gaps.size() % 2 ? gaps[mid] : (gaps[mid - 1] + gaps[mid]) / 2;
}

std::optional<milliseconds> RunProgress::TimeLeft() const
{
    // When the run is done the answer is zero, even without a pace.
    if (m_stored >= m_total)
        return milliseconds(0);
    const auto pace = Pace();
    if (!pace)
        return std::nullopt;
    return *pace * (m_total - m_stored);
}

std::optional<double> RunProgress::PagesPerMinute() const
{
    const auto pace = Pace();
    // A zero pace, with pages all at the same instant, would divide by zero.
    if (!pace || pace->count() <= 0)
        return std::nullopt;
    return 60000.0 / double(pace->count());
}

QString TimeLeftText(int stored, int total, std::optional<milliseconds> timeLeft)
{
    if (!timeLeft || stored >= total)
        return {};
    // Rounded to whole minutes: a finer figure would only flicker with each page.
    const qint64 minutes = (timeLeft->count() + 30000) / 60000;
    if (minutes < 1)
        return QStringLiteral("less than a minute left");
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("about %1 h left").arg(hours);
    return QStringLiteral("about %1 h %2 min left").arg(hours).arg(rest);
}

QString RunProgressText(int stored, int total, std::optional<milliseconds> timeLeft)
{
    const QString text = QStringLiteral("%1 / %2 pages").arg(stored).arg(total);
    const QString left = TimeLeftText(stored, total, timeLeft);
    return left.isEmpty() ? text : text + QStringLiteral(", ") + left;
}

QString RunProgressText(const RunProgress &progress)
{
    return RunProgressText(progress.PagesStored(), progress.PagesToCapture(), progress.TimeLeft());
}
