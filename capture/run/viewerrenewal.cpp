/*
 * Compares the page process's resident memory with its first measurement, against the growth
 * limit.
 */
#include "viewerrenewal.h"

ViewerRenewal::ViewerRenewal(qint64 growthLimit) : m_growthLimit(growthLimit) {}

bool ViewerRenewal::PageStored(qint64 processId, qint64 residentBytes)
{
    if (m_growthLimit <= 0 || processId <= 0 || residentBytes <= 0)
        return false;
    // A new process id resets the base, so that process is never renewed at its first page.
    if (processId != m_process) {
        m_process = processId;
        m_base = residentBytes;
        return false;
    }
    return residentBytes - m_base >= m_growthLimit;
}
