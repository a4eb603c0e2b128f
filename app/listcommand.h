#pragma once

#include "listoptions.h"

// `--list`: prints the books stored in the data folder to standard output, as a table or as
// JSON, and returns the exit status (0). Needs only a core application; SetupFolders has run.
// Takes no lock of the profile: it reads, and may run beside the window.
int ListStoredBooks(const ListOptions &options);
