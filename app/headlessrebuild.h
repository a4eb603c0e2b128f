#pragma once

#include "downloadoptions.h"

// `--rebuild ID...`: builds the PDF of each stored book named, one after another, from its
// stored pages, with the options' output folder and text layer, without a window and without
// the site. Tells each book on standard error (its progress in one line rewritten in place when
// that is a terminal) and the path of each PDF written on standard output; SIGINT and SIGTERM
// stop the build under way, keeping the earlier PDF. Returns the exit status as a download
// without a window does (exitstatus.h): a book of an id not stored counts as not opened. Needs a
// running QApplication; takes no lock of the profile.
int RebuildWithoutWindow(const DownloadOptions &options);
