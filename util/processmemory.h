#pragma once

#include <QtGlobal>

// Resident memory of processes, read from /proc (Linux). 0 for a process that is not there
// (ended, or no permission to look).
qint64 ResidentBytes(qint64 pid);
// Of the process and every process it started, and they started, summed.
qint64 TreeResidentBytes(qint64 pid);
