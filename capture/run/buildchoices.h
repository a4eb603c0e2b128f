#pragma once

struct RunSettings;
class TePubobj;

// The choices of the settings a PDF is built with (its text layer, whether it is compact, where it goes) given to the
// book that builds it: one place for the window's Rebuild, a run's closing build, Rebuild from
// the Books list and a rebuild without a window, so that a new choice reaches them all.
void TakeBuildChoices(TePubobj &book, const RunSettings &settings);
